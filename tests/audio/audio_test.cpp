// The audio subsystem's arithmetic and parsing: card lookup, ramp steps, codec state and rate,
// beep levels, one period of synthesis, the beep request and the stream status line; and the
// stream on a recording PCM device: its parameters, its writes and its close.
#include <gtest/gtest.h>

#include <cerrno>
#include <condition_variable>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <mutex>
#include <string>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vector>

#include <sound/asound.h>

#include "audio/audio_state.h"
#include "audio/beep.h"
#include "audio/codec.h"
#include "audio/control.h"
#include "base/options.h"
#include "capture.h"
#include "control_fake.h"
#include "device_fake.h"
#include "saved_options.h"
#include "tmpdir.h"

namespace {

// The audio handle the tests drive, as the menu mode would own it.
AudioState audio;

// The number in front of the bracket is the result, and -1 means no such card. Padding inside the
// brackets is ignored, but the id must otherwise match exactly, so I2S2 and i2s fail. A line
// without a leading number does not count, and of cards 4 and 5 with the same id the first wins.
TEST(I2sCard, FoundByItsExactBracketedId)
{
    struct Case {
        const char* cards;
        int card;
    };
    const Case cases[] = {
        {" 0 [Surface        ]: USB-Audio - MPC Control Surface\n"
         " 1 [I2S            ]: simple-card - I2S\n"
         "                      rockchip,i2s\n",
         1},
        {" 3 [I2S]: tight brackets\n", 3},
        {" 0 [I2S2           ]: another codec\n 1 [i2s            ]: lower case\n", -1},
        {"no card list here\n[I2S]\n x [I2S]\n", -1},
        {" 2 [X              ]: the id I2S only in the text\n 4 [I2S            ]: x\n 5 [I2S            ]: y\n", 4},
        {"", -1},
    };
    TempDir dir;
    const char* saved = options.cards;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.cards);
        std::string path = dir.write("cards", c.cards);
        // The option merely points into path, which lives for one pass of the loop; that is why
        // the saved pointer has to go back at the end.
        options.cards = path.c_str();
        EXPECT_EQ(find_i2s_card(), c.card);
    }
    // A list that cannot be opened gives the same -1 as an empty one.
    std::string missing = dir.at("missing");
    options.cards = missing.c_str();
    EXPECT_EQ(find_i2s_card(), -1);
    options.cards = saved;
}

// Gathers the left value of steps 1 to RAMP_STEPS. Step 0 would be the start value itself, so
// index n of the result belongs to step n + 1.
std::vector<int64_t> ramp_lefts(int64_t from, int64_t to)
{
    std::vector<int64_t> out;
    for (int i = 1; i <= RAMP_STEPS; i++)
        out.push_back(ramp_step(ValuePair{from, 0, 1}, ValuePair{to, 0, 1}, 1, i).left);
    return out;
}

// Each value is from + (to - from) x i / 40 in integer arithmetic. From 200 to 0 the change is -5
// x i, which gives 195, 190 and so on down to 0 at step 40.
TEST(Ramp, FortyStepsTruncatedTowardZeroEndingOnTheTarget)
{
    std::vector<int64_t> down;
    for (int64_t v = 195; v >= 0; v -= 5)
        down.push_back(v);
    EXPECT_EQ(ramp_lefts(200, 0), down);

    // 7 x i / 40 is 0 up to step 5: the first writes stay at the start value.
    EXPECT_EQ(ramp_lefts(0, 7), (std::vector<int64_t>{0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1, 2, 2, 2, 2, 2, 2, 3, 3, 3,
                                                      3, 3, 4, 4, 4, 4, 4, 4, 5, 5, 5, 5, 5, 5, 6, 6, 6, 6, 6, 7}));
    // Toward zero, not toward minus infinity: -7 x 1 / 40 is 0, not -1.
    std::vector<int64_t> negative = ramp_lefts(0, -7);
    EXPECT_EQ(negative[0], 0);
    // Index 5 is step 6: -42 / 40 truncates to -1, the first step that moves at all.
    EXPECT_EQ(negative[5], -1);
    EXPECT_EQ(negative[39], -7);
    // 180 to 0 moves 4.5 a step: 176 (not 175) first, then 171, 167 ...
    std::vector<int64_t> from180 = ramp_lefts(180, 0);
    // Step 1 changes by -4.5, cut to -4, hence 176. Step 39 changes by -175.5, cut to -175, which
    // leaves 5 for the last step to clear.
    EXPECT_EQ((std::vector<int64_t>{from180[0], from180[1], from180[2], from180[38], from180[39]}),
              (std::vector<int64_t>{176, 171, 167, 5, 0}));
}

TEST(Ramp, ChannelsBeyondTheCountKeepTheStartValues)
{
    const ValuePair from{180, 175, 2};
    const ValuePair to{0, 0, 2};
    ValuePair stereo = ramp_step(from, to, 2, 20);
    EXPECT_EQ(stereo.left, 90);
    EXPECT_EQ(stereo.right, 88);  // 175 - 87.5, truncated toward zero from -87.5
    // With a channel count of 1 the right value stays at 175 although the target pair asks for 0.
    ValuePair mono = ramp_step(from, to, 1, 20);
    EXPECT_EQ(mono.left, 90);
    EXPECT_EQ(mono.right, 175);
    // Even the final step changes nothing when the count is 0.
    ValuePair none = ramp_step(from, to, 0, 40);
    EXPECT_EQ(none.left, 180);
    EXPECT_EQ(none.right, 175);
}

