// The countdown beeps: a stereo S32_LE stream on the codec that runs from audio start-up to the
// end of the menu, fed by one detached thread with sine tones when asked and silence otherwise.
#pragma once

#include <cstdint>

struct AudioState;
struct DeviceOps;

inline constexpr int PERIOD_FRAMES = 512;

// Opens "--snd/pcmC<card>D0p" through ops and sets it up at audio.rate (hw params, sw params,
// prepare); logs why when it cannot. On success audio.pcm holds the stream.
[[nodiscard]] bool beep_stream_open(AudioState& audio, const DeviceOps& ops);

// Starts the feeding thread of audio's stream, detached; false when it cannot be created.
[[nodiscard]] bool beep_thread_start(AudioState& audio);

// One period of the tone into samples (PERIOD_FRAMES interleaved stereo frames): frames at
// positions 0 to length - 1 of the tone are synthesised with 5 ms linear fades at both ends and
// phase 0 at position 0, the rest are silence. position moves on by the tone frames made;
// returns whether there were any.
bool synthesize_period(double frequency, double amplitude, int length, int& position, uint32_t rate, int32_t* samples);

// The linear gain of a countdown beep with seconds_left (1 to 5) to go, at --beep volume
// (limited to 100) and the Main Volume knob (0-127, -1 while unknown).
[[nodiscard]] double beep_amplitude(int volume, int seconds_left, int knob);

// Asks for the beep of seconds_left at the Main Volume knob position (0-127, -1 while unknown),
// which the caller tracks; the first request of a run also reports the stream status.
void request_beep(AudioState& audio, int seconds_left, int knob);

// The knob position and the stream's state and counters, as one log line each.
void report_stream_status(AudioState& audio, int knob);

// The kernel's name of a PCM state number, "?" beyond the known ones.
[[nodiscard]] const char* pcm_state_name(int state);

// Stops the feeding thread and the stream at once, and closes the stream as soon as the thread
// has stopped using it (within 0.1 s; a thread still running then leaves it open, logged).
void beep_stream_close(AudioState& audio);
