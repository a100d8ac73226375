/*
 * Starts audio for the menu and keeps the built-in speaker in step with the jacks. audio_start
 * opens the control device, notes the speaker switch, picks a rate from the codec's power state
 * and clock, then opens the beep stream and starts its thread. If the codec is not known to be
 * running at a listed rate, the speaker is first switched off and held off; check_headphones ends
 * that hold once its time is up and then follows the jacks. The value the switch was found with
 * stays in AudioState until speaker_restore_and_close writes it back.
 */
#include "audio/codec.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <unistd.h>

#include "audio/beep.h"
#include "audio/control.h"
#include "base/files.h"
#include "base/log.h"
#include "base/options.h"

namespace {

constexpr uint32_t SAMPLE_RATES[] = {44100, 48000, 88200, 96000, 32000, 22050, 24000, 16000};
constexpr double SPEAKER_HOLD_SECONDS = 1.1;

bool begins_with(const char* text, const char* prefix)
{
    return strncmp(text, prefix, strlen(prefix)) == 0;
}

}  // namespace

CodecState codec_state_from_widget(const char* text)
{
    static constexpr char KEY[] = "PM State: ";
    const char* last = nullptr;
    // Searches on from one character behind each match, so last ends up at the final one.
    for (const char* at = strstr(text, KEY); at; at = strstr(at + 1, KEY))
        last = at;
    if (!last)
        return CodecState::unknown;
    // sizeof KEY counts the terminating zero; less 1, it leads to the first character after the
    // key.
    const char* word = last + sizeof KEY - 1;
    if (begins_with(word, "On") || begins_with(word, "Prepare") || begins_with(word, "Standby"))
        return CodecState::powered;
    return CodecState::off;
}

CodecState read_codec_state(int card)
{
    char dir_path[1024];
    if (format_path(dir_path, sizeof dir_path, "%s/class/sound/card%d/device", options.sys, card) < 0)
        return CodecState::unknown;
    DIR* dir = opendir(dir_path);
    if (!dir)
        return CodecState::unknown;
    CodecState state = CodecState::unknown;
    // Ends at the first entry whose widget text gives a state; entries without a PM State line
    // leave it unknown and the search goes on.
    while (state == CodecState::unknown) {
        dirent* entry = readdir(dir);
        if (!entry)
            break;
        if (entry->d_name[0] == '.')
            continue;
        char path[1200];
        if (format_path(path, sizeof path, "%s/%s/dapm_widget", dir_path, entry->d_name) < 0)
            continue;
        static char widget[4096];
        read_small_file(path, widget, sizeof widget);
        state = codec_state_from_widget(widget);
    }
    closedir(dir);
    return state;
}

// A clock of 22579200 gives 22579200 / 512 = 44100. The tolerance there is 44100 x 0.0005, about
// 22 Hz either way. A clock of 0, as strtod returns for text without a number, matches no rate and
// gives 0.
uint32_t rate_from_clock(double clock)
{
    const double fs = clock / 512.0;
    for (uint32_t r : SAMPLE_RATES)
        if (std::fabs(fs - r) <= r * 0.0005)
            return r;
    return 0;
}

