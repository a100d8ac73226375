// The codec's control elements on a recording control device: the element found by its name, the
// speaker switch following the jacks and put back, the ramp's writes, and the volume element.
#include <gtest/gtest.h>

#include <cerrno>
#include <fcntl.h>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include <sound/asound.h>

#include "audio/audio_state.h"
#include "audio/codec.h"
#include "audio/control.h"
#include "capture.h"
#include "control_fake.h"
#include "saved_options.h"
#include "tmpdir.h"

namespace {

// The audio handle the tests drive, as the menu mode would own it.
AudioState audio;

using Write = FakeControl::Write;

// The codec's elements as the tests find them: the speaker switch twice under one name (a driver
// may register two), the jacks, and the volume.
std::vector<FakeElement> codec_elements()
{
    // The tests reach into this list by position, not by numid: 0 and 1 are the jacks, 2 the first
    // speaker switch, 3 the first volume, 4 the second switch. A new entry belongs at the end, or
    // those indexes must move with it. Entries that share a name hold different values, so picking
    // the wrong one shows in the value as well as in the numid.
    return {
        {2, "Headphones Jack", {0}},        {3, "Line Out Jack", {0}},          {5, "Builtin Speaker Switch", {1}},
        {6, "Playback Volume", {180, 175}}, {9, "Builtin Speaker Switch", {0}}, {11, "Playback Volume", {7, 7}},
    };
}

TEST(ControlElements, TheFirstElementOfExactlyTheNameIsFound)
{
    struct Case {
        const char* name;
        int numid;
        int value;  // -100: left as it was
    };
    // A near miss must fail: a shorter prefix, a trailing space and another letter case each
    // differ from a listed name by little.
    const Case cases[] = {
        {"Builtin Speaker Switch", 5, 1},
        {"Line Out Jack", 3, 0},
        {"Playback Volume", 6, 180},
        {"Builtin Speaker", -1, -100},
        {"Builtin Speaker Switch ", -1, -100},
        {"headphones jack", -1, -100},
        {"", -1, -100},
    };
    FakeControl control(codec_elements());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Set anew for each case, since a successful find overwrites it and the next failing case
        // would then see the old value.
        int value = -100;
        EXPECT_EQ(ctl_find_by_name(control.device(), c.name, value), c.numid);
        EXPECT_EQ(value, c.value);
    }
    // The list is asked for its size, then for every id at once.
    control.fake.forget_calls();
    int value = -100;
    ASSERT_EQ(ctl_find_by_name(control.device(), "Line Out Jack", value), 3);
    const std::vector<IoctlCall> calls = control.fake.calls();
    // Two list requests and a single read: names are compared from the list, and only the matching
    // element has its value read. The count is asserted first because the lines below index into
    // the calls.
    ASSERT_EQ(calls.size(), 3u);
    const auto count = calls[0].as<snd_ctl_elem_list>();
    EXPECT_EQ(count.space, 0u);
    EXPECT_EQ(count.offset, 0u);
    const auto all = calls[1].as<snd_ctl_elem_list>();
    // Six is the number of entries in codec_elements(), so room is made for exactly what the first
    // request counted.
    EXPECT_EQ(all.space, 6u);
    EXPECT_EQ(all.offset, 0u);
    const auto read = calls[2].as<snd_ctl_elem_value>();
    EXPECT_EQ(calls[2].request, SNDRV_CTL_IOCTL_ELEM_READ);
    EXPECT_EQ(read.id.numid, 3u);
    EXPECT_STREQ(reinterpret_cast<const char*>(read.id.name), "Line Out Jack");
}

TEST(ControlElements, NoElementWhenTheDeviceCannotListThem)
{
    FakeControl control(codec_elements());
    control.fake.refuse(SNDRV_CTL_IOCTL_ELEM_LIST, EIO);
    int value = -100;
    EXPECT_EQ(ctl_find_by_name(control.device(), "Line Out Jack", value), -1);
    EXPECT_EQ(value, -100);
}

