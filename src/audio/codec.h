// The I2S codec at menu start: whether it already runs and at which rate, joining it or powering
// it up with the built-in speaker held off, the speaker following the headphone and line-out
// jacks, the speaker switch put back at the end, and the end of audio.
#pragma once

#include <cstdint>

#include "audio/audio_state.h"

enum class CodecState { unknown, powered, off };

// The codec state a dapm_widget text gives: the word after its last "PM State: " (On, Prepare
// or Standby: powered; anything else: off); unknown when the text has no such line.
[[nodiscard]] CodecState codec_state_from_widget(const char* text);

// The codec state from the widget files under "--sys/class/sound/card<card>/device".
[[nodiscard]] CodecState read_codec_state(int card);

// The sample rate of a codec clock (512 x fs): the first of 44100, 48000, 88200, 96000, 32000,
// 22050, 24000, 16000 within 0.05 % of clock / 512, else 0.
[[nodiscard]] uint32_t rate_from_clock(double clock);

// The whole audio start-up of menu mode into audio: card, control device, speaker, codec state
// and rate, beep stream and thread, the speaker hold and the first jack check. Does nothing
// unless both --timeout and --beep are above 0.
// The card's control device and its beep stream are opened through sound.
void audio_start(AudioState& audio, const DeviceOps& sound);

// Writes the speaker switch when on differs from its current value, and logs the change with
// reason.
void speaker_set(AudioState& audio, bool on, const char* reason);

// Speaker off while headphones or a line-out cable are plugged in, on otherwise; nothing while
// the power-up hold lasts. The menu loop calls it every 0.3 s.
void check_headphones(AudioState& audio);

// Puts the speaker switch back as it was found, then closes the control device.
void speaker_restore_and_close(AudioState& audio);

// Ends audio: logs the counters, puts the speaker back, stops the beep thread and the stream.
void audio_close(AudioState& audio);
