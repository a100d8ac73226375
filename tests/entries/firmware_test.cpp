#include <gtest/gtest.h>

#include <csignal>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <filesystem>
#include <functional>
#include <string>
#include <sys/resource.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/options.h"
#include "capture.h"
#include "device_watch.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "fifo.h"
#include "process.h"
#include "saved_options.h"
#include "tmpdir.h"

namespace {

// SHA-256 of "abc", the contents of the stock binary in these tests.
constexpr char ABC[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char ABC_UPPER[] = "BA7816BF8F01CFEA414140DE5DAE2223B00361A396177A9CB410FF61F20015AD";
constexpr char OTHER[] = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1";
const std::string TEMPORARY_IN_THE_WAY = "gridlaunch-ui: detected-firmware.txt: not written: detected-firmware.txt.tmp "
                                         "is a link, a folder or a special file\n";

class Firmware : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_.mkdir("gridlaunch");
        stock_ = dir_.write("usr/bin/MPC Sample", "abc");
        options.autorun = dir_.path().c_str();
        options.stock_bin = stock_.c_str();
        firmware_identified.store(0);
        firmware_version[0] = '\0';
        stock_title_given = 0;
        snprintf(catalogue.entries[0].title, sizeof catalogue.entries[0].title, "AKAI original firmware");
    }
    void TearDown() override
    {
        firmware_identified.store(0);
        firmware_version[0] = '\0';
        stock_title_given = 0;
    }

    // Runs the identification and returns what it logged.
    std::string identify()
    {
        FdCapture err(2);
        identify_stock_firmware();
        return err.text();
    }
    std::string table(const std::string& contents) { return dir_.write("gridlaunch/firmware.txt", contents); }
    std::string cache() const { return read_file(cache_path()); }
    std::string cache_path() const { return dir_.at("gridlaunch/detected-firmware.txt"); }

    TempDir dir_;
    std::string stock_;
    SavedOptions saved_options_;
};

struct TableCase {
    const char* name;
    std::string table;
    std::string version;  // "" when nothing matches
};

TEST_F(Firmware, TableLookUp)
{
    const std::string long_version(70, 'v');
    const TableCase cases[] = {
        {"upper-case digest", std::string(ABC_UPPER) + " 2.10\n", "2.10"},
        {"lower-case digest, tab, further words", std::string(ABC) + "\t2.11 released 2023\n", "2.11"},
        {"digest without version word is skipped", std::string(ABC) + "\n" + ABC + "   \n" + ABC + " 2.12\n", "2.12"},
        {"first of two matching lines wins", std::string(ABC) + " 2.13\n" + ABC + " 2.14\n", "2.13"},
        {"version cut to 63 bytes", std::string(ABC) + " " + long_version + "\n", long_version.substr(0, 63)},
        {"comments, blank lines and other digests passed over",
         "# digest version\n\n   \n" + std::string(OTHER) + " 9.9\n  " + ABC + "  2.15\n", "2.15"},
        {"CRLF line ends", "# table\r\n" + std::string(ABC) + " 2.16\r\n", "2.16"},
        {"last line without line feed", std::string(OTHER) + " 1.0\n" + ABC + " 2.17", "2.17"},
        {"digest with a character missing", std::string(ABC).substr(0, 63) + " 2.18\n", ""},
        {"digest with a character more", std::string(ABC) + "0 2.19\n", ""},
        {"no matching line", std::string(OTHER) + " 3.0\n", ""},
        {"empty table", "", ""},
    };
    for (const TableCase& c : cases) {
        SCOPED_TRACE(c.name);
        table(c.table);
        firmware_identified.store(0);
        std::string log = identify();
        const std::string shown = c.version.empty() ? "unknown" : c.version;
        EXPECT_STREQ(firmware_version, c.version.c_str());
        EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware " + shown + "\n");
        EXPECT_EQ(cache(), std::string(ABC) + " " + shown + "\n");
        EXPECT_FALSE(file_exists(cache_path() + ".tmp"));
        EXPECT_EQ(firmware_identified.load(), 1);
    }
}

TEST_F(Firmware, MissingTableStillWritesTheCacheWithUnknown)
{
    std::string log = identify();
    EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware unknown\n");
    EXPECT_EQ(cache(), std::string(ABC) + " unknown\n");
    EXPECT_STREQ(stock_firmware_label(), "AKAI original firmware");
}

TEST_F(Firmware, CacheIsReplacedWhole)
{
    dir_.write("gridlaunch/detected-firmware.txt", std::string(OTHER) + " an older and much longer line\n");
    table(std::string(ABC) + " 2.10\n");
    identify();
    EXPECT_EQ(cache(), std::string(ABC) + " 2.10\n");
}