// On, Prepare and Standby count as powered, and other text after the marker, even none or a
// lower-case "on", counts as off. The marker includes the space after its colon: "PM State:On" is
// not recognised, and text without the marker gives unknown rather than off.
TEST(CodecState, TheLastPmStateLineDecides)
{
    struct Case {
        const char* text;
        CodecState state;
    };
    const Case cases[] = {
        {"HPL: On  in 1 out 0 - R0 C0\nstream Playback inactive\nPM State: On\n", CodecState::powered},
        {"PM State: Prepare\n", CodecState::powered},
        {"PM State: Standby\n", CodecState::powered},
        {"PM State: Off\n", CodecState::off},
        {"PM State: Suspended\n", CodecState::off},
        {"PM State: on\n", CodecState::off},
        {"PM State: \n", CodecState::off},
        {"PM State: Off\nPM State: On\n", CodecState::powered},
        {"PM State: On\nPM State: Off\n", CodecState::off},
        {"PM State:On\n", CodecState::unknown},
        {"HPL: On  in 1 out 0\n", CodecState::unknown},
        {"", CodecState::unknown},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        EXPECT_EQ(codec_state_from_widget(c.text), c.state);
    }
}

// The state is looked for in files named dapm_widget one folder below the card's device folder. A
// state line in a neighbouring file such as a/other must not be picked up.
TEST(CodecState, ReadFromTheCardsWidgetFilesSkippingDotEntries)
{
    struct Case {
        std::vector<std::pair<std::string, std::string>> files;  // under sys/class/sound/card2/device
        CodecState state;
    };
    const Case cases[] = {
        {{{"codec/dapm_widget", "PM State: Standby\n"}}, CodecState::powered},
        {{{"codec/dapm_widget", "PM State: Off\n"}}, CodecState::off},
        {{{".hidden/dapm_widget", "PM State: On\n"}}, CodecState::unknown},
        {{{"a/dapm_widget", "no state here\n"}, {"a/other", "PM State: On\n"}}, CodecState::unknown},
        {{{"codec/not_a_widget", "PM State: On\n"}}, CodecState::unknown},
        {{}, CodecState::unknown},
    };
    const char* saved = options.sys;
    for (const Case& c : cases) {
        // A new folder for each row, so that files of an earlier row cannot decide a later one.
        TempDir dir;
        // Made explicitly for the row without files: there the device folder exists but is empty,
        // which differs from the missing folder of card 3.
        dir.mkdir("sys/class/sound/card2/device");
        std::string names;
        for (const auto& [name, text] : c.files) {
            dir.write("sys/class/sound/card2/device/" + name, text);
            names += name + " ";
        }
        SCOPED_TRACE(names);
        std::string sys = dir.at("sys");
        options.sys = sys.c_str();
        EXPECT_EQ(read_codec_state(2), c.state);
        EXPECT_EQ(read_codec_state(3), CodecState::unknown) << "another card's folder is missing";
    }
    options.sys = saved;
}

TEST(CodecRate, FirstTableRateWithinAFractionOfAThousandOfTheClock)
{
    struct Case {
        double fs;  // clock / 512
        uint32_t rate;
    };
    const Case cases[] = {
        {44100, 44100},
        {48000, 48000},
        {44121, 44100},
        {44122.04, 44100},
        {44122.1, 0},
        {44140, 0},
        {44077.96, 44100},
        {96048, 96000},
        {96049, 0},
        {88200, 88200},
        {32000, 32000},
        {22050, 22050},
        {24000, 24000},
        {16000, 16000},
        {16008, 16000},
        {16009, 0},
        {8000, 0},
        {192000, 0},
        {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        // The function takes the clock and divides by 512 itself: 44100 goes in as 22579200.
        EXPECT_EQ(rate_from_clock(c.fs * 512), c.rate);
    }
}

// At --beep 100 and full knob the last second is at -10 dB (0.316228), and each second earlier is
// 3 dB lower, so 5 s left gives -22 dB (0.079433). Each volume point below 100 takes off 0.3 dB.
// The knob then scales by (knob / 127) squared: 64 gives 0.25395, times 0.158489 at 3 s is
// 0.040249.
TEST(BeepLevel, LouderTowardZeroScaledByTheVolumeAndTheKnobSquared)
{
    struct Case {
        int volume;
        int seconds_left;
        int knob;
        double amplitude;
    };
    const Case cases[] = {
        // --beep 100, knob unknown: a quarter of the level
        {100, 5, -1, 0.019858},
        {100, 4, -1, 0.028050},
        {100, 3, -1, 0.039622},
        {100, 2, -1, 0.055968},
        {100, 1, -1, 0.079057},
        // the knob at the top: full level, at the bottom: silent
        {100, 1, 127, 0.316228},
        {100, 5, 127, 0.079433},
        {100, 1, 0, 0.0},
        {100, 3, 64, 0.040249},
        // above 100 sounds like 100; 50 is 15 dB below
        {150, 1, -1, 0.079057},
        {50, 1, -1, 0.014059},
        {50, 1, 127, 0.056234},
        {1, 1, 127, 0.010351},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "--beep " << c.volume << ", " << c.seconds_left << " s, knob " << c.knob);
        // The table is rounded to six decimals, so the tolerance is a little wider than that
        // rounding.
        EXPECT_NEAR(beep_amplitude(c.volume, c.seconds_left, c.knob), c.amplitude, 0.0000015);
    }
}

