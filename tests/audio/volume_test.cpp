// The codec volume modes on a recording control device: what --volume-down saves and how it ramps,
// what --volume-restore accepts, and the state file reaching the disk before it is renamed into
// place. This executable is linked with --wrap for fsync and rename, so the program's calls come
// here first and then go on to the C library.
#include <gtest/gtest.h>

#include <cerrno>
#include <string>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include <sound/asound.h>

#include "audio/volume.h"
#include "base/options.h"
#include "capture.h"
#include "control_fake.h"
#include "saved_options.h"
#include "tmpdir.h"

extern "C" int __real_fsync(int fd);
extern "C" int __real_rename(const char* from, const char* to);

namespace {

struct Call {
    std::string what;      // "sync" or "rename"
    std::string path;      // the synced file, or "from -> to"
    std::string contents;  // what the file held at that moment
    bool operator==(const Call&) const = default;
};

std::vector<Call> calls;
bool watching = false;

std::string path_of(int fd)
{
    char link[4096];
    ssize_t n = readlink(("/proc/self/fd/" + std::to_string(fd)).c_str(), link, sizeof link);
    return n > 0 ? std::string(link, static_cast<size_t>(n)) : std::string();
}

[[maybe_unused]] void PrintTo(const Call& c, std::ostream* os)
{
    *os << c.what << " " << c.path << " [" << c.contents << "]";
}

}  // namespace

extern "C" int __wrap_fsync(int fd)
{
    if (watching) {
        const std::string path = path_of(fd);
        calls.push_back({"sync", path, read_file(path)});
    }
    return __real_fsync(fd);
}

extern "C" int __wrap_rename(const char* from, const char* to)
{
    if (watching)
        calls.push_back({"rename", std::string(from) + " -> " + to, read_file(from)});
    return __real_rename(from, to);
}

namespace {

using Write = FakeControl::Write;

// Card 1 is the I2S codec; its control device is a regular file, its elements on the fake.
class VolumeModes : public ::testing::Test {
protected:
    void SetUp() override
    {
        cards_ = dir_.write("cards", " 0 [Surface        ]: x\n 1 [I2S            ]: simple-card\n");
        dir_.write("snd/controlC1", "");
        snd_ = dir_.at("snd");
        state_ = dir_.mkdir("state");
        options.cards = cards_.c_str();
        options.snd = snd_.c_str();
        options.state = state_.c_str();
        calls.clear();
    }
    void TearDown() override { watching = false; }
    std::string state_file() const { return state_ + "/volume"; }

