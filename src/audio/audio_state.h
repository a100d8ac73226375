// The audio handle: the codec's card and control device, the speaker switch, and the beep stream
// with the tone its thread plays. The menu mode owns it, with a lifetime beyond the thread's, and
// hands it to the loop that asks for beeps.
#pragma once

#include <atomic>
#include <cstdint>
#include <pthread.h>

#include "base/device.h"

struct AudioState {
    int card = -1;
    Device control;  // the card's control device
    int speaker_numid = -1;
    int speaker_original = -1;
    int speaker_current = -1;
    bool speaker_held = false;
    double speaker_hold_until = 0;
    uint32_t rate = 44100;

    // The beep stream. The tone fields are shared with the beep thread under lock; stop and the
    // counters are atomics, written by one side and read by the other without the lock.
    Device pcm;
    pthread_mutex_t lock = PTHREAD_MUTEX_INITIALIZER;
    double tone_frequency = 0;
    double tone_amplitude = 0;
    int tone_length = 0;
    int tone_position = -1;
    std::atomic<int> stop{0};
    std::atomic<uint64_t> frames_written{0};
    std::atomic<uint64_t> write_errors{0};
    std::atomic<int> last_error{0};
    // 1 from the start of the beep thread until it has made its last request on the stream.
    std::atomic<int> thread_running{0};
    // The first beep request of a run also reports the stream's status.
    bool status_reported = false;
};