TEST_F(Firmware, UnreadableStockBinaryKeepsTheOldCache)
{
    const std::string old_cache = std::string(OTHER) + " 2.0\n";
    table(std::string(ABC) + " 2.10\n");
    const std::string missing = dir_.at("no such binary");
    const std::string a_folder = dir_.mkdir("a folder");  // opens, but cannot be read
    for (const std::string& path : {missing, a_folder}) {
        SCOPED_TRACE(path);
        dir_.write("gridlaunch/detected-firmware.txt", old_cache);
        options.stock_bin = path.c_str();
        firmware_identified.store(0);
        std::string log = identify();
        EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 (unreadable), firmware unknown\n");
        EXPECT_EQ(cache(), old_cache);
        EXPECT_FALSE(file_exists(cache_path() + ".tmp"));
        EXPECT_STREQ(firmware_version, "");
        EXPECT_EQ(firmware_identified.load(), 1);
        EXPECT_STREQ(stock_firmware_label(), "AKAI original firmware");
    }
}

TEST_F(Firmware, CacheThatCannotBeWrittenLeavesTheOldOne)
{
    const std::string old_cache = std::string(OTHER) + " 2.0\n";
    dir_.write("gridlaunch/detected-firmware.txt", old_cache);
    table(std::string(ABC) + " 2.10\n");

    // The temporary file cannot be created: a folder holds its name.
    dir_.mkdir("gridlaunch/detected-firmware.txt.tmp");
    std::string log = identify();
    EXPECT_EQ(log,
              "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" + TEMPORARY_IN_THE_WAY);
    EXPECT_EQ(cache(), old_cache);
    EXPECT_EQ(firmware_identified.load(), 1);
    std::filesystem::remove(cache_path() + ".tmp");

    // A device under the temporary name is no file to create: nothing is written through it,
    // and the old cache stays.
    ASSERT_EQ(symlink("/dev/full", (cache_path() + ".tmp").c_str()), 0);
    firmware_identified.store(0);
    log = identify();
    EXPECT_EQ(log,
              "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" + TEMPORARY_IN_THE_WAY);
    EXPECT_EQ(cache(), old_cache);
    EXPECT_EQ(firmware_identified.load(), 1);
    std::filesystem::remove(cache_path() + ".tmp");

    // The temporary file is created but takes no data (no file may grow here): it is removed,
    // the old cache stays. The log goes to a pipe, which the limit does not touch.
    rlimit saved_limit{};
    ASSERT_EQ(getrlimit(RLIMIT_FSIZE, &saved_limit), 0);
    auto saved_handler = signal(SIGXFSZ, SIG_IGN);
    int log_pipe[2];
    ASSERT_EQ(pipe2(log_pipe, O_CLOEXEC | O_NONBLOCK), 0);
    fflush(stderr);
    int saved_stderr = dup(2);
    dup2(log_pipe[1], 2);
    const rlimit no_growth{0, saved_limit.rlim_max};
    ASSERT_EQ(setrlimit(RLIMIT_FSIZE, &no_growth), 0);
    firmware_identified.store(0);
    identify_stock_firmware();
    setrlimit(RLIMIT_FSIZE, &saved_limit);
    signal(SIGXFSZ, saved_handler);
    dup2(saved_stderr, 2);
    close(saved_stderr);
    char logged[512] = "";
    ssize_t got = read(log_pipe[0], logged, sizeof logged - 1);
    close(log_pipe[0]);
    close(log_pipe[1]);
    EXPECT_EQ(std::string(logged, got > 0 ? static_cast<size_t>(got) : 0),
              "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" +
                  "gridlaunch-ui: detected-firmware.txt: not written: File too large\n");
    EXPECT_EQ(cache(), old_cache);
    struct stat st;
    EXPECT_NE(lstat((cache_path() + ".tmp").c_str(), &st), 0) << "temporary file left behind";
    EXPECT_EQ(firmware_identified.load(), 1);
    EXPECT_STREQ(stock_firmware_label(), "AKAI firmware 2.10");
}

// Whether path is a regular file holding exactly contents; never opens anything else.
bool regular_file_holds(const std::string& path, const std::string& contents)
{
    struct stat st;
    return lstat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && read_file(path) == contents;
}