// FNV-1a over the samples' little-endian bytes: one literal stands for a whole period.
uint64_t digest(const std::vector<int32_t>& samples, size_t first, size_t count)
{
    uint64_t h = 0xcbf29ce484222325u;
    for (size_t i = first; i < first + count; i++) {
        // Unsigned, so that shifting a negative sample brings in zero bits. Taking the low byte
        // first by shifts keeps the digest the same on a host of either byte order.
        const auto v = static_cast<uint32_t>(samples[i]);
        for (int b = 0; b < 4; b++) {
            h ^= (v >> (8 * b)) & 0xFF;
            h *= 0x100000001b3u;
        }
    }
    return h;
}

// What a run of periods produced: the left samples of all periods end to end, the return value of
// each call, and the tone position after the last one.
struct Periods {
    std::vector<int32_t> left;
    std::vector<bool> made;
    int position;
};

// Calls synthesize_period repeatedly with the same position, as the stream does for one tone. The
// position goes in by reference and carries the tone from one period to the next; nothing else
// links the calls.
Periods run_periods(int count, double frequency, double amplitude, int length, int position, uint32_t rate)
{
    Periods out{{}, {}, position};
    // Left and right samples alternate, so frame i sits at 2i and 2i + 1.
    int32_t samples[PERIOD_FRAMES * 2];
    for (int k = 0; k < count; k++) {
        out.made.push_back(synthesize_period(frequency, amplitude, length, out.position, rate, samples));
        for (int i = 0; i < PERIOD_FRAMES; i++) {
            EXPECT_EQ(samples[2 * i], samples[2 * i + 1]) << "both channels carry the same sample, frame " << i;
            out.left.push_back(samples[2 * i]);
        }
    }
    return out;
}

// 3528 frames are 80 ms at 44100 Hz: six full periods make 3072, and the seventh holds the other
// 456. The return value says whether a period held any tone, so the mostly filled seventh is true
// and the eighth false. Frame 110 is at half the fade-in, 110/220, and frame 3527 at 1/220 of the
// fade-out.
TEST(BeepSynthesis, An880HzToneSpansSevenPeriodsWithFadedEnds)
{
    Periods got = run_periods(8, 880, 0.5, 3528, 0, 44100);
    EXPECT_EQ(got.made, (std::vector<bool>{true, true, true, true, true, true, true, false}));
    // The position stops at the tone's length, not at 3584 where the seventh period ends.
    EXPECT_EQ(got.position, 3528);
    // Fixed points: phase 0 at the start, the fade-in up to frame 220, the fade-out over the last
    // 220 frames, then silence from frame 3528 on (the 7th period holds 456 tone frames).
    const std::pair<int, int32_t> fixed[] =
        {{0, 0},           {1, 610327},        {110, 505144470},   {219, 778853452},
         {220, 684310915}, {221, 575468801},   {1000, -301840759}, {3307, -67268125},
         {3308, 67268125}, {3400, -514913195}, {3527, 3340017},    {3528, 0}};
    for (const auto& [frame, sample] : fixed)
        EXPECT_EQ(got.left[frame], sample) << "frame " << frame;
    // Every sample of the eight periods; the last is silence.
    const uint64_t periods[] = {0xed5ed0affe23982fu, 0x73626717e9d5e21cu, 0xb9d39a6580eaffdfu, 0x9e5ceb88e7112ff4u,
                                0xfa2b52e89ed5a7beu, 0x93419d786c258b34u, 0xc2ce8c7b59ea09dcu, 0x28c31cf8df2ec325u};
    // One digest for each period, so a mismatch tells which 512 frames changed.
    for (size_t k = 0; k < 8; k++)
        EXPECT_EQ(digest(got.left, k * PERIOD_FRAMES, PERIOD_FRAMES), periods[k]) << "period " << k;
    // An ASSERT, so that one wrong tail does not print a failure for hundreds of frames.
    for (size_t p = 3528; p < got.left.size(); p++)
        ASSERT_EQ(got.left[p], 0) << "frame " << p;
}

TEST(BeepSynthesis, ShortToneFadesOutBeforeItsFadeInEnds)
{
    // 300 frames at 44100 Hz: frames 81 to 219 are in both fades, and the fade-out wins.
    Periods got = run_periods(1, 1000, 1.0, 300, 0, 44100);
    // Frame 100 is at 200/220 of full scale, not 100/220.
    const std::pair<int, int32_t> fixed[] = {{80, -718498678},  {81, -1828057803}, {100, 1940368682}, {150, 850473712},
                                             {219, -167692534}, {250, -426110078}, {299, -9587868},   {300, 0}};
    // The gain jumps between frames 80 and 81. With 220 frames left, frame 80 still uses the
    // fade-in at 80/220; frame 81 has 219 left and uses the fade-out at 219/220.
    for (const auto& [frame, sample] : fixed)
        EXPECT_EQ(got.left[frame], sample) << "frame " << frame;
    EXPECT_EQ(got.position, 300);
}

