// Audio as the boot script meets it without a sound device: the volume modes' answers and exit
// statuses, and the menu's audio start-up deciding from the card list, the control and PCM
// nodes, the DAPM widgets and the codec clock, then switching itself off with one line.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "device_rig.h"
#include "process.h"
#include "tmpdir.h"

namespace {

const std::string P = "gridlaunch-ui: ";

std::vector<std::string> with(std::vector<std::string> args, const std::vector<std::string>& extra)
{
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

// Only the lines of the audio and volume subsystems, in order.
std::string audio_lines(const std::string& log)
{
    std::string out;
    size_t at = 0;
    while (at < log.size()) {
        size_t end = log.find('\n', at);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(at, end - at);
        if (line.rfind(P + "audio: ", 0) == 0 || line.rfind(P + "volume: ", 0) == 0)
            out += line + "\n";
        at = end + 1;
    }
    return out;
}

TEST(VolumeModes, AnswersWithoutACodec)
{
    struct Case {
        const char* mode;
        const char* cards;       // nullptr: no card list
        const char* state_file;  // nullptr: none
        int status;
        std::string err;
        const char* state_after;  // nullptr: none
    };
    const Case cases[] = {
        {"--volume-down", nullptr, "3 180 175\n", 0, P + "volume: already lowered\n", "3 180 175\n"},
        {"--volume-down", nullptr, "", 0, P + "volume: already lowered\n", ""},
        {"--volume-down", nullptr, nullptr, 1, P + "volume: 'Playback Volume' not found, not lowered\n", nullptr},
        {"--volume-down", " 0 [I2S            ]: simple-card\n", nullptr, 1,
         P + "volume: 'Playback Volume' not found, not lowered\n", nullptr},
        {"--volume-restore", nullptr, nullptr, 0, "", nullptr},
        {"--volume-restore", nullptr, "3 180 175\n", 1, P + "volume: cannot restore\n", "3 180 175\n"},
        {"--volume-restore", " 0 [I2S            ]: simple-card\n", "3 180\n", 1, P + "volume: cannot restore\n",
         "3 180\n"},
    };
    for (const Case& c : cases) {
        TempDir dir;
        dir.mkdir("state");
        dir.mkdir("snd");
        if (c.cards)
            dir.write("cards", c.cards);
        if (c.state_file)
            dir.write("state/volume", c.state_file);
        SCOPED_TRACE(::testing::Message() << c.mode << ", cards " << (c.cards ? c.cards : "none") << ", state "
                                          << (c.state_file ? c.state_file : "none"));
        ProcessResult r = run_gridlaunch(
            {c.mode, "--cards", dir.at("cards"), "--snd", dir.at("snd"), "--state", dir.at("state")});
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, c.status);
        EXPECT_EQ(r.out, "");
        EXPECT_EQ(r.err, c.err);
        if (c.state_after)
            EXPECT_EQ(read_file(dir.at("state/volume")), c.state_after);
        else
            EXPECT_FALSE(file_exists(dir.at("state/volume")));
    }
}

struct StartCase {
    const char* what;
    const char* cards;
    std::vector<std::string> snd_files;                          // regular files under snd/
    std::vector<std::pair<std::string, std::string>> sys_files;  // under sys/
    const char* clock;                                           // nullptr: no clock file
    std::vector<std::string> audio;                              // the audio lines, "$S" = snd
};

TEST(AudioStartUp, DecidesFromTheCardTheCodecAndTheClockThenSwitchesOffOnce)
{
    const char* I2S0 = " 0 [I2S            ]: simple-card - I2S\n";
    const char* I2S2 = " 1 [Surface        ]: USB-Audio - MPC Control Surface\n 2 [I2S            ]: x\n";
    const std::string ON = "class/sound/card2/device/codec/dapm_widget";
    const StartCase cases[] = {
        {"no card list", nullptr, {}, {}, nullptr, {"audio: I2S card not found, no beeps"}},
        {"no I2S card",
         " 0 [I2S2           ]: x\n 1 [i2s            ]: y\n",
         {},
         {},
         nullptr,
         {"audio: I2S card not found, no beeps"}},
        {"no device nodes",
         I2S0,
         {},
         {},
         nullptr,
         {"audio: cannot open $S/controlC0: No such file or directory",
          "audio: codec state unknown, powering it up at 44100 Hz with the speaker held off",
          "audio: cannot open $S/pcmC0D0p: No such file or directory, no beeps"}},
        {"a running codec at 512 x 48000, nodes that are no devices",
         I2S2,
         {"controlC2", "pcmC2D0p"},
         {{ON, "HPL: On\nPM State: Off\nPM State: On\n"}},
         "24576000\n",
         {"audio: codec on at 48000 Hz, joining it",
          "audio: hw params refused (Inappropriate ioctl for device), no beeps"}},
        {"a codec in standby at 512 x 96048",
         I2S2,
         {"pcmC2D0p"},
         {{ON, "PM State: Standby\n"}},
         "49176576",
         {"audio: cannot open $S/controlC2: No such file or directory", "audio: codec on at 96000 Hz, joining it",
          "audio: hw params refused (Inappropriate ioctl for device), no beeps"}},
        {"a running codec 40 Hz off 44100",
         I2S2,
         {"controlC2", "pcmC2D0p"},
         {{ON, "PM State: On\n"}},
         "22599680\n",
         {"audio: codec on at an unknown rate, powering it up at 44100 Hz with the speaker held off",
          "audio: hw params refused (Inappropriate ioctl for device), no beeps"}},
        {"a running codec without a clock file",
         I2S2,
         {"controlC2", "pcmC2D0p"},
         {{ON, "PM State: Prepare\n"}},
         nullptr,
         {"audio: codec on at an unknown rate, powering it up at 44100 Hz with the speaker held off",
          "audio: hw params refused (Inappropriate ioctl for device), no beeps"}},
        {"a codec that is off",
         I2S2,
         {"controlC2", "pcmC2D0p"},
         {{ON, "PM State: Off\n"}},
         "22579200",
         {"audio: codec off, powering it up at 44100 Hz with the speaker held off",
          "audio: hw params refused (Inappropriate ioctl for device), no beeps"}},
    };
    for (const StartCase& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        dir.write("storage/mods/alpha/autorun.sh", "s");
        std::vector<std::string> args = offline_device_options(dir.path());
        std::string snd = dir.mkdir("snd");
        for (const std::string& f : c.snd_files)
            dir.write("snd/" + f, "");
        for (const auto& [path, text] : c.sys_files)
            dir.write("sys/" + path, text);
        if (c.cards)
            dir.write("cards", c.cards);
        if (c.clock)
            dir.write("clk_rate", c.clock);
        args = with(args, {"--autorun", dir.at("storage"), "--timeout", "1", "--cards", dir.at("cards"), "--snd", snd,
                           "--sys", dir.at("sys"), "--codec-clock", dir.at("clk_rate"), "--state", dir.mkdir("state")});
        ProcessResult r = run_gridlaunch(args);
        EXPECT_FALSE(r.timed_out);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "stock\n");
        std::string wanted;
        for (std::string line : c.audio) {
            if (size_t at = line.find("$S"); at != std::string::npos)
                line.replace(at, 2, snd);
            wanted += P + line + "\n";
        }
        EXPECT_EQ(audio_lines(r.err), wanted) << r.err;
        EXPECT_TRUE(logged_in_order(r.err, {"surface", "audio: ", "timeout"})) << r.err;
    }
}