// FIFOs on the storage where the table and the temporary cache file belong: the table counts as
// missing, the cache as not writable, and the identification still ends and sets its flag.
TEST_F(Firmware, FifosInThePlaceOfTheTableOrTheTemporaryFile)
{
    const std::string old_cache = std::string(OTHER) + " 2.0\n";
    dir_.write("gridlaunch/detected-firmware.txt", old_cache);
    {
        HeldFifo fifo(dir_.at("gridlaunch/firmware.txt"), std::string(ABC) + " 2.10\n");
        ASSERT_TRUE(fifo.ready());
        std::string log;
        EXPECT_TRUE(returns_while_held(fifo, [&] { log = identify(); }));
        EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware unknown\n");
        EXPECT_STREQ(firmware_version, "");
        EXPECT_TRUE(regular_file_holds(cache_path(), std::string(ABC) + " unknown\n"));
        EXPECT_EQ(firmware_identified.load(), 1);
    }
    std::filesystem::remove(dir_.at("gridlaunch/firmware.txt"));

    table(std::string(ABC) + " 2.10\n");
    dir_.write("gridlaunch/detected-firmware.txt", old_cache);
    {
        // Held for reading too, so a plain open for writing would not wait but write into it.
        HeldFifo fifo(cache_path() + ".tmp", "");
        ASSERT_TRUE(fifo.ready());
        firmware_identified.store(0);
        std::string log;
        EXPECT_TRUE(returns_while_held(fifo, [&] { log = identify(); }));
        EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" +
                           TEMPORARY_IN_THE_WAY);
        EXPECT_TRUE(regular_file_holds(cache_path(), old_cache)) << "the FIFO took the cache's place";
        EXPECT_EQ(firmware_identified.load(), 1);
    }
    // Nobody holds it now: an open for writing would wait for a reader.
    firmware_identified.store(0);
    std::string log = identify();
    EXPECT_EQ(log,
              "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" + TEMPORARY_IN_THE_WAY);
    EXPECT_TRUE(regular_file_holds(cache_path(), old_cache));
    EXPECT_EQ(firmware_identified.load(), 1);
}

// The cache and its temporary path each live in 1100 bytes; when the temporary path does not
// fit, nothing is written under a cut name, least of all the cache itself in place.
TEST_F(Firmware, CachePathsThatDoNotFitWriteNothing)
{
    struct Case {
        size_t cache_length;
        bool written;
    };
    const std::string tail = "/gridlaunch/detected-firmware.txt";
    for (Case c : {Case{1095, true}, Case{1096, false}, Case{1099, false}, Case{1150, false}}) {
        SCOPED_TRACE("cache path of " + std::to_string(c.cache_length) + " bytes");
        std::string root = dir_.path() + "/" + std::to_string(c.cache_length);
        std::string storage = root;
        while (storage.size() + tail.size() < c.cache_length) {
            const size_t part = std::min<size_t>(200, c.cache_length - tail.size() - storage.size() - 1);
            storage.append("/").append(part, 'd');
        }
        ASSERT_EQ(storage.size() + tail.size(), c.cache_length);
        std::filesystem::create_directories(storage + "/gridlaunch");
        const std::string cache_file = storage + tail;
        std::FILE* f = std::fopen(cache_file.c_str(), "w");
        ASSERT_NE(f, nullptr);
        std::fputs(OTHER, f);
        std::fclose(f);
        options.autorun = storage.c_str();
        firmware_identified.store(0);
        const std::string log = identify();
        EXPECT_EQ(read_file(cache_file), c.written ? std::string(ABC) + " unknown\n" : std::string(OTHER));
        EXPECT_EQ(count_lines_with(log, "gridlaunch-ui: detected-firmware.txt: not written: File name too long"),
                  c.written ? 0 : 1);
        size_t files = 0;
        for (const auto& e : std::filesystem::recursive_directory_iterator(root))
            files += e.is_regular_file() ? 1 : 0;
        EXPECT_EQ(files, 1u) << "a file was written under a cut name";
        EXPECT_EQ(firmware_identified.load(), 1);
    }
}