// A position of -1 means that no tone was requested, and a position equal to the length that it
// has finished. Both must fill the buffer with zeros, because the caller's array starts out
// uninitialised and is handed on as it is.
TEST(BeepSynthesis, WithoutARequestOnlySilenceAndThePositionStays)
{
    Periods idle = run_periods(3, 880, 0.5, 3528, -1, 44100);
    EXPECT_EQ(idle.made, (std::vector<bool>{false, false, false}));
    EXPECT_EQ(idle.position, -1);
    EXPECT_EQ(idle.left, std::vector<int32_t>(3 * PERIOD_FRAMES, 0));
    // A tone that has ended keeps its position at its length.
    Periods ended = run_periods(1, 880, 0.5, 3528, 3528, 44100);
    EXPECT_EQ(ended.position, 3528);
    EXPECT_EQ(ended.left, std::vector<int32_t>(PERIOD_FRAMES, 0));
}

// The tone is cut after 1536 of its 3528 frames. Setting the position to 0 is all it takes to
// restart: phase and fade-in both follow from the frame number, so the first new sample is 0
// whatever was playing.
TEST(BeepSynthesis, ARequestCuttingAToneRestartsAtPhaseZeroWithAFadeIn)
{
    int32_t samples[PERIOD_FRAMES * 2];
    int position = 0;
    for (int k = 0; k < 3; k++)
        (void)synthesize_period(880, 0.5, 3528, position, 44100, samples);
    ASSERT_EQ(position, 1536);
    // The next request: 1320 Hz, 7056 frames, from position 0 at the next period.
    position = 0;
    ASSERT_TRUE(synthesize_period(1320, 0.25, 7056, position, 44100, samples));
    EXPECT_EQ(position, 512);
    std::vector<int32_t> left;
    for (int p = 0; p < PERIOD_FRAMES; p++)
        left.push_back(samples[2 * p]);
    // Frame 219 is the last of the fade-in, and frame 220 the first at the full 0.25.
    const std::pair<int, int32_t> fixed[] =
        {{0, 0}, {1, 456246}, {219, -181354257}, {220, -273388281}, {221, -354953030}, {511, 515329096}};
    for (const auto& [frame, sample] : fixed)
        EXPECT_EQ(left[static_cast<size_t>(frame)], sample) << "frame " << frame;
    EXPECT_EQ(digest(left, 0, PERIOD_FRAMES), 0x4f18423a9f01d271u);
}

// The fade lasts 5 ms, so it grows with the rate. Frame 120 is 2.2 cycles into the tone: sin(72
// degrees) x 120/240 x full scale gives 1021189158. Frame 240 is 4.4 cycles in and has no fade
// factor left.
TEST(BeepSynthesis, At48000HzTheFadesAre240Frames)
{
    Periods got = run_periods(1, 880, 1.0, 3840, 0, 48000);
    EXPECT_EQ(got.left[120], 1021189158) << "halfway up the fade-in";
    EXPECT_EQ(got.left[240], 1262259217) << "the first frame at full level";
}

// The index in names is the state number. Numbers outside 0 to 8, negative ones included, must
// give "?" instead of reading past a table.
TEST(BeepStream, StateNamesByTheKernelsNumbers)
{
    const char* names[] = {"OPEN",     "SETUP",  "PREPARED",  "RUNNING",     "XRUN",
                           "DRAINING", "PAUSED", "SUSPENDED", "DISCONNECTED"};
    for (int s = 0; s < 9; s++)
        EXPECT_STREQ(pcm_state_name(s), names[s]);
    EXPECT_STREQ(pcm_state_name(9), "?");
    EXPECT_STREQ(pcm_state_name(1000), "?");
    EXPECT_STREQ(pcm_state_name(-1), "?");
}

// A descriptor that is no PCM device stands in for the stream: requests are stored, and the status
// query fails as it would on a stream the kernel cannot describe.
TEST(BeepStream, RequestsSetTheToneAndTheFirstReportsTheStatusOnce)
{
    // The option and the audio handle are shared with the other tests, so both are put back at the
    // end.
    const int saved_beep = options.beep;
    options.beep = 100;
    audio.pcm = Device{open("/dev/null", O_WRONLY | O_CLOEXEC), &KERNEL_DEVICE};
    ASSERT_GE(audio.pcm.fd, 0);
    audio.rate = 44100;
    audio.frames_written = 2048;
    audio.write_errors = 0;
    FdCapture log(2);

    // Seconds 5 to 2 use 880 Hz for 80 ms, and the last second 1320 Hz for 160 ms: 7056 frames at
    // 44100 Hz, 7680 at 48000 Hz. A knob at 0 still stores a tone, with amplitude 0.
    struct Case {
        int seconds_left;
        int knob;
        uint32_t rate;
        double frequency;
        int length;
        double amplitude;
    };
    const Case cases[] = {
        {5, -1, 44100, 880, 3528, 0.019858},  {2, -1, 44100, 880, 3528, 0.055968},
        {1, -1, 44100, 1320, 7056, 0.079057}, {1, 127, 44100, 1320, 7056, 0.316228},
        {4, 0, 48000, 880, 3840, 0.0},        {1, 127, 48000, 1320, 7680, 0.316228},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.seconds_left << " s at " << c.rate << " Hz");
        audio.rate = c.rate;
        audio.tone_position = 3000;  // a tone still playing is cut off
        // Called six times, yet the log checked below has one knob line and one status line, both
        // from the first call. This is also the first test here to request a beep, which that
        // report depends on.
        request_beep(audio, c.seconds_left, c.knob);
        EXPECT_EQ(audio.tone_frequency, c.frequency);
        EXPECT_EQ(audio.tone_length, c.length);
        EXPECT_NEAR(audio.tone_amplitude, c.amplitude, 0.0000015);
        EXPECT_EQ(audio.tone_position, 0);
    }
    log.restore();
    // The refusal's text is this machine's: a kernel says ENOTTY, an emulator may say ENOSYS.
    char status[152];
    // Repeats a failing query on the same descriptor, so that errno holds this machine's own
    // refusal for the expected text.
    ASSERT_LT(ioctl(audio.pcm.fd, 0x80984120, status), 0);
    EXPECT_EQ(log.text(),
              std::string("gridlaunch-ui: audio: Main Volume knob -1/127\n"
                          "gridlaunch-ui: audio: 2048 frames written, 0 write errors, status unavailable (") +
                  strerror(errno) + ")\n");

    FdCapture closing(2);
    // No thread was started here, so the close has just the descriptor to deal with; it still sets
    // stop.
    audio_close(audio);
    closing.restore();
    EXPECT_EQ(closing.text(), "gridlaunch-ui: audio: closing after 2048 frames, 0 write errors\n");
    EXPECT_EQ(audio.pcm.fd, -1);
    EXPECT_NE(audio.stop.load(), 0);

    // Without a stream a request changes nothing.
    audio.tone_position = -1;
    // With the descriptor at -1 the request must not store a tone, or it would sound from a later
    // stream.
    request_beep(audio, 5, 127);
    EXPECT_EQ(audio.tone_position, -1);
    // audio_close left stop set, and a later stream on this shared handle needs it clear.
    audio.stop = 0;
    options.beep = saved_beep;
}

