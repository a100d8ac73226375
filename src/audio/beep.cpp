/*
 * Plays short sine beeps on an ALSA PCM device through raw ioctls, with no sound library in
 * between. beep_stream_open configures the stream and beep_thread_start launches one detached
 * thread, which loops: synthesise a period under the lock, then write it with a blocking request
 * that paces the loop. request_beep runs outside that thread and restarts the tone by rewriting
 * the shared tone fields. beep_stream_close sets stop, drops the stream to end a blocked write,
 * and waits on a futex for thread_running to reach 0 before it closes the descriptor.
 */
#include "audio/beep.h"

#include <atomic>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <ctime>
#include <fcntl.h>
#include <linux/futex.h>
#include <pthread.h>
#include <sys/ioctl.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <sound/asound.h>

#include "audio/audio_state.h"
#include "base/device.h"
#include "base/files.h"
#include "base/log.h"
#include "base/options.h"

// An ioctl number that passes a record has the record's size built in, so a header with another
// layout stops the build here instead of failing at run time. In 0x40184150, for instance, the
// 0x18 is 24, the size of snd_xferi.
static_assert(sizeof(snd_pcm_hw_params) == 608);
static_assert(sizeof(snd_pcm_sw_params) == 136);
static_assert(sizeof(snd_pcm_status) == 152);
static_assert(sizeof(snd_xferi) == 24);
static_assert(SNDRV_PCM_IOCTL_HW_PARAMS == 0xC2604111);
static_assert(SNDRV_PCM_IOCTL_SW_PARAMS == 0xC0884113);
static_assert(SNDRV_PCM_IOCTL_PREPARE == 0x4140);
static_assert(SNDRV_PCM_IOCTL_DROP == 0x4143);
static_assert(SNDRV_PCM_IOCTL_STATUS == 0x80984120);
static_assert(SNDRV_PCM_IOCTL_WRITEI_FRAMES == 0x40184150);