    SavedOptions saved_;
    TempDir dir_;
    std::string cards_, snd_, state_;
    FakeControl control_{{{2, "Headphones Jack", {0}}, {4, "Playback Volume", {180, 175}}}};
};

TEST_F(VolumeModes, LoweringSavesTheValuesOnDiskBeforeTheRenameThenRampsToZero)
{
    FdCapture log(2);
    watching = true;
    EXPECT_EQ(lower_volume(control_.fake.ops()), 0);
    watching = false;
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: volume: codec lowered from 180,175 to 0\n");
    EXPECT_EQ(read_file(state_file()), "4 180 175\n");
    ASSERT_FALSE(calls.empty());
    const std::string temporary = calls.back().path.substr(0, calls.back().path.find(" -> "));
    EXPECT_EQ(temporary.rfind(state_ + "/.volume.", 0), 0u) << temporary;
    EXPECT_EQ(calls, (std::vector<Call>{{"sync", temporary, "4 180 175\n"},
                                        {"rename", temporary + " -> " + state_file(), "4 180 175\n"}}));
    const std::vector<Write> writes = control_.writes(2);
    ASSERT_EQ(writes.size(), 40u);
    EXPECT_EQ(writes.front(), (Write{4, {176, 171}}));
    EXPECT_EQ(writes.back(), (Write{4, {0, 0}}));
}

// A lowering killed between creating its temporary and renaming it leaves the temporary behind;
// the next one clears such leftovers, and nothing else, before it writes.
TEST_F(VolumeModes, LoweringRemovesTemporariesThatKilledRunsLeftBehind)
{
    dir_.write("state/.volume.a1B2c3", "4 1 1\n");
    dir_.write("state/.volume.zzzzzz", "");
    ASSERT_EQ(symlink(dir_.at("cards").c_str(), dir_.at("state/.volume.linked").c_str()), 0);
    dir_.write("state/.volume.toolong", "kept");
    dir_.write("state/.volume.short", "kept");
    dir_.write("state/boot.log", "kept");
    dir_.mkdir("state/.volume.folder");
    FdCapture log(2);
    EXPECT_EQ(lower_volume(control_.fake.ops()), 0);
    log.restore();
    EXPECT_EQ(read_file(state_file()), "4 180 175\n");
    for (const char* gone : {".volume.a1B2c3", ".volume.zzzzzz", ".volume.linked"}) {
        struct stat st {};
        EXPECT_NE(lstat(dir_.at(std::string("state/") + gone).c_str(), &st), 0) << gone;
    }
    for (const char* kept : {".volume.toolong", ".volume.short", "boot.log"})
        EXPECT_EQ(read_file(dir_.at(std::string("state/") + kept)), "kept") << kept;
    EXPECT_TRUE(file_exists(dir_.at("state/.volume.folder")));
    // The file a link pointed at is untouched.
    EXPECT_EQ(read_file(dir_.at("cards")).substr(0, 3), " 0 ");
}

TEST_F(VolumeModes, LoweringTwiceKeepsTheFirstSavedValues)
{
    dir_.write("state/volume", "4 99 98\n");
    FdCapture log(2);
    EXPECT_EQ(lower_volume(control_.fake.ops()), 0);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: volume: already lowered\n");
    EXPECT_EQ(read_file(state_file()), "4 99 98\n");
    EXPECT_TRUE(control_.writes(2).empty());
}

TEST_F(VolumeModes, RestoringTakesOnlyAWholeSavedLine)
{
    struct Case {
        const char* saved;
        int status;
        const char* log;
        std::vector<Write> writes;
        bool kept;  // the state file is still there
    };
    const Case cases[] = {
        {"4 180 175\n", 0, "volume: codec back to 180,175", {{4, {180, 175}}}, false},
        {"4 -3 0", 0, "volume: codec back to -3,0", {{4, {-3, 0}}}, false},
        {"4 180\n", 1, "volume: cannot restore", {}, true},
        {"4\n", 1, "volume: cannot restore", {}, true},
        {"", 1, "volume: cannot restore", {}, true},
        {"four 180 175\n", 1, "volume: cannot restore", {}, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.saved);
        dir_.write("state/volume", c.saved);
        control_.elements[1].values = {0, 0};
        control_.fake.forget_calls();
        FdCapture log(2);
        EXPECT_EQ(restore_volume(0, control_.fake.ops()), c.status);
        log.restore();
        EXPECT_EQ(log.text(), std::string("gridlaunch-ui: ") + c.log + "\n");
        EXPECT_EQ(control_.writes(2), c.writes);
        EXPECT_EQ(file_exists(state_file()), c.kept);
        if (c.kept) {
            EXPECT_EQ(read_file(state_file()), c.saved);
        }
    }
}

TEST_F(VolumeModes, ARefusedWriteKeepsTheSavedValues)
{
    dir_.write("state/volume", "4 180 175\n");
    control_.fake.refuse(SNDRV_CTL_IOCTL_ELEM_WRITE, EIO);
    FdCapture log(2);
    EXPECT_EQ(restore_volume(200, control_.fake.ops()), 1);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: volume: cannot restore\n");
    EXPECT_EQ(read_file(state_file()), "4 180 175\n");
}

}  // namespace