// A PCM playback node on a recording device: --snd/pcmC2D0p is a regular file, so it opens as a
// node would; every request goes to the fake.
struct RecordingPcm {
    TempDir dir;
    SavedOptions saved;
    // Keeps the characters that options.snd points to alive for as long as the object lives.
    std::string snd;
    FakeDevice fake;

    // Puts the shared handle into a known idle state: card 2 to match the node's name, no
    // descriptor, counters at zero, no tone.
    RecordingPcm()
    {
        dir.write("snd/pcmC2D0p", "");
        snd = dir.at("snd");
        options.snd = snd.c_str();
        options.beep = 80;
        audio.card = 2;
        audio.rate = 48000;
        audio.pcm = Device{};
        audio.stop = 0;
        audio.frames_written = 0;
        audio.write_errors = 0;
        audio.last_error = 0;
        audio.tone_position = -1;
        const unsigned long accepted[] = {SNDRV_PCM_IOCTL_HW_PARAMS, SNDRV_PCM_IOCTL_SW_PARAMS, SNDRV_PCM_IOCTL_PREPARE,
                                          SNDRV_PCM_IOCTL_DROP};
        // Answers set-up and drop. Writes and status queries are left to the tests that need them,
        // and a test can replace an answer with a refusal.
        for (unsigned long r : accepted)
            fake.answer(r, {});
    }
    ~RecordingPcm()
    {
        // A thread that is still running may be using the descriptor, so it is closed here only
        // once the thread is gone.
        if (audio.thread_running.load() == 0)
            device_close(audio.pcm);
        audio.pcm = Device{};
        audio.stop = 0;
        audio.tone_position = -1;
        audio.card = -1;
        audio.rate = 44100;
    }
};

TEST(PcmRequests, StereoS32At512FramePeriodsFourToTheBufferStartingAtTwoQueued)
{
    RecordingPcm pcm;
    FdCapture log(2);
    ASSERT_TRUE(beep_stream_open(audio, pcm.fake.ops()));
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: audio: " + pcm.snd + "/pcmC2D0p, 48000 Hz, beep volume 80\n");
    EXPECT_GE(audio.pcm.fd, 0);
    // The order is part of the check: hardware parameters first, then software parameters, then
    // prepare.
    EXPECT_EQ(pcm.fake.requests(), (std::vector<unsigned long>{SNDRV_PCM_IOCTL_HW_PARAMS, SNDRV_PCM_IOCTL_SW_PARAMS,
                                                               SNDRV_PCM_IOCTL_PREPARE}));
    for (const IoctlCall& call : pcm.fake.calls())
        EXPECT_EQ(call.fd, audio.pcm.fd);

    const auto hw = pcm.fake.calls()[0].as<snd_pcm_hw_params>();
    EXPECT_EQ(hw.flags, 0u);
    EXPECT_EQ(hw.rmask, 0xFFFFFFFFu);
    EXPECT_EQ(hw.cmask, 0u);
    EXPECT_EQ(hw.info, 0xFFFFFFFFu);
    // One bit in each mask: access 3 (interleaved read/write), format 10 (S32_LE), subformat 0.
    const uint32_t mask_words[3][8] = {{0x8}, {0x400}, {0x1}};
    for (int m = 0; m < 3; m++)
        for (int w = 0; w < 8; w++)
            EXPECT_EQ(hw.masks[m].bits[w], mask_words[m][w]) << "mask " << m << " word " << w;
    struct Interval {
        const char* name;
        unsigned min, max, integer;
    };
    // Listed in the order of hw.intervals, so index 3 is the rate. Fixed values have min equal to
    // max and the integer flag; the rest are left fully open for the kernel to derive. 64 frame
    // bits are 2 channels of 32, and 4 periods of 512 make a buffer of 2048 frames.
    const Interval intervals[12] = {
        {"sample bits", 32, 32, 1},
        {"frame bits", 64, 64, 1},
        {"channels", 2, 2, 1},
        {"rate", 48000, 48000, 1},
        {"period time", 0, 0xFFFFFFFF, 0},
        {"period size", 512, 512, 1},
        {"period bytes", 0, 0xFFFFFFFF, 0},
        {"periods", 4, 4, 1},
        {"buffer time", 0, 0xFFFFFFFF, 0},
        {"buffer size", 0, 0xFFFFFFFF, 0},
        {"buffer bytes", 0, 0xFFFFFFFF, 0},
        {"tick time", 0, 0xFFFFFFFF, 0},
    };
    for (int i = 0; i < 12; i++) {
        SCOPED_TRACE(intervals[i].name);
        EXPECT_EQ(hw.intervals[i].min, intervals[i].min);
        EXPECT_EQ(hw.intervals[i].max, intervals[i].max);
        EXPECT_EQ(hw.intervals[i].integer, intervals[i].integer);
        // Both ends of the range count as included, without which a range such as 512 to 512 would
        // hold no value.
        EXPECT_EQ(hw.intervals[i].openmin, 0u);
        EXPECT_EQ(hw.intervals[i].openmax, 0u);
        EXPECT_EQ(hw.intervals[i].empty, 0u);
    }

    // The software parameters: every field zero but these.
    snd_pcm_sw_params sw{};
    sw.period_step = 1;
    sw.avail_min = 512;
    // Two periods must be queued before playback starts. The stop threshold of 2048 is the whole
    // buffer, so the stream stops when nothing is left to play.
    sw.start_threshold = 1024;
    sw.stop_threshold = 2048;
    // This is 2 to the power 62, the buffer size of 2048 doubled 51 times, and so a whole multiple
    // of the buffer.
    sw.boundary = 4611686018427387904u;
    const auto sent = pcm.fake.calls()[1].as<snd_pcm_sw_params>();
    EXPECT_EQ(sent.start_threshold, 1024u);
    EXPECT_EQ(sent.stop_threshold, 2048u);
    EXPECT_EQ(sent.avail_min, 512u);
    // The byte comparison also covers the fields not named above. The three checks before it are
    // there to give a readable message for the likeliest changes.
    EXPECT_EQ(memcmp(&sent, &sw, sizeof sw), 0);
}