namespace {

// The buffer holds 4 x 512 = 2048 frames, about 46 ms at 44100 Hz.
constexpr int PERIODS = 4;
// 2^31 - 1, the largest int32_t: with amplitude and fade at most 1, the product still fits a
// sample.
constexpr double FULL_SCALE = 2147483647.0;
// How long audio_close waits for the thread after the DROP, which ends a blocked write at once.
constexpr long THREAD_END_WAIT_NS = 100 * 1000 * 1000;

// The period and its transfer record are static: the thread allocates nothing.
int32_t period_samples[PERIOD_FRAMES * 2];
snd_xferi transfer;
// What the thread is started with: the audio record it feeds, and its own copy of the stream's
// handle (close may let go of audio.pcm while a thread that does not stop still holds it).
struct ThreadStart {
    AudioState* audio;
    Device pcm;
};
// Static because the detached thread reads it after beep_thread_start may have returned.
ThreadStart thread_start;

// The record keeps masks and intervals in two arrays, each counted from its own first parameter,
// hence the subtraction here and in hw_interval.
snd_mask* hw_mask(snd_pcm_hw_params& p, int n)
{
    return &p.masks[n - SNDRV_PCM_HW_PARAM_FIRST_MASK];
}

snd_interval* hw_interval(snd_pcm_hw_params& p, int n)
{
    return &p.intervals[n - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL];
}

// Leaves one choice in a mask parameter: bit / 32 picks the word, bit % 32 the bit in it. S32_LE
// is format 10, so word 0 becomes 0x400.
void only_bit(snd_pcm_hw_params& p, int n, unsigned bit)
{
    snd_mask* m = hw_mask(p, n);
    memset(m, 0, sizeof *m);
    m->bits[bit >> 5] = 1u << (bit & 31);
}

// Pins an interval parameter: with min equal to max the kernel has nothing left to choose.
void only_value(snd_pcm_hw_params& p, int n, unsigned value)
{
    snd_interval* i = hw_interval(p, n);
    i->min = value;
    i->max = value;
    i->integer = 1;
}

// Opens every interval to its full range first, since a zeroed one would admit only 0, then pins
// those that define the stream. The others are left for the kernel to derive, such as the buffer
// size from 4 periods of 512 frames.
int set_hw_params(const Device& pcm, uint32_t rate)
{
    static snd_pcm_hw_params p;
    memset(&p, 0, sizeof p);
    for (int n = SNDRV_PCM_HW_PARAM_FIRST_INTERVAL; n <= SNDRV_PCM_HW_PARAM_LAST_INTERVAL; n++) {
        hw_interval(p, n)->min = 0;
        hw_interval(p, n)->max = 0xFFFFFFFFu;
    }
    // Marks all parameters as requested, so the kernel refines each of them.
    p.rmask = 0xFFFFFFFFu;
    p.cmask = 0;
    p.info = 0xFFFFFFFFu;
    p.flags = 0;
    only_bit(p, SNDRV_PCM_HW_PARAM_ACCESS, SNDRV_PCM_ACCESS_RW_INTERLEAVED);
    only_bit(p, SNDRV_PCM_HW_PARAM_FORMAT, static_cast<unsigned>(SNDRV_PCM_FORMAT_S32_LE));
    only_bit(p, SNDRV_PCM_HW_PARAM_SUBFORMAT, static_cast<unsigned>(SNDRV_PCM_SUBFORMAT_STD));
    only_value(p, SNDRV_PCM_HW_PARAM_SAMPLE_BITS, 32);
    // Has to agree with the lines around it: 2 channels of 32 bits make a 64-bit frame.
    only_value(p, SNDRV_PCM_HW_PARAM_FRAME_BITS, 64);
    only_value(p, SNDRV_PCM_HW_PARAM_CHANNELS, 2);
    only_value(p, SNDRV_PCM_HW_PARAM_RATE, rate);
    only_value(p, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, PERIOD_FRAMES);
    only_value(p, SNDRV_PCM_HW_PARAM_PERIODS, PERIODS);
    return device_ioctl(pcm, SNDRV_PCM_IOCTL_HW_PARAMS, &p);
}

int set_sw_params(const Device& pcm)
{
    snd_pcm_sw_params p;
    memset(&p, 0, sizeof p);
    p.period_step = 1;
    p.avail_min = PERIOD_FRAMES;
    p.start_threshold = 2 * PERIOD_FRAMES;  // the stream starts once two periods are queued
    // The stream stops as an underrun once all 2048 frames of the buffer are free; the next write
    // then fails with EPIPE and write_period prepares the stream again.
    p.stop_threshold = PERIODS * PERIOD_FRAMES;
    p.boundary = 4611686018427387904UL;  // the buffer size doubled up to 2^62
    return device_ioctl(pcm, SNDRV_PCM_IOCTL_SW_PARAMS, &p);
}

// Writes the period until it went out, the stream failed for good, or stop was set. Underruns and
// suspends prepare the stream again; interrupted or would-block writes are tried again.
bool write_period(AudioState& audio, const Device& pcm)
{
    for (;;) {
        transfer.result = 0;
        transfer.buf = period_samples;
        transfer.frames = PERIOD_FRAMES;
        if (device_ioctl(pcm, SNDRV_PCM_IOCTL_WRITEI_FRAMES, &transfer) == 0)
            return true;
        // Kept at once, because the calls below can change errno.
        int error = errno;
        // Relaxed order is enough for the counters and the last error: they only feed log lines
        // and guard no other data.
        audio.write_errors.fetch_add(1, std::memory_order_relaxed);
        audio.last_error.store(error, std::memory_order_relaxed);
        if (error == EPIPE || error == ESTRPIPE) {
            (void)device_ioctl(pcm, SNDRV_PCM_IOCTL_PREPARE, nullptr);
        } else if (error != EINTR && error != EAGAIN) {
            // audio_close drops the stream under a blocked write: that ends the thread quietly.
            if (!audio.stop.load())
                log_line("audio: write failed: %s, stream stopped", strerror(error));
            audio.stop.store(1);
            return false;
        }
        // Without this check, retries after an underrun or an interrupted call could go on after
        // beep_stream_close has set stop.
        if (audio.stop.load())
            return false;
    }
}

// The C library has no futex function, hence the raw system call. The kernel works on a plain int
// at the address, so the atomic must have the size of one.
int futex(std::atomic<int>& word, int operation, int value, const timespec* timeout)
{
    static_assert(sizeof(std::atomic<int>) == sizeof(int));
    return static_cast<int>(syscall(SYS_futex, reinterpret_cast<int*>(&word), operation, value, timeout, nullptr, 0));
}

// Keeps the stream supplied until stop is set or a write fails for good. Between beeps it writes
// periods of silence, so the stream does not run dry and a new tone needs no restart.
void feed_stream(AudioState& audio, const Device& pcm)
{
    while (!audio.stop.load()) {
        // Held for the whole synthesis, so a period never mixes the fields of two requests. It is
        // released before the write, which can block for about a period (12 ms at 44100 Hz) and
        // would keep request_beep waiting.
        pthread_mutex_lock(&audio.lock);
        int position = audio.tone_position;
        if (synthesize_period(audio.tone_frequency, audio.tone_amplitude, audio.tone_length, position, audio.rate,
                              period_samples))
            audio.tone_position = position;
        pthread_mutex_unlock(&audio.lock);
        // stop may have been set during the synthesis; this saves one more write to a stream that
        // is being closed.
        if (audio.stop.load())
            break;
        if (!write_period(audio, pcm))
            break;
        if (!audio.stop.load())
            audio.frames_written.fetch_add(PERIOD_FRAMES, std::memory_order_relaxed);
    }
}

// The last two steps must stay in this order: a wake sent before thread_running is 0 would let
// wait_for_thread_end read 1 again and go back to sleep with no further wake to come.
void* beep_thread(void* arg)
{
    const auto* start = static_cast<const ThreadStart*>(arg);
    AudioState& audio = *start->audio;
    feed_stream(audio, start->pcm);
    // The last use of the descriptor is behind this store: audio_close may close it now.
    audio.thread_running.store(0, std::memory_order_release);
    (void)futex(audio.thread_running, FUTEX_WAKE_PRIVATE, 1, nullptr);
    return nullptr;
}

// Waits until the thread has ended, at most THREAD_END_WAIT_NS; whether it has.
bool wait_for_thread_end(AudioState& audio)
{
    timespec deadline;
    // The monotonic clock keeps a change of the wall clock from stretching or cutting the wait.
    clock_gettime(CLOCK_MONOTONIC, &deadline);
    deadline.tv_nsec += THREAD_END_WAIT_NS;
    // Carries full seconds over: 950,000,000 + 100,000,000 ns becomes 1 s and 50,000,000 ns.
    deadline.tv_sec += deadline.tv_nsec / 1000000000;
    deadline.tv_nsec %= 1000000000;
    // The futex call can return early, for instance on a signal, so each round checks the word
    // again and works out the time that is left.
    while (audio.thread_running.load(std::memory_order_acquire) != 0) {
        timespec now;
        clock_gettime(CLOCK_MONOTONIC, &now);
        long left = (deadline.tv_sec - now.tv_sec) * 1000000000L + (deadline.tv_nsec - now.tv_nsec);
        if (left <= 0)
            return false;
        // FUTEX_WAIT takes a relative time, so it gets the rest and not the deadline. It sleeps
        // only while the word still holds 1, so a thread that ends between the load above and this
        // call is not missed.
        const timespec wait{left / 1000000000L, left % 1000000000L};
        (void)futex(audio.thread_running, FUTEX_WAIT_PRIVATE, 1, &wait);
    }
    return true;
}

}  // namespace

