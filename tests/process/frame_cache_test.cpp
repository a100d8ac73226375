// The frame cache on the storage: a second start reads the fitted frame instead of decoding, a
// changed picture is decoded again, and nothing in the cache's place is followed, waited on or
// trusted; a storage that refuses the cache still shows the menu.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <dirent.h>
#include <fcntl.h>
#include <fstream>
#include <string>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

#include "file_gate.h"
#include "process.h"
#include "render_fixtures.h"
#include "tmpdir.h"

namespace {

constexpr off_t FRAME_FILE = 307264;

// Storage with the stock entry's picture (640x480) and one OS folder without one.
struct CacheStorage {
    TempDir dir;
    std::string picture = dir.at("storage/gridlaunch/gridlaunch.png");
    std::string cache = dir.at("storage/gridlaunch/cache");

    CacheStorage()
    {
        dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
        dir.mkdir("storage/gridlaunch");
        EXPECT_TRUE(write_png(picture, 640, 480, 3, noise_rgb(640, 480, 11)));
    }
    // One menu run to its time-out; the frame file then holds its last frame, the starting screen.
    ProcessResult run(std::vector<std::string> extra = {})
    {
        std::vector<std::string> args = {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", "0"};
        args.insert(args.end(), extra.begin(), extra.end());
        ChildProcess child(offline_command(dir.path(), args));
        ProcessResult r = child.finish(1 + 2 * PROMPT_SECONDS);
        EXPECT_EQ(r.status, 0) << r.err;
        EXPECT_EQ(r.out, "stock\n");
        return r;
    }
    std::string last_frame() { return read_file(dir.at("fb")); }
    // The one frame the cache holds after a first run.
    std::string frame_path()
    {
        std::vector<std::string> names = folder_names(cache);
        EXPECT_EQ(names.size(), 1u);
        return names.empty() ? "" : cache + "/" + names[0];
    }
};

off_t size_of(const std::string& path)
{
    struct stat st {};
    return lstat(path.c_str(), &st) == 0 ? st.st_size : -1;
}

TEST(FrameCache, TheSecondStartReadsTheFrameAndAChangedPictureIsDecodedAgain)
{
    CacheStorage s;
    s.run();
    const std::string frame = s.frame_path();
    EXPECT_EQ(size_of(frame), FRAME_FILE);
    const std::string decoded = s.last_frame();
    ASSERT_EQ(decoded.size(), 307200u);

    // The opens of the picture during one run, each let through.
    auto opens_during_run = [&s] {
        FileGate gate;
        std::vector<std::string> opened;
        if (!gate.ready() || !gate.watch(s.picture, false))
            return std::vector<std::string>{"no gate"};
        std::atomic<bool> ended{false};
        std::thread let_through([&] {
            while (!ended) {
                std::vector<std::string> one = gate.opens(1, 0.05);
                opened.insert(opened.end(), one.begin(), one.end());
            }
        });
        ProcessResult r = s.run();
        ended = true;
        let_through.join();
        EXPECT_EQ(count_lines_with(r.err, "image not usable"), 0) << r.err;
        return opened;
    };
    {
        FileGate probe;
        NEED_GATE(probe);
    }
    unlink(s.dir.at("fb").c_str());
    EXPECT_TRUE(opens_during_run().empty()) << "the picture was opened on the second start";
    EXPECT_EQ(s.last_frame(), decoded) << "the cached frame differs from the decoded one";

    // A new picture of the same size, a later time: decoded again and kept in place of the old.
    ASSERT_TRUE(write_png(s.picture, 640, 480, 3, flat_rgb(640, 480, 0x336699)));
    timespec later[2] = {{0, UTIME_OMIT}, {time(nullptr) + 100, 0}};
    ASSERT_EQ(utimensat(AT_FDCWD, s.picture.c_str(), later, 0), 0);
    EXPECT_EQ(opens_during_run().size(), 1u) << "the changed picture was not decoded";
    const std::string shown = s.last_frame();
    ASSERT_EQ(shown.size(), 307200u);
    EXPECT_EQ(shown.substr((120 * 320 + 160) * 4, 4), std::string("\x99\x66\x33\x00", 4));
    EXPECT_EQ(s.frame_path(), frame);
    EXPECT_EQ(size_of(frame), FRAME_FILE);
}

// What a run finds in the frame's place is never followed, waited on or read as a frame: the
// picture is decoded and the frame written anew as a regular file; what a link led to is left.
TEST(FrameCache, AFrameThatIsNoFrameIsReplaced)
{
    enum What { link_to_frame, fifo, short_file, other_header };
    for (What what : {link_to_frame, fifo, short_file, other_header}) {
        SCOPED_TRACE(what);
        CacheStorage s;
        s.run();
        const std::string frame = s.frame_path();
        const std::string good = read_file(frame);
        const std::string decoded = s.last_frame();
        ASSERT_EQ(good.size(), static_cast<size_t>(FRAME_FILE));
        // A frame of another picture, white, kept outside the storage.
        std::string white = good;
        for (size_t i = 64; i < white.size(); i++)
            white[i] = (i % 4 == 3) ? '\0' : '\xff';
        const std::string outside = s.dir.at("outside.frame");
        s.dir.write("outside.frame", white);
        unlink(frame.c_str());
        switch (what) {
        case link_to_frame: ASSERT_EQ(symlink(outside.c_str(), frame.c_str()), 0); break;
        case fifo: ASSERT_EQ(mkfifo(frame.c_str(), 0644), 0); break;
        case short_file: s.dir.write(frame.substr(s.dir.path().size() + 1), good.substr(0, good.size() - 1)); break;
        case other_header: {
            std::string changed = white;
            changed[8] = static_cast<char>(changed[8] + 1);  // another picture size
            s.dir.write(frame.substr(s.dir.path().size() + 1), changed);
            break;
        }
        }
        unlink(s.dir.at("fb").c_str());
        s.run();
        EXPECT_EQ(s.last_frame(), decoded);
        struct stat st {};
        ASSERT_EQ(lstat(frame.c_str(), &st), 0);
        EXPECT_TRUE(S_ISREG(st.st_mode));
        EXPECT_EQ(read_file(frame), good);
        EXPECT_EQ(read_file(outside), white);
    }
}

// A storage that cannot take the cache: one line, and the menu as without a cache. A cache that
// was cut short (a full storage) leaves no file behind.
TEST(FrameCache, AStorageThatRefusesTheCacheStillShowsTheMenu)
{
    struct Case {
        const char* what;
        const char* line;
    };
    const Case cases[] = {
        {"link", "gridlaunch-ui: pictures: no frame cache: %s/gridlaunch/cache is a link or no folder\n"},
        {"file", "gridlaunch-ui: pictures: no frame cache: %s/gridlaunch/cache is a link or no folder\n"},
        {"full", "gridlaunch-ui: pictures: frame cache in %s/gridlaunch/cache not written: File too large\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        CacheStorage s;
        const std::string elsewhere = s.dir.mkdir("elsewhere");
        if (std::string(c.what) == "link") {
            ASSERT_EQ(symlink(elsewhere.c_str(), s.cache.c_str()), 0);
        } else if (std::string(c.what) == "file") {
            s.dir.write("storage/gridlaunch/cache", "not a folder\n");
        }
        std::vector<std::string> args = {"--autorun", s.dir.at("storage"), "--timeout", "1", "--beep", "0",
                                         "--dri",     s.dir.at("no-dri")};
        std::vector<std::string> full = offline_command(s.dir.path(), args);
        if (std::string(c.what) == "full") {
            // No file may grow past 200 KiB, as on a storage with that much room left; the
            // program is told so by EFBIG rather than killed.
            full.insert(full.begin(), {"/bin/sh", "-c", "trap '' XFSZ; ulimit -f 400; exec \"$0\" \"$@\""});
        }
        ChildProcess child(full);
        ProcessResult r = child.finish(1 + 2 * PROMPT_SECONDS);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "stock\n");
        char line[512];
        snprintf(line, sizeof line, c.line, s.dir.at("storage").c_str());
        EXPECT_EQ(count_lines_with(r.err, "frame cache"), 1) << r.err;
        EXPECT_NE(r.err.find(line), std::string::npos) << r.err;
        EXPECT_EQ(count_lines_with(r.err, "image not usable"), 0) << r.err;
        EXPECT_TRUE(folder_names(elsewhere).empty());
        if (std::string(c.what) == "full") {
            EXPECT_TRUE(folder_names(s.cache).empty());
        }
    }
}

// The cache holds one frame per listed picture: what else is in it goes once every picture is
// done, a folder stays; --no-cache and render mode neither read nor write it.
TEST(FrameCache, StaleFilesGoAndNoCacheLeavesItAlone)
{
    CacheStorage s;
    s.dir.write("storage/gridlaunch/cache/0123456789abcdef0123456789abcdef.frame", std::string(FRAME_FILE, 'x'));
    s.dir.write("storage/gridlaunch/cache/left-by-a-cut-run.frame.new", "x");
    s.dir.mkdir("storage/gridlaunch/cache/kept-folder");
    s.run();
    std::vector<std::string> names = folder_names(s.cache);
    ASSERT_EQ(names.size(), 2u);
    EXPECT_EQ(names[1], "kept-folder");
    EXPECT_EQ(size_of(s.cache + "/" + names[0]), FRAME_FILE);

    CacheStorage bare;
    bare.run({"--no-cache"});
    EXPECT_EQ(size_of(bare.cache), -1) << "--no-cache made the cache folder";
    ChildProcess render(
        offline_command(bare.dir.path(), {"--autorun", bare.dir.at("storage"), "--render", bare.dir.mkdir("out")}));
    EXPECT_EQ(render.finish(2 * PROMPT_SECONDS).status, 0);
    EXPECT_EQ(size_of(bare.cache), -1) << "render mode made the cache folder";
}

}  // namespace