// The stream and the card's control device on two fakes in one test: each answers through the
// handle opened or held on it, and records only what was sent to it.
TEST(PcmRequests, TheStreamAndAControlDeviceOnTwoFakesInOneTest)
{
    RecordingPcm pcm;
    FakeControl control({{3, "Line Out Jack", {1}}});
    {
        FdCapture quiet(2);
        ASSERT_TRUE(beep_stream_open(audio, pcm.fake.ops()));
    }
    // Starts at a value the control does not hold, so the 1 below must have come from the lookup.
    int value = -1;
    EXPECT_EQ(ctl_find_by_name(control.device(), "Line Out Jack", value), 3);
    EXPECT_EQ(value, 1);
    EXPECT_EQ(pcm.fake.requests(), (std::vector<unsigned long>{SNDRV_PCM_IOCTL_HW_PARAMS, SNDRV_PCM_IOCTL_SW_PARAMS,
                                                               SNDRV_PCM_IOCTL_PREPARE}));
    // The lookup lists the elements in two requests and then reads the one whose name matched;
    // none of these may appear on the stream's fake.
    EXPECT_EQ(control.fake.requests(), (std::vector<unsigned long>{SNDRV_CTL_IOCTL_ELEM_LIST, SNDRV_CTL_IOCTL_ELEM_LIST,
                                                                   SNDRV_CTL_IOCTL_ELEM_READ}));
    EXPECT_EQ(pcm.fake.opened(), std::vector<std::string>{pcm.snd + "/pcmC2D0p"});
}

// The requests column tells how far the set-up got before it gave up. Refusing sw params leaves 2
// calls, so prepare is not tried after it. Refused sw params and prepare share one message and
// differ in the error text.
TEST(PcmRequests, ARefusedSetUpClosesTheStreamWithOneLine)
{
    struct Case {
        unsigned long refused;
        int error;
        const char* line;
        size_t requests;
    };
    const Case cases[] = {
        {SNDRV_PCM_IOCTL_HW_PARAMS, EINVAL, "audio: hw params refused (Invalid argument), no beeps", 1},
        {SNDRV_PCM_IOCTL_SW_PARAMS, EINVAL, "audio: sw params/prepare refused (Invalid argument), no beeps", 2},
        {SNDRV_PCM_IOCTL_PREPARE, EBUSY, "audio: sw params/prepare refused (Device or resource busy), no beeps", 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.line);
        RecordingPcm pcm;
        pcm.fake.refuse(c.refused, c.error);
        FdCapture log(2);
        EXPECT_FALSE(beep_stream_open(audio, pcm.fake.ops()));
        log.restore();
        EXPECT_EQ(log.text(), std::string("gridlaunch-ui: ") + c.line + "\n");
        // A failed open leaves the handle as if there were no stream, so later requests for beeps
        // do nothing.
        EXPECT_EQ(audio.pcm.fd, -1);
        EXPECT_EQ(pcm.fake.calls().size(), c.requests);
    }
}

// A stream that takes four periods at once and then blocks, as a full buffer does, until the
// stream is dropped: the blocked write then fails as the kernel fails it.
struct BlockingStream {
    // Guards all the fields below, since the writes arrive on the beep thread while the test
    // thread drops the stream and reads the results.
    std::mutex lock;
    std::condition_variable changed;
    int writes = 0;
    bool blocked = false;
    bool dropped = false;
    bool blocked_write_returned = false;
    std::vector<int32_t> first_period;