bool synthesize_period(double frequency, double amplitude, int length, int& position, uint32_t rate, int32_t* samples)
{
    // The fade length in frames: 44100 / 200 = 220, which is 5 ms.
    const int ramp = static_cast<int>(rate / 200);
    int p = position;
    bool made = false;
    for (int i = 0; i < PERIOD_FRAMES; i++) {
        int32_t sample = 0;
        // A position of -1 (no tone asked for yet) or one that has reached length gives silence
        // and does not advance. An 80 ms tone at 44100 Hz has 3528 frames: six full periods and
        // 456 frames of a seventh, whose other 56 stay 0.
        if (p >= 0 && p < length) {
            double e = 1.0;
            // The fades avoid clicks at the edges. The first frame is 0, and the last, at length -
            // 1, is at 1/220 of the level for a 220-frame ramp.
            if (p < ramp)
                e = static_cast<double>(p) / ramp;
            if (length - p < ramp)
                e = static_cast<double>(length - p) / ramp;
            // The phase comes from p itself, so the wave runs on unbroken from one period to the
            // next without any phase being stored.
            sample = static_cast<int32_t>(amplitude * e * std::sin(2.0 * M_PI * frequency * p / rate) * FULL_SCALE);
            p++;
            made = true;
        }
        samples[2 * i] = sample;
        samples[2 * i + 1] = sample;
    }
    if (made)
        position = p;
    return made;
}