// The speaker switch as the menu drives it: numid 5, found at 1 (on).
struct SpeakerFixture {
    FakeControl control{codec_elements()};
    SpeakerFixture()
    {
        // The handle holds a real descriptor, which device_close can close, while the requests on
        // it are answered by the fake.
        audio.control = control.fake.device(open("/dev/null", O_RDWR | O_CLOEXEC));
        audio.speaker_numid = 5;
        audio.speaker_original = 1;
        audio.speaker_current = 1;
        audio.speaker_held = false;
    }
    ~SpeakerFixture()
    {
        // The audio handle outlives each test, so it is closed and its speaker fields go back to
        // -1 here. After speaker_restore_and_close the descriptor is already -1 when this runs.
        device_close(audio.control);
        audio.control = Device{};
        audio.speaker_numid = -1;
        audio.speaker_original = -1;
        audio.speaker_current = -1;
    }
    void jacks(long headphones, long line_out)
    {
        // The values are set directly on the fake, so a jack change never appears among the
        // recorded writes.
        control.elements[0].values = {headphones};
        control.elements[1].values = {line_out};
    }
};

TEST(SpeakerSwitch, FollowsTheJacksAndIsPutBackAtTheEnd)
{
    SpeakerFixture f;
    FdCapture log(2);
    check_headphones(audio);  // nothing plugged, the speaker is on already: nothing is written
    f.jacks(1, 0);
    check_headphones(audio);
    // The jacks have not changed since the check before, so this one must add neither a write nor
    // a log line.
    check_headphones(audio);
    f.jacks(0, 0);
    check_headphones(audio);
    f.jacks(0, 1);
    check_headphones(audio);
    speaker_restore_and_close(audio);
    log.restore();
    // Five checks and the restore give four writes: off for the headphones, on when they are
    // pulled, off for the line out, on at the end. The switch has one value, so the second number
    // stays 0.
    EXPECT_EQ(f.control.writes(2), (std::vector<Write>{{5, {0, 0}}, {5, {1, 0}}, {5, {0, 0}}, {5, {1, 0}}}));
    EXPECT_EQ(log.text(), "gridlaunch-ui: audio: speaker off (headphones or line out plugged)\n"
                          "gridlaunch-ui: audio: speaker on (no headphones or line out)\n"
                          "gridlaunch-ui: audio: speaker off (headphones or line out plugged)\n"
                          "gridlaunch-ui: audio: speaker back on\n");
    EXPECT_EQ(audio.control.fd, -1);
    // Each write reads the element first and writes the whole value record back.
    const std::vector<unsigned long> r = f.control.fake.requests();
    // Stops the test on a short list, where the unsigned size minus 2 would wrap round to a huge
    // index.
    ASSERT_GE(r.size(), 2u);
    EXPECT_EQ(r[r.size() - 2], SNDRV_CTL_IOCTL_ELEM_READ);
    EXPECT_EQ(r[r.size() - 1], SNDRV_CTL_IOCTL_ELEM_WRITE);
    EXPECT_EQ(f.control.elements[2].values, std::vector<long>{1});
    EXPECT_EQ(f.control.elements[4].values, std::vector<long>{0}) << "the second switch of the name is untouched";
}

TEST(SpeakerSwitch, HeldOffWhileTheCodecPowersUpAndARefusedWriteKeepsTheState)
{
    SpeakerFixture f;
    FdCapture log(2);
    speaker_set(audio, false, "held while the codec powers up");
    audio.speaker_held = true;
    // A time far ahead keeps the hold running. No jack is plugged and the speaker is off, so a
    // check that ignored the hold would write 1 here.
    audio.speaker_hold_until = 1e12;
    check_headphones(audio);  // the hold lasts: the jacks are not looked at
    // Refused only from here on, so that the first switch-off still goes through.
    f.control.fake.refuse(SNDRV_CTL_IOCTL_ELEM_WRITE, EPERM);
    // With the hold over, the next check tries to switch the speaker on and meets the refusal.
    audio.speaker_hold_until = 0;
    check_headphones(audio);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: audio: speaker off (held while the codec powers up)\n"
                          "gridlaunch-ui: audio: cannot switch the speaker: Operation not permitted\n");
    // The state still says off, as the element does, but the hold has ended although the write
    // failed.
    EXPECT_EQ(audio.speaker_current, 0);
    EXPECT_FALSE(audio.speaker_held);
    // The fake records a refused write too, hence the second entry.
    EXPECT_EQ(f.control.writes(1), (std::vector<Write>{{5, {0}}, {5, {1}}}));
}