    // The handlers keep a pointer to this object, so the thread must have ended before it is
    // destroyed.
    void install(FakeDevice& fake)
    {
        fake.on(SNDRV_PCM_IOCTL_WRITEI_FRAMES, [this](void* arg) {
            auto* x = static_cast<snd_xferi*>(arg);
            std::unique_lock<std::mutex> hold(lock);
            // Copied at once, as the buffer belongs to the writer. 512 frames of two channels are
            // 1024 samples.
            if (++writes == 1)
                first_period.assign(static_cast<const int32_t*>(x->buf), static_cast<const int32_t*>(x->buf) + 1024);
            if (writes <= 4)
                return 0;
            blocked = true;
            changed.notify_all();
            // Waiting releases the lock, which lets the drop handler take it. The condition is
            // tested first, so a drop that came earlier is not missed.
            changed.wait(hold, [this] { return dropped; });
            // Slow to come back, as a write on a busy machine can be: the close must wait for it.
            hold.unlock();
            usleep(10 * 1000);
            hold.lock();
            // Set after the delay, so a close that did not wait for the thread would find it still
            // false.
            blocked_write_returned = true;
            // Set last, so that the sleep and the locking before it cannot overwrite the error the
            // writer sees.
            errno = EBADFD;
            return -1;
        });
        fake.on(SNDRV_PCM_IOCTL_DROP, [this](void*) {
            std::lock_guard<std::mutex> hold(lock);
            dropped = true;
            changed.notify_all();
            return 0;
        });
    }
    bool wait_until_blocked()
    {
        std::unique_lock<std::mutex> hold(lock);
        // The time limit turns a thread that never fills the buffer into a failed test instead of
        // a hang.
        return changed.wait_for(hold, std::chrono::seconds(10), [this] { return blocked; });
    }
};

TEST(PcmRequests, TheThreadWritesWholePeriodsAndCloseWaitsForItAfterTheDrop)
{
    RecordingPcm pcm;
    // Needed because request_beep may ask for the status; whether it does depends on an earlier
    // beep in the same run.
    pcm.fake.answer(SNDRV_PCM_IOCTL_STATUS, {});
    BlockingStream stream;
    stream.install(pcm.fake);
    options.beep = 100;
    {
        FdCapture quiet(2);
        ASSERT_TRUE(beep_stream_open(audio, pcm.fake.ops()));
        // Requested before the thread starts, so the tone begins with frame 0 of the first period
        // written.
        request_beep(audio, 1, 127);
    }
    ASSERT_TRUE(beep_thread_start(audio));
    ASSERT_TRUE(stream.wait_until_blocked());

    FdCapture log(2);
    // The drop makes the blocked fifth write fail. As stop is already set by then, the thread
    // leaves without logging or counting an error, and the 2048 frames are the four accepted
    // periods.
    audio_close(audio);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: audio: closing after 2048 frames, 0 write errors\n")
        << "the write the drop ended says nothing";
    EXPECT_EQ(audio.thread_running.load(), 0) << "the thread was done with the descriptor before it was closed";
    EXPECT_EQ(audio.pcm.fd, -1);
    {
        std::lock_guard<std::mutex> hold(stream.lock);
        EXPECT_TRUE(stream.blocked_write_returned);
        EXPECT_EQ(stream.writes, 5);
    }
    // After the set-up (and the status query of the run's first beep): five writes, the drop.
    std::vector<unsigned long> r = pcm.fake.requests();
    // Removed because the query is there when this test runs alone and absent after an earlier
    // beep.
    std::erase(r, SNDRV_PCM_IOCTL_STATUS);
    EXPECT_EQ(r,
              (std::vector<unsigned long>{SNDRV_PCM_IOCTL_HW_PARAMS, SNDRV_PCM_IOCTL_SW_PARAMS, SNDRV_PCM_IOCTL_PREPARE,
                                          SNDRV_PCM_IOCTL_WRITEI_FRAMES, SNDRV_PCM_IOCTL_WRITEI_FRAMES,
                                          SNDRV_PCM_IOCTL_WRITEI_FRAMES, SNDRV_PCM_IOCTL_WRITEI_FRAMES,
                                          SNDRV_PCM_IOCTL_WRITEI_FRAMES, SNDRV_PCM_IOCTL_DROP}));
    for (const IoctlCall& call : pcm.fake.calls_of(SNDRV_PCM_IOCTL_WRITEI_FRAMES)) {
        const auto x = call.as<snd_xferi>();
        EXPECT_EQ(x.frames, 512u);
        EXPECT_EQ(x.result, 0);
    }
    // The first period: the last-second tone, 1320 Hz at full level (the knob at the top, --beep
    // 100), fading in over 240 frames at 48000 Hz; both channels alike.
    ASSERT_EQ(stream.first_period.size(), 1024u);
    // Indexes count samples, not frames: 480 and 481 are the two channels of frame 240, the first
    // at full level. There 1320 Hz is 6.6 cycles in, and sin(216 degrees) x 0.316228 x full scale
    // gives -399161412.
    const std::pair<int, int32_t> fixed[] =
        {{0, 0},           {1, 0}, {2, 486483}, {3, 486483}, {480, -399161412}, {481, -399161412}, {1022, 219970361},
         {1023, 219970361}};
    for (const auto& [at, sample] : fixed)
        EXPECT_EQ(stream.first_period[static_cast<size_t>(at)], sample) << "sample " << at;
}