// Works in decibels: 0.3 dB for each volume step above -40 dB, and 3 dB less for each second
// beyond the last. Volume 100 with the knob at 127 gives -10 dB (about 0.316) at 1 second left and
// -22 dB (about 0.079) at 5.
double beep_amplitude(int volume, int seconds_left, int knob)
{
    const int v = volume < 100 ? volume : 100;
    const double db = v * 30.0 / 100.0 - 40.0 - 3.0 * (seconds_left - 1);
    // An unknown knob counts as half way. The share is squared below, so half way gives a quarter
    // of the gain and 0 gives silence.
    const double k = knob >= 0 ? knob / 127.0 : 0.5;
    return std::pow(10.0, db / 20.0) * k * k;
}

bool beep_stream_open(AudioState& audio, const DeviceOps& ops)
{
    char node[32];
    char path[512];
    if (format_path(node, sizeof node, "pcmC%dD0p", audio.card) < 0 ||
        format_path(path, sizeof path, "%s/%s", options.snd, node) < 0) {
        // Named from its parts: a path too long for its buffer is named whole.
        log_line("audio: cannot open %s/%s: %s, no beeps", options.snd, node, strerror(errno));
        return false;
    }
    // A local handle until every step has succeeded: audio.pcm is assigned only at the end, so a
    // failure leaves it as it was.
    Device pcm;
    if (device_open(pcm, ops, path, O_WRONLY | O_NONBLOCK | O_CLOEXEC) < 0) {
        log_line("audio: cannot open %s: %s, no beeps", path, strerror(errno));
        return false;
    }
    // Opened without blocking, so a device held by another process cannot stop the boot; the
    // writes block, so the thread runs exactly as fast as the stream plays.
    int flags = fcntl(pcm.fd, F_GETFL);
    if (flags < 0 || fcntl(pcm.fd, F_SETFL, flags & ~O_NONBLOCK) < 0) {
        log_line("audio: cannot open %s: %s, no beeps", path, strerror(errno));
        device_close(pcm);
        return false;
    }
    // The order is fixed by ALSA: software parameters and PREPARE are accepted only once the
    // hardware parameters are set.
    if (set_hw_params(pcm, audio.rate) < 0) {
        log_line("audio: hw params refused (%s), no beeps", strerror(errno));
        device_close(pcm);
        return false;
    }
    if (set_sw_params(pcm) < 0 || device_ioctl(pcm, SNDRV_PCM_IOCTL_PREPARE, nullptr) < 0) {
        log_line("audio: sw params/prepare refused (%s), no beeps", strerror(errno));
        device_close(pcm);
        return false;
    }
    log_line("audio: %s, %u Hz, beep volume %d", path, audio.rate, options.beep);
    audio.pcm = pcm;
    return true;
}