// Each control device answers through the calls bound to its own handle: two cards' devices
// serve one test, and each records only the requests sent to it.
TEST(ControlElements, TwoDevicesAtOnceEachAnswerTheirOwn)
{
    // Both devices have an element of this name, with different numids and values, so an answer
    // from the wrong device cannot pass.
    FakeControl first({{5, "Builtin Speaker Switch", {1}}, {6, "Playback Volume", {180, 175}}});
    FakeControl second({{2, "Playback Volume", {40}}});
    int value = -1;
    EXPECT_EQ(ctl_find_by_name(second.device(), "Playback Volume", value), 2);
    EXPECT_EQ(value, 40);
    EXPECT_EQ(ctl_find_by_name(first.device(), "Playback Volume", value), 6);
    EXPECT_EQ(value, 180);
    EXPECT_EQ(ctl_write_switch(second.device(), 2, 12), 0);
    EXPECT_EQ(second.writes(1), (std::vector<Write>{{2, {12}}}));
    EXPECT_TRUE(first.writes(1).empty());
    EXPECT_EQ(first.elements[1].values, (std::vector<long>{180, 175}));
    // Just the requests of the one find on this device; the find and the write on the other leave
    // no trace here.
    EXPECT_EQ(first.fake.requests(), (std::vector<unsigned long>{SNDRV_CTL_IOCTL_ELEM_LIST, SNDRV_CTL_IOCTL_ELEM_LIST,
                                                                 SNDRV_CTL_IOCTL_ELEM_READ}));
}

TEST(ControlRamp, FortyWritesFromTheStartToTheTargetOnBothChannels)
{
    FakeControl control(codec_elements());
    EXPECT_EQ(ctl_ramp(control.device(), 6, ValuePair{180, 175, 2}, ValuePair{0, 0, 2}, 2, 0), 0);
    // Step i of 40 is the start plus (target - start) * i / 40, with the division cut towards
    // zero. Step 1 is 180 - 4 = 176 (4.5 cut to 4), step 2 is 180 - 9 = 171, and step 40 lands
    // exactly on 0.
    const std::vector<long> left = {176, 171, 167, 162, 158, 153, 149, 144, 140, 135, 131, 126, 122, 117,
                                    113, 108, 104, 99,  95,  90,  86,  81,  77,  72,  68,  63,  59,  54,
                                    50,  45,  41,  36,  32,  27,  23,  18,  14,  9,   5,   0};
    // The change is cut, not the result: step 2 is 175 - 8 = 167 (8.75 cut to 8), where rounding
    // 166.25 would give 166.
    const std::vector<long> right = {171, 167, 162, 158, 154, 149, 145, 140, 136, 132, 127, 123, 119, 114,
                                     110, 105, 101, 97,  92,  88,  84,  79,  75,  70,  66,  62,  57,  53,
                                     49,  44,  40,  35,  31,  27,  22,  18,  14,  9,   5,   0};
    std::vector<Write> wanted;
    for (size_t i = 0; i < 40; i++)
        wanted.push_back({6, {left[i], right[i]}});
    EXPECT_EQ(control.writes(2).size(), 40u);
    EXPECT_EQ(control.writes(2), wanted);
    EXPECT_EQ(control.elements[3].values, (std::vector<long>{0, 0}));
}