TEST(PcmRequests, AFailedWriteEndsTheThreadWithOneLineAndCloseReturnsAtOnce)
{
    RecordingPcm pcm;
    pcm.fake.refuse(SNDRV_PCM_IOCTL_WRITEI_FRAMES, EIO);
    {
        FdCapture quiet(2);
        ASSERT_TRUE(beep_stream_open(audio, pcm.fake.ops()));
    }
    FdCapture log(2);
    ASSERT_TRUE(beep_thread_start(audio));
    // Polls for up to 10 s for the thread to end by itself; no close has been called yet.
    for (int i = 0; i < 1000 && audio.thread_running.load() != 0; i++)
        usleep(10 * 1000);
    ASSERT_EQ(audio.thread_running.load(), 0);
    audio_close(audio);
    log.restore();
    EXPECT_EQ(log.text(), "gridlaunch-ui: audio: write failed: Input/output error, stream stopped\n"
                          "gridlaunch-ui: audio: closing after 0 frames, 1 write errors\n");
    // The drop is sent even though the thread has already ended, and the single write shows that
    // the failed one was not tried again.
    EXPECT_EQ(pcm.fake.requests().back(), SNDRV_PCM_IOCTL_DROP);
    EXPECT_EQ(pcm.fake.calls_of(SNDRV_PCM_IOCTL_WRITEI_FRAMES).size(), 1u);
}

// The whole start-up and end on one recording sound device: the I2S card 0 with its control and
// PCM nodes, a codec whose state cannot be read, so it is powered up with the speaker held off.
TEST(AudioStartAndClose, TheSpeakerIsHeldOffAroundThePowerUpAndPutBackAtTheEnd)
{
    SavedOptions saved;
    TempDir dir;
    std::string cards = dir.write("cards", " 0 [I2S            ]: simple-card - I2S\n");
    dir.write("snd/controlC0", "");
    dir.write("snd/pcmC0D0p", "");
    std::string snd = dir.at("snd");
    // A path that does not exist, used for both the sys folder and the codec clock: the state then
    // reads as unknown, and the log shows 44100 Hz in use.
    std::string nothing = dir.at("none");
    options.cards = cards.c_str();
    options.snd = snd.c_str();
    options.sys = nothing.c_str();
    options.codec_clock = nothing.c_str();
    options.timeout = 5;
    options.beep = 100;
    audio.stop = 0;
    audio.frames_written = 0;
    audio.write_errors = 0;
    // Both jacks read 0 and the speaker switch, element 5, starts at 1, which is the value the
    // close has to put back.
    FakeControl device({{2, "Headphones Jack", {0}}, {3, "Line Out Jack", {0}}, {5, "Builtin Speaker Switch", {1}}});
    for (unsigned long r : {SNDRV_PCM_IOCTL_HW_PARAMS, SNDRV_PCM_IOCTL_SW_PARAMS})
        device.fake.answer(r, {});
    device.fake.answer(SNDRV_PCM_IOCTL_PREPARE, {});
    BlockingStream stream;
    stream.install(device.fake);

    FdCapture log(2);
    // Control node and PCM node are opened through the same operations, so one fake records both
    // in sequence.
    audio_start(audio, device.fake.ops());
    // By now four periods have been accepted, so the close below meets a running thread inside a
    // write.
    ASSERT_TRUE(stream.wait_until_blocked());
    audio_close(audio);
    log.restore();
    EXPECT_EQ(log.text(),
              "gridlaunch-ui: audio: codec state unknown, powering it up at 44100 Hz with the speaker held off\n"
              "gridlaunch-ui: audio: speaker off (held while the codec powers up)\n"
              "gridlaunch-ui: audio: " +
                  snd +
                  "/pcmC0D0p, 44100 Hz, beep volume 100\n"
                  "gridlaunch-ui: audio: closing after 2048 frames, 0 write errors\n"
                  "gridlaunch-ui: audio: speaker back on\n");
    // Element 5 is written twice: 0 before the codec is powered up, and its original 1 at the end.
    EXPECT_EQ(device.writes(1), (std::vector<FakeControl::Write>{{5, {0}}, {5, {1}}}));
    EXPECT_EQ(device.fake.calls_of(SNDRV_PCM_IOCTL_HW_PARAMS).at(0).as<snd_pcm_hw_params>().intervals[3].min, 44100u)
        << "the rate interval";
    // Nothing is sent after the drop, so the speaker has already been put back by then.
    EXPECT_EQ(device.fake.requests().back(), SNDRV_PCM_IOCTL_DROP);
    EXPECT_EQ(audio.thread_running.load(), 0);
    EXPECT_EQ(audio.pcm.fd, -1);
    EXPECT_EQ(audio.control.fd, -1);
    // The control node comes first, because the speaker must be off before the stream powers the
    // codec.
    EXPECT_EQ(device.fake.opened(), (std::vector<std::string>{snd + "/controlC0", snd + "/pcmC0D0p"}));
    // Returns the shared handle to its idle values, so that no later test sees a card or a held
    // speaker.
    audio.stop = 0;
    audio.speaker_numid = -1;
    audio.speaker_original = -1;
    audio.speaker_current = -1;
    audio.speaker_held = false;
    audio.card = -1;
}

}  // namespace
