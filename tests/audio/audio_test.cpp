// The audio subsystem's arithmetic and parsing: card lookup, ramp steps, codec state and rate,
// beep levels, one period of synthesis, the beep request and the stream status line.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <string>
#include <unistd.h>
#include <vector>

#include "audio/beep.h"
#include "audio/codec.h"
#include "audio/control.h"
#include "base/options.h"
#include "capture.h"
#include "tmpdir.h"

namespace {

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
        options.cards = path.c_str();
        EXPECT_EQ(find_i2s_card(), c.card);
    }
    std::string missing = dir.at("missing");
    options.cards = missing.c_str();
    EXPECT_EQ(find_i2s_card(), -1);
    options.cards = saved;
}

std::vector<int64_t> ramp_lefts(int64_t from, int64_t to)
{
    std::vector<int64_t> out;
    for (int i = 1; i <= RAMP_STEPS; i++)
        out.push_back(ramp_step(ValuePair{from, 0, 1}, ValuePair{to, 0, 1}, 1, i).left);
    return out;
}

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
    EXPECT_EQ(negative[5], -1);
    EXPECT_EQ(negative[39], -7);
    // 180 to 0 moves 4.5 a step: 176 (not 175) first, then 171, 167 ...
    std::vector<int64_t> from180 = ramp_lefts(180, 0);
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
    ValuePair mono = ramp_step(from, to, 1, 20);
    EXPECT_EQ(mono.left, 90);
    EXPECT_EQ(mono.right, 175);
    ValuePair none = ramp_step(from, to, 0, 40);
    EXPECT_EQ(none.left, 180);
    EXPECT_EQ(none.right, 175);
}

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
        TempDir dir;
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
        {44100, 44100},       {48000, 48000},       {44121, 44100},       {44122.04, 44100},
        {44122.1, 0},         {44140, 0},           {44077.96, 44100},    {96048, 96000},
        {96049, 0},           {88200, 88200},       {32000, 32000},       {22050, 22050},
        {24000, 24000},       {16000, 16000},       {16008, 16000},       {16009, 0},
        {8000, 0},            {192000, 0},          {0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.fs);
        EXPECT_EQ(rate_from_clock(c.fs * 512), c.rate);
    }
}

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
        EXPECT_NEAR(beep_amplitude(c.volume, c.seconds_left, c.knob), c.amplitude, 0.0000015);
    }
}

// The sample the stream must carry at tone position p, as the formula gives it.
int32_t expected_sample(double frequency, double amplitude, int length, int p, double rate)
{
    const int ramp = static_cast<int>(rate) / 200;
    double e = 1.0;
    if (p < ramp)
        e = static_cast<double>(p) / ramp;
    if (length - p < ramp)
        e = static_cast<double>(length - p) / ramp;
    return static_cast<int32_t>(amplitude * e * std::sin(2.0 * M_PI * frequency * p / rate) * 2147483647.0);
}

struct Periods {
    std::vector<int32_t> left;
    std::vector<bool> made;
    int position;
};