TEST(ControlRamp, AMonoRampLeavesTheSecondValueAndReportsTheLastWrite)
{
    // The element has two values but the ramp drives one. A write carries the whole record, so the
    // 55 must be read and sent back each time.
    FakeControl control({{4, "Playback Volume", {0, 55}}});
    EXPECT_EQ(ctl_ramp(control.device(), 4, ValuePair{0, 0, 1}, ValuePair{96, 0, 1}, 1, 0), 0);
    // Rising values are cut downwards: step 3 is 96 * 3 / 40 = 7.2, so 7.
    const std::vector<long> left = {2,  4,  7,  9,  12, 14, 16, 19, 21, 24, 26, 28, 31, 33, 36, 38, 40, 43, 45, 48,
                                    50, 52, 55, 57, 60, 62, 64, 67, 69, 72, 74, 76, 79, 81, 84, 86, 88, 91, 93, 96};
    std::vector<Write> wanted;
    for (long v : left)
        wanted.push_back({4, {v, 55}});
    EXPECT_EQ(control.writes(2), wanted);

    control.fake.refuse(SNDRV_CTL_IOCTL_ELEM_WRITE, EBUSY);
    // Cleared so that the EBUSY below can only come from this ramp.
    errno = 0;
    EXPECT_EQ(ctl_ramp(control.device(), 4, ValuePair{96, 0, 1}, ValuePair{0, 0, 1}, 1, 0), -1);
    EXPECT_EQ(errno, EBUSY);
}

TEST(CodecVolume, TheFirstPlaybackVolumeOfTheI2sCardsControlDevice)
{
    SavedOptions saved;
    TempDir dir;
    // The card's number, 3, names the device file controlC3; its place in the list, second, does
    // not.
    std::string cards = dir.write("cards", " 0 [Surface        ]: x\n 3 [I2S            ]: simple-card\n");
    dir.write("snd/controlC3", "");
    std::string snd = dir.at("snd");
    // The options keep bare pointers into these strings, so both must stay alive and unchanged
    // until the loop is done.
    options.cards = cards.c_str();
    options.snd = snd.c_str();
    struct Case {
        const char* what;
        std::vector<FakeElement> elements;
        int numid;
        ValuePair values;
    };
    // The count is the element's number of values, at most two: three values give {1, 2, 2}, and a
    // single one leaves right at 0. The last name only begins with the wanted one, so nothing is
    // found.
    const Case cases[] = {
        {"stereo, the first of two", codec_elements(), 6, {180, 175, 2}},
        {"mono", {{8, "Playback Volume", {120}}}, 8, {120, 0, 1}},
        {"three values, two used", {{8, "Playback Volume", {1, 2, 3}}}, 8, {1, 2, 2}},
        {"none", {{8, "Playback Volume Switch", {1}}}, -1, {0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FakeControl control(c.elements);
        int numid = -1;
        ValuePair values;
        Device device;
        const int opened = open_codec_volume(control.fake.ops(), device, numid, values);
        EXPECT_EQ(opened == 0, c.numid >= 0);
        EXPECT_EQ(device.fd >= 0, opened == 0) << "a failed open leaves nothing open";
        device_close(device);
        // The device is opened exactly once, even where it turns out to have no such element.
        EXPECT_EQ(control.fake.opened(), std::vector<std::string>{snd + "/controlC3"});
        EXPECT_EQ(numid, c.numid);
        EXPECT_EQ(values.left, c.values.left);
        EXPECT_EQ(values.right, c.values.right);
        EXPECT_EQ(values.count, c.values.count);
        // Without a match there may be no info request, and at(0) would throw on an empty list.
        if (c.numid >= 0) {
            EXPECT_EQ(control.fake.calls_of(SNDRV_CTL_IOCTL_ELEM_INFO).at(0).as<snd_ctl_elem_info>().id.numid,
                      static_cast<unsigned>(c.numid));
        }
    }
}

}  // namespace