void audio_start(AudioState& audio, const DeviceOps& sound)
{
    if (options.timeout <= 0 || options.beep <= 0)
        return;
    int card = find_i2s_card();
    if (card < 0) {
        log_line("audio: I2S card not found, no beeps");
        return;
    }
    audio.card = card;
    if (open_card_control(card, sound, audio.control) < 0) {
        // Named from its parts: a path too long for its buffer is named whole.
        int saved = errno;
        char node[32];
        if (format_control_node(node, sizeof node, card) < 0)
            node[0] = '\0';
        log_line("audio: cannot open %s/%s: %s", options.snd, node, strerror(saved));
    } else {
        int value = -1;
        // If the switch is not found, or the control device did not open, speaker_numid stays -1,
        // and speaker_set and check_headphones return at once. The beeps do not depend on it.
        int numid = ctl_find_by_name(audio.control, "Builtin Speaker Switch", value);
        if (numid >= 0) {
            audio.speaker_numid = numid;
            audio.speaker_original = value;
            audio.speaker_current = value;
        }
    }

    // Read before the stream is opened, because running the stream powers the codec up and would
    // hide the state it was found in.
    CodecState state = read_codec_state(card);
    char clock_text[64];
    read_small_file(options.codec_clock, clock_text, sizeof clock_text);
    uint32_t rate = rate_from_clock(strtod(clock_text, nullptr));
    // Joining needs both a powered codec and a recognised rate; a codec running at an unlisted
    // rate takes the other branch and gets 44100 Hz.
    if (state == CodecState::powered && rate != 0) {
        audio.rate = rate;
        log_line("audio: codec on at %u Hz, joining it", rate);
    } else {
        audio.rate = 44100;
        const char* how = state == CodecState::off       ? "off"
                          : state == CodecState::powered ? "on at an unknown rate"
                                                         : "state unknown";
        log_line("audio: codec %s, powering it up at 44100 Hz with the speaker held off", how);
        // Switched off before beep_stream_open, so the speaker is already silent when the codec
        // powers up.
        if (audio.speaker_numid >= 0) {
            speaker_set(audio, false, "held while the codec powers up");
            audio.speaker_held = true;
        }
    }

    if (!beep_stream_open(audio, sound)) {
        // Without a stream there is no power-up to wait out, so the hold ends and the switch goes
        // back to its found value now.
        audio.speaker_held = false;
        speaker_restore_and_close(audio);
        return;
    }
    if (!beep_thread_start(audio)) {
        // No thread uses the stream here, so it can be closed directly, without the stop and wait
        // of beep_stream_close.
        device_close(audio.pcm);
        audio.speaker_held = false;
        speaker_restore_and_close(audio);
        return;
    }
    // Time for the thread to queue the two periods that start the stream (23 ms at 44100 Hz), and
    // with it the codec's power-up: the speaker hold is timed from there, so its 1.1 s cover the
    // power-up itself, not the thread's start.
    usleep(60 * 1000);
    if (audio.speaker_held)
        audio.speaker_hold_until = now_seconds() + SPEAKER_HOLD_SECONDS;
    check_headphones(audio);
}

void speaker_set(AudioState& audio, bool on, const char* reason)
{
    const int wanted = on ? 1 : 0;
    if (audio.speaker_numid < 0 || wanted == audio.speaker_current)
        return;
    if (ctl_write_switch(audio.control, audio.speaker_numid, wanted) < 0) {
        log_line("audio: cannot switch the speaker: %s", strerror(errno));
        return;
    }
    // Changed only after a write that succeeded, so after a failure the next call with the same
    // wish tries again.
    audio.speaker_current = wanted;
    log_line("audio: speaker %s (%s)", on ? "on" : "off", reason);
}

void check_headphones(AudioState& audio)
{
    if (audio.control.fd < 0 || audio.speaker_numid < 0)
        return;
    // During the hold the jacks are not even read. The first call after it clears the flag and
    // sets the speaker from the jacks.
    if (audio.speaker_held) {
        if (now_seconds() < audio.speaker_hold_until)
            return;
        audio.speaker_held = false;
    }
    // ctl_find_by_name leaves these alone when it fails, so a jack the card does not list counts
    // as unplugged.
    int headphones = 0;
    int line_out = 0;
    (void)ctl_find_by_name(audio.control, "Headphones Jack", headphones);
    (void)ctl_find_by_name(audio.control, "Line Out Jack", line_out);
    if (headphones == 0 && line_out == 0)
        speaker_set(audio, true, "no headphones or line out");
    else
        speaker_set(audio, false, "headphones or line out plugged");
}

void speaker_restore_and_close(AudioState& audio)
{
    // Writes nothing when the switch was never read or already has its found value.
    if (audio.speaker_numid >= 0 && audio.speaker_original >= 0 && audio.speaker_original != audio.speaker_current) {
        if (ctl_write_switch(audio.control, audio.speaker_numid, audio.speaker_original) < 0) {
            log_line("audio: cannot restore the speaker switch: %s", strerror(errno));
        } else {
            audio.speaker_current = audio.speaker_original;
            log_line("audio: speaker back %s", audio.speaker_original != 0 ? "on" : "off");
        }
    }
    device_close(audio.control);
}

void audio_close(AudioState& audio)
{
    log_line("audio: closing after %lu frames, %lu write errors",
             static_cast<unsigned long>(audio.frames_written.load()),
             static_cast<unsigned long>(audio.write_errors.load()));
    speaker_restore_and_close(audio);
    beep_stream_close(audio);
}