Periods run_periods(int count, double frequency, double amplitude, int length, int position, uint32_t rate)
{
    Periods out{{}, {}, position};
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

TEST(BeepSynthesis, An880HzToneSpansSevenPeriodsWithFadedEnds)
{
    Periods got = run_periods(8, 880, 0.5, 3528, 0, 44100);
    EXPECT_EQ(got.made, (std::vector<bool>{true, true, true, true, true, true, true, false}));
    EXPECT_EQ(got.position, 3528);
    // Fixed points: phase 0 at the start, the fade-in up to frame 220, the fade-out over the last
    // 220 frames, then silence from frame 3528 on (the 7th period holds 456 tone frames).
    const std::pair<int, int32_t> fixed[] = {{0, 0},           {1, 610327},        {110, 505144470},
                                             {219, 778853452}, {220, 684310915},   {221, 575468801},
                                             {1000, -301840759}, {3307, -67268125}, {3308, 67268125},
                                             {3400, -514913195}, {3527, 3340017},   {3528, 0}};
    for (const auto& [frame, sample] : fixed)
        EXPECT_EQ(got.left[frame], sample) << "frame " << frame;
    for (int p = 0; p < 3528; p++)
        ASSERT_EQ(got.left[p], expected_sample(880, 0.5, 3528, p, 44100)) << "frame " << p;
    for (size_t p = 3528; p < got.left.size(); p++)
        ASSERT_EQ(got.left[p], 0) << "frame " << p;
}

TEST(BeepSynthesis, ShortToneFadesOutBeforeItsFadeInEnds)
{
    // 300 frames at 44100 Hz: frames 81 to 219 are in both fades, and the fade-out wins.
    Periods got = run_periods(1, 1000, 1.0, 300, 0, 44100);
    for (int p : {80, 81, 100, 150, 219, 250, 299})
        EXPECT_EQ(got.left[p], expected_sample(1000, 1.0, 300, p, 44100)) << "frame " << p;
    EXPECT_EQ(got.left[100], static_cast<int32_t>(200.0 / 220 * std::sin(2.0 * M_PI * 1000 * 100 / 44100) *
                                                  2147483647.0));
    EXPECT_EQ(got.left[300], 0);
    EXPECT_EQ(got.position, 300);
}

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
    EXPECT_EQ(samples[0], 0);
    EXPECT_EQ(samples[2 * 1], static_cast<int32_t>(0.25 * (1.0 / 220) * std::sin(2.0 * M_PI * 1320 / 44100) *
                                                   2147483647.0));
    for (int p = 0; p < PERIOD_FRAMES; p++)
        ASSERT_EQ(samples[2 * p], expected_sample(1320, 0.25, 7056, p, 44100)) << "frame " << p;
}

TEST(BeepSynthesis, At48000HzTheFadesAre240Frames)
{
    Periods got = run_periods(1, 880, 1.0, 3840, 0, 48000);
    EXPECT_EQ(got.left[120], static_cast<int32_t>(0.5 * std::sin(2.0 * M_PI * 880 * 120 / 48000) * 2147483647.0));
    EXPECT_EQ(got.left[240], static_cast<int32_t>(std::sin(2.0 * M_PI * 880 * 240 / 48000) * 2147483647.0));
}

TEST(BeepStream, StateNamesByTheKernelsNumbers)
{
    const char* names[] = {"OPEN",   "SETUP",     "PREPARED",     "RUNNING", "XRUN",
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
    const int saved_beep = options.beep;
    options.beep = 100;
    audio.pcm_fd = open("/dev/null", O_WRONLY | O_CLOEXEC);
    ASSERT_GE(audio.pcm_fd, 0);
    audio.rate = 44100;
    audio.frames_written = 2048;
    audio.write_errors = 0;
    FdCapture log(2);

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
        request_beep(c.seconds_left, c.knob);
        EXPECT_EQ(audio.tone_frequency, c.frequency);
        EXPECT_EQ(audio.tone_length, c.length);
        EXPECT_NEAR(audio.tone_amplitude, c.amplitude, 0.0000015);
        EXPECT_EQ(audio.tone_position, 0);
    }
    log.restore();
    // The refusal's text is this machine's: a kernel says ENOTTY, an emulator may say ENOSYS.
    char status[152];
    ASSERT_LT(ioctl(audio.pcm_fd, 0x80984120, status), 0);
    EXPECT_EQ(log.text(), std::string("gridlaunch-ui: audio: Main Volume knob -1/127\n"
                                      "gridlaunch-ui: audio: 2048 frames written, 0 write errors, status unavailable (") +
                              strerror(errno) + ")\n");

    FdCapture closing(2);
    audio_close();
    closing.restore();
    EXPECT_EQ(closing.text(), "gridlaunch-ui: audio: closing after 2048 frames, 0 write errors\n");
    EXPECT_EQ(audio.pcm_fd, -1);
    EXPECT_NE(audio.stop.load(), 0);

    // Without a stream a request changes nothing.
    audio.tone_position = -1;
    request_beep(5, 127);
    EXPECT_EQ(audio.tone_position, -1);
    audio.stop = 0;
    options.beep = saved_beep;
}

}  // namespace
