// The firmware cache reaches the disk before it takes the old one's place, and a storage that
// refuses it is named in the log. The calls are watched at the link: this executable is linked
// with --wrap for fsync, fdatasync, rename, renameat and openat, so the program's own calls come
// here first and then go on to the C library.
#include <gtest/gtest.h>

#include <cerrno>
#include <cstdarg>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "base/options.h"
#include "capture.h"
#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "saved_options.h"
#include "tmpdir.h"

extern "C" int __real_fsync(int fd);
extern "C" int __real_fdatasync(int fd);
extern "C" int __real_rename(const char* from, const char* to);
extern "C" int __real_renameat(int from_folder, const char* from, int to_folder, const char* to);
extern "C" int __real_openat(int folder, const char* name, int flags, ...);

namespace {

// SHA-256 of "abc", the contents of the stock binary here.
constexpr char ABC[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";
constexpr char OLD_CACHE[] = "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1 2.0\n";

struct Call {
    std::string what;      // "sync" or "rename"
    std::string path;      // the synced file, or "from -> to"
    std::string contents;  // what the synced or renamed file held at that moment
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls;
bool watching = false;
int sync_error = 0;    // when not 0, a watched sync fails with it
int create_error = 0;  // when not 0, a watched open for writing fails with it

std::string path_of(int fd)
{
    char link[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

int watched_sync(int fd, int (*real)(int))
{
    if (!watching)
        return real(fd);
    // Read through the path: the program's descriptor is open for writing only.
    const std::string path = path_of(fd);
    calls.push_back({"sync", path, read_file(path)});
    if (sync_error != 0) {
        errno = sync_error;
        return -1;
    }
    return real(fd);
}

// How gtest shows a call when a comparison fails.
[[maybe_unused]] void PrintTo(const Call& c, std::ostream* os)
{
    *os << c.what << " " << c.path << " [" << c.contents << "]";
}

}  // namespace

extern "C" int __wrap_fsync(int fd)
{
    return watched_sync(fd, __real_fsync);
}

extern "C" int __wrap_fdatasync(int fd)
{
    return watched_sync(fd, __real_fdatasync);
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    if (watching)
        calls.push_back({"rename", std::string(from) + " -> " + to, read_file(from)});
    return __real_rename(from, to);
}

// The cache is renamed inside its folder's descriptor; the call is shown with whole paths.
extern "C" int __wrap_renameat(int from_folder, const char* from, int to_folder, const char* to)
{
    if (watching) {
        const std::string whole_from = path_of(from_folder) + "/" + from;
        calls.push_back({"rename", whole_from + " -> " + path_of(to_folder) + "/" + to, read_file(whole_from)});
    }
    return __real_renameat(from_folder, from, to_folder, to);
}

// A storage mounted read-only refuses the temporary file's creation.
extern "C" int __wrap_openat(int folder, const char* name, int flags, ...)
{
    mode_t mode = 0;
    if (flags & O_CREAT) {
        va_list args;
        va_start(args, flags);
        mode = static_cast<mode_t>(va_arg(args, int));
        va_end(args);
    }
    if (watching && create_error != 0 && (flags & O_ACCMODE) != O_RDONLY) {
        errno = create_error;
        return -1;
    }
    return __real_openat(folder, name, flags, mode);
}

namespace {

class CacheSync : public ::testing::Test {
protected:
    void SetUp() override
    {
        dir_.write("gridlaunch/firmware.txt", std::string(ABC) + " 2.10\n");
        dir_.write("gridlaunch/detected-firmware.txt", OLD_CACHE);
        stock_ = dir_.write("MPC Sample", "abc");
        options.autorun = dir_.path().c_str();
        options.stock_bin = stock_.c_str();
        calls.clear();
        sync_error = 0;
        create_error = 0;
    }
    void TearDown() override
    {
        watching = false;
        sync_error = 0;
        create_error = 0;
        firmware_identified.store(0);
        firmware_version[0] = '\0';
    }
    // Returns what the identification logged.
    std::string identify()
    {
        FdCapture err(2);
        watching = true;
        identify_stock_firmware();
        watching = false;
        err.restore();
        return err.text();
    }
    std::string cache() const { return dir_.at("gridlaunch/detected-firmware.txt"); }

    SavedOptions saved_;
    TempDir dir_;
    std::string stock_;
};

TEST_F(CacheSync, TheWholeNewCacheIsSyncedBeforeItIsRenamedIntoPlace)
{
    identify();
    const std::string line = std::string(ABC) + " 2.10\n";
    const std::vector<Call> expected = {
        {"sync", cache() + ".tmp", line},
        {"rename", cache() + ".tmp -> " + cache(), line},
    };
    EXPECT_EQ(calls, expected);
    EXPECT_EQ(read_file(cache()), line);
}

TEST_F(CacheSync, ASyncThatFailsKeepsTheOldCache)
{
    sync_error = EIO;
    EXPECT_EQ(identify(), "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" +
                              "gridlaunch-ui: detected-firmware.txt: not written: Input/output error\n");
    ASSERT_EQ(calls.size(), 1u) << "a failed sync is not followed by a rename";
    EXPECT_EQ(calls[0].what, "sync");
    EXPECT_EQ(read_file(cache()), OLD_CACHE);
    EXPECT_FALSE(file_exists(cache() + ".tmp")) << "the unsynced file is removed";
    EXPECT_EQ(firmware_identified.load(), 1);
}

// EINVAL: the file system cannot sync this kind of file at all, which is no reason to keep a
// cache that is out of date.
TEST_F(CacheSync, AFileSystemWithoutSyncStillGetsTheNewCache)
{
    sync_error = EINVAL;
    identify();
    ASSERT_EQ(calls.size(), 2u);
    EXPECT_EQ(calls[1].what, "rename");
    EXPECT_EQ(read_file(cache()), std::string(ABC) + " 2.10\n");
}

// A full or a read-only storage keeps the old cache, removes what it could create, and says
// which file was not written and why.
TEST_F(CacheSync, AStorageThatRefusesTheCacheIsNamedInTheLog)
{
    struct Case {
        const char* what;
        int sync;
        int create;
        const char* error;
    } cases[] = {
        {"full", ENOSPC, 0, "No space left on device"},
        {"over its quota", EDQUOT, 0, "Disk quota exceeded"},
        {"read-only", 0, EROFS, "Read-only file system"},
        {"refused", 0, EACCES, "Permission denied"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        sync_error = c.sync;
        create_error = c.create;
        EXPECT_EQ(identify(), "gridlaunch-ui: stock binary sha256 " + std::string(ABC) + ", firmware 2.10\n" +
                                  "gridlaunch-ui: detected-firmware.txt: not written: " + c.error + "\n");
        EXPECT_EQ(read_file(cache()), OLD_CACHE);
        EXPECT_FALSE(file_exists(cache() + ".tmp"));
        EXPECT_EQ(firmware_identified.load(), 1);
    }
}

}  // namespace