TEST(AudioStartUp, ASavedVolumeIsTriedOnceWhateverAudioStartGave)
{
    for (const char* beep : {"100", "0"}) {
        SCOPED_TRACE(std::string("--beep ") + beep);
        TempDir dir;
        dir.write("storage/mods/alpha/autorun.sh", "s");
        dir.write("state/volume", "3 180 175\n");
        dir.write("cards", " 0 [I2S            ]: simple-card - I2S\n");
        std::vector<std::string> args = with(offline_device_options(dir.path()),
                                             {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", beep,
                                              "--cards", dir.at("cards"), "--state", dir.at("state")});
        ProcessResult r = run_gridlaunch(args);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(count_lines_with(r.err, "volume: cannot restore"), 1) << r.err;
        EXPECT_TRUE(logged_in_order(r.err, {"volume: cannot restore", "timeout"})) << r.err;
        EXPECT_EQ(read_file(dir.at("state/volume")), "3 180 175\n") << "a failed restore keeps the saved values";
    }
}

TEST(AudioStartUp, ANodePathTooLongForItsBufferIsNamedWholeNeverCut)
{
    TempDir dir;
    dir.write("storage/mods/alpha/autorun.sh", "s");
    dir.write("cards", " 0 [I2S            ]: simple-card - I2S\n");
    const std::string snd = dir.path() + "/" + std::string(560 - dir.path().size() - 1, 'd');
    ASSERT_EQ(snd.size(), 560u);
    ProcessResult r = run_gridlaunch(
        with(offline_device_options(dir.path()),
             {"--autorun", dir.at("storage"), "--timeout", "1", "--cards", dir.at("cards"), "--snd", snd}));
    EXPECT_FALSE(r.timed_out);
    EXPECT_EQ(r.status, 0);
    EXPECT_EQ(r.out, "stock\n");
    EXPECT_EQ(audio_lines(r.err),
              P + "audio: cannot open " + snd + "/controlC0: File name too long\n" + P +
                  "audio: codec state unknown, powering it up at 44100 Hz with the speaker held off\n" + P +
                  "audio: cannot open " + snd + "/pcmC0D0p: File name too long, no beeps\n")
        << r.err;
}

// A card list with an I2S card whose nodes are missing: any audio start-up would say so.
TEST(AudioStartUp, NoCountdownOrNoBeepVolumeMeansNoAudioAtAll)
{
    {
        TempDir dir;
        dir.write("storage/mods/alpha/autorun.sh", "s");
        dir.write("cards", " 0 [I2S            ]: simple-card - I2S\n");
        ProcessResult r = run_gridlaunch(
            with(offline_device_options(dir.path()),
                 {"--autorun", dir.at("storage"), "--timeout", "1", "--beep", "0", "--cards", dir.at("cards")}));
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "stock\n");
        EXPECT_EQ(audio_lines(r.err), "") << r.err;
    }
    for (const char* timeout : {"0", "-3", "x"}) {
        SCOPED_TRACE(std::string("--timeout ") + timeout);
        DeviceRig rig(RigParts{true, false, false});
        rig.dir.write("cards", " 0 [I2S            ]: simple-card - I2S\n 1 [Surface        ]: MPC Control Surface\n");
        rig.start({"--timeout", timeout, "--beep", "100", "--last", "alpha"});
        rig.push();
        ProcessResult r = rig.finish(20);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, "alpha\n");
        EXPECT_EQ(audio_lines(r.err), "") << r.err;
    }
}

}  // namespace