// The temporary cache file is written only when it is a new file, or a regular file of its own:
// a symbolic or a hard link under its name, or a gridlaunch folder that is a link, must not
// carry the cache line into another file, and what they point to stays byte for byte.
TEST_F(Firmware, LinksNeverCarryTheCacheElsewhere)
{
    const std::string old_cache = std::string(OTHER) + " 2.0\n";
    const std::string precious = "#!/bin/sh\nthe user's own file\n";
    table(std::string(ABC) + " evil-text\n");
    const std::string temporary = cache_path() + ".tmp";
    const std::string target = dir_.write("elsewhere/target", precious);

    struct Case {
        const char* what;
        std::function<void()> make;
    } cases[] = {
        {"symbolic link to a file",
         [&] {
             ASSERT_EQ(symlink(target.c_str(), temporary.c_str()), 0);
         }},
        {"symbolic link to a missing file",
         [&] {
             ASSERT_EQ(symlink((target + ".new").c_str(), temporary.c_str()), 0);
         }},
        {"hard link to a file",
         [&] {
             ASSERT_EQ(link(target.c_str(), temporary.c_str()), 0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dir_.write("gridlaunch/detected-firmware.txt", old_cache);
        c.make();
        firmware_identified.store(0);
        identify();
        EXPECT_EQ(read_file(target), precious);
        EXPECT_FALSE(file_exists(target + ".new"));
        EXPECT_TRUE(regular_file_holds(cache_path(), old_cache));
        EXPECT_EQ(firmware_identified.load(), 1);
        std::filesystem::remove(temporary);
    }

    // A left-over temporary file of its own is reused, emptied first: its tail, longer than the
    // new 75-byte line, must not stay behind it.
    dir_.write("gridlaunch/detected-firmware.txt.tmp",
               std::string(OTHER) + " a half-written line from a run that was killed on its way\n");
    firmware_identified.store(0);
    identify();
    EXPECT_TRUE(regular_file_holds(cache_path(), std::string(ABC) + " evil-text\n")) << "the cache holds: " << cache();
    EXPECT_FALSE(file_exists(temporary));
}

// A folder under the cache's own name refuses the rename: the temporary file is removed, the
// folder and what it holds stay, and one line says so. A second run finds nothing left over.
TEST_F(Firmware, AFolderUnderTheCachesNameLeavesNoTemporaryBehind)
{
    table(std::string(ABC) + " 2.10\n");
    for (bool holds_a_file : {false, true}) {
        SCOPED_TRACE(holds_a_file ? "folder with a file" : "empty folder");
        dir_.mkdir("gridlaunch/detected-firmware.txt");
        if (holds_a_file)
            dir_.write("gridlaunch/detected-firmware.txt/notes", "mine\n");
        for (int run = 0; run < 2; run++) {
            firmware_identified.store(0);
            EXPECT_EQ(identify(), "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" +
                                      "gridlaunch-ui: detected-firmware.txt: not written: Is a directory\n");
            struct stat st;
            EXPECT_NE(lstat((cache_path() + ".tmp").c_str(), &st), 0) << "temporary file left behind";
            ASSERT_EQ(stat(cache_path().c_str(), &st), 0);
            EXPECT_TRUE(S_ISDIR(st.st_mode));
            EXPECT_EQ(firmware_identified.load(), 1);
        }
        if (holds_a_file) {
            EXPECT_EQ(read_file(cache_path() + "/notes"), "mine\n");
        }
        std::filesystem::remove_all(cache_path());
    }
}

TEST_F(Firmware, LinkedGridlaunchFolderGetsNoCache)
{
    // The table and the old cache are read and kept through the link; nothing is written.
    const std::string elsewhere = dir_.mkdir("elsewhere");
    dir_.write("elsewhere/firmware.txt", std::string(ABC) + " 2.10\n");
    dir_.write("elsewhere/detected-firmware.txt", "kept\n");
    std::filesystem::remove_all(dir_.at("gridlaunch"));
    ASSERT_EQ(symlink(elsewhere.c_str(), dir_.at("gridlaunch").c_str()), 0);
    std::string log = identify();
    EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" +
                       "gridlaunch-ui: detected-firmware.txt: not written: the gridlaunch folder is a symbolic link\n");
    EXPECT_EQ(read_file(elsewhere + "/detected-firmware.txt"), "kept\n");
    EXPECT_FALSE(file_exists(elsewhere + "/detected-firmware.txt.tmp"));
    EXPECT_EQ(firmware_identified.load(), 1);
}

// No name on the storage opens a device: not the table, not the temporary cache file.
TEST_F(Firmware, DevicesUnderStorageNamesAreNeverOpened)
{
    WatchedDevice device;
    ASSERT_TRUE(device.ready());
    ASSERT_EQ(symlink(device.path().c_str(), dir_.at("gridlaunch/firmware.txt").c_str()), 0);
    ASSERT_EQ(symlink(device.path().c_str(), (cache_path() + ".tmp").c_str()), 0);
    dir_.write("gridlaunch/detected-firmware.txt", "kept\n");
    std::string log = identify();
    EXPECT_EQ(log,
              "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware unknown\n" + TEMPORARY_IN_THE_WAY);
    EXPECT_EQ(device.opens(), 0);
    EXPECT_EQ(cache(), "kept\n");
}

// A table is read up to 1 MiB, far above any real one, and the cut is logged once; a line that
// the bound cuts short is not used (cut, "2.10" would read "2.1").
TEST_F(Firmware, TableReadUpTo1MiB)
{
    const std::string line = std::string(ABC) + " 2.10\n";  // 70 bytes
    struct Case {
        size_t padding;  // bytes before the matching line
        const char* version;
        bool cut;
    } cases[] = {
        {(1u << 20) - 70, "2.10", false},  // the line ends at the last byte read
        {(1u << 20) - 69, "2.10", false},  // only its line feed lies beyond, and ends no word
        {(1u << 20) - 68, "", true},
        {(1u << 20), "", true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.padding);
        std::string text(c.padding, '#');
        for (size_t at = 100; at < text.size(); at += 101)
            text[at] = '\n';
        text.back() = '\n';
        table(text + line);
        firmware_identified.store(0);
        firmware_version[0] = '\0';
        std::string log = identify();
        EXPECT_STREQ(firmware_version, c.version);
        EXPECT_EQ(count_lines_with(log, "gridlaunch-ui: firmware.txt: only the first 1048576 bytes are read"),
                  c.cut ? 1 : 0);
    }
}

TEST_F(Firmware, NoStorageFolderForTheCacheIsSilent)
{
    std::filesystem::remove_all(dir_.at("gridlaunch"));
    std::string log = identify();
    EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware unknown\n");
    EXPECT_FALSE(file_exists(cache_path()));
    EXPECT_EQ(firmware_identified.load(), 1);
}

TEST_F(Firmware, UserTitleWinsButTheVersionIsStillLoggedAndCached)
{
    table(std::string(ABC_UPPER) + " 2.10\n");
    stock_title_given = 1;
    snprintf(catalogue.entries[0].title, sizeof catalogue.entries[0].title, "My MPC");
    std::string log = identify();
    EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n");
    EXPECT_EQ(cache(), std::string(ABC) + " 2.10\n");
    EXPECT_STREQ(stock_firmware_label(), "My MPC");
    EXPECT_STREQ(identified_firmware_version(), "2.10");
}

struct LabelCase {
    int32_t title_given;
    const char* title;
    const char* version;
    int32_t identified;
    const char* label;
    const char* shown_version;
};

TEST_F(Firmware, Labels)
{
    const std::string long_title(159, 't');
    const LabelCase cases[] = {
        {0, "AKAI original firmware", "", 0, "AKAI original firmware", ""},
        {0, "AKAI original firmware", "", 1, "AKAI original firmware", ""},
        {0, "AKAI original firmware", "2.10", 1, "AKAI firmware 2.10", "2.10"},
        // Text written but not yet published counts as unknown.
        {0, "AKAI original firmware", "2.10", 0, "AKAI original firmware", ""},
        {1, "My MPC", "2.10", 1, "My MPC", "2.10"},
        {1, "My MPC", "", 0, "My MPC", ""},
        {1, long_title.c_str(), "", 1, long_title.c_str(), ""},
    };
    for (const LabelCase& c : cases) {
        SCOPED_TRACE(c.label);
        stock_title_given = c.title_given;
        snprintf(catalogue.entries[0].title, sizeof catalogue.entries[0].title, "%s", c.title);
        snprintf(firmware_version, sizeof firmware_version, "%s", c.version);
        firmware_identified.store(c.identified);
        EXPECT_STREQ(stock_firmware_label(), c.label);
        EXPECT_STREQ(identified_firmware_version(), c.shown_version);
    }
    // The longest version still fits the label: "AKAI firmware " and 63 bytes.
    const std::string longest(63, '9');
    stock_title_given = 0;
    snprintf(firmware_version, sizeof firmware_version, "%s", longest.c_str());
    firmware_identified.store(1);
    EXPECT_EQ(std::string(stock_firmware_label()), "AKAI firmware " + longest);
}

TEST_F(Firmware, ThreadPublishesTheVersionWithTheFlag)
{
    table(std::string(ABC) + " 2.10\n");
    FdCapture capture(2);
    start_firmware_identification();
    // Bounded wait for the detached thread; its speed is not what is tested.
    for (int i = 0; i < 2000 && firmware_identified.load(std::memory_order_acquire) == 0; i++)
        usleep(5000);
    std::string log = capture.text();
    ASSERT_EQ(firmware_identified.load(std::memory_order_acquire), 1);
    EXPECT_STREQ(identified_firmware_version(), "2.10");
    EXPECT_STREQ(stock_firmware_label(), "AKAI firmware 2.10");
    EXPECT_EQ(log, "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n");
    EXPECT_EQ(cache(), std::string(ABC) + " 2.10\n");
}

}  // namespace