bool beep_thread_start(AudioState& audio)
{
    pthread_t thread;
    // Set before the thread exists: a thread that ended quickly would store 0 first, and a late 1
    // here would make wait_for_thread_end wait out its full time.
    audio.thread_running.store(1);
    thread_start = ThreadStart{&audio, audio.pcm};
    if (pthread_create(&thread, nullptr, beep_thread, &thread_start) != 0) {
        audio.thread_running.store(0);
        return false;
    }
    // A detached thread cannot be joined; its end is seen through thread_running.
    pthread_detach(thread);
    return true;
}

void request_beep(AudioState& audio, int seconds_left, int knob)
{
    if (audio.pcm.fd < 0)
        return;
    // Computed before the lock is taken, so the beep thread is held up only for a few assignments.
    const double amplitude = beep_amplitude(options.beep, seconds_left, knob);
    pthread_mutex_lock(&audio.lock);
    // The final beep is higher and twice as long: 7056 frames at 44100 Hz, against 3528 for the
    // others.
    if (seconds_left == 1) {
        audio.tone_frequency = 1320.0;
        audio.tone_length = static_cast<int>(audio.rate * 0.16);
    } else {
        audio.tone_frequency = 880.0;
        audio.tone_length = static_cast<int>(audio.rate * 0.08);
    }
    audio.tone_amplitude = amplitude;
    // Starts the tone, or cuts off one still playing. It is heard after the periods already
    // queued, at most 2048 frames.
    audio.tone_position = 0;
    pthread_mutex_unlock(&audio.lock);
    // Reported after the unlock, so that the ioctl and the logging do not delay the beep thread.
    if (!audio.status_reported) {
        audio.status_reported = true;
        report_stream_status(audio, knob);
    }
}

const char* pcm_state_name(int state)
{
    // Indexed by the state number, so the order has to follow the kernel's SNDRV_PCM_STATE values:
    // 3 is RUNNING.
    static constexpr const char* NAMES[] = {"OPEN",     "SETUP",  "PREPARED",  "RUNNING",     "XRUN",
                                            "DRAINING", "PAUSED", "SUSPENDED", "DISCONNECTED"};
    if (state < 0 || state >= static_cast<int>(sizeof NAMES / sizeof NAMES[0]))
        return "?";
    return NAMES[state];
}

void report_stream_status(AudioState& audio, int knob)
{
    log_line("audio: Main Volume knob %d/127", knob);
    const unsigned long frames = audio.frames_written.load(std::memory_order_relaxed);
    const unsigned long errors = audio.write_errors.load(std::memory_order_relaxed);
    snd_pcm_status status;
    memset(&status, 0, sizeof status);
    if (device_ioctl(audio.pcm, SNDRV_PCM_IOCTL_STATUS, &status) < 0) {
        log_line("audio: %lu frames written, %lu write errors, status unavailable (%s)", frames, errors,
                 strerror(errno));
        return;
    }
    // Before the first failed write last_error is 0, whose text would not describe an error, hence
    // "none".
    const char* last = errors == 0 ? "none" : strerror(audio.last_error.load(std::memory_order_relaxed));
    log_line("audio: stream %s, %lu frames written, %lu write errors (last: %s), hw_ptr %lu",
             pcm_state_name(static_cast<int>(status.state)), frames, errors, last,
             static_cast<unsigned long>(status.hw_ptr));
}

void beep_stream_close(AudioState& audio)
{
    // Set before the DROP, so the thread whose write the DROP ends finds stop set and leaves
    // without logging a failure.
    audio.stop.store(1);
    (void)device_ioctl(audio.pcm, SNDRV_PCM_IOCTL_DROP, nullptr);
    // The descriptor is closed only once the thread has stopped using it: closed any earlier,
    // its number could name another file by the thread's next write.
    if (wait_for_thread_end(audio))
        device_close(audio.pcm);
    else
        log_line("audio: the beep thread does not stop, stream left open");
    // Cleared even when the stream stays open: the thread writes through its own copy in
    // thread_start, while request_beep sees no stream from here on.
    audio.pcm.fd = -1;
}
