/* rig-capture: record frames from an ALSA capture node into a raw file.
 *
 *   rig-capture [-r RATE] [-c CHANNELS] [-f S16_LE|S32_LE] [-p PERIOD] [-t SECONDS] NODE FRAMES OUT
 *
 * Defaults: 44100 Hz, 2 channels, S32_LE, periods of 512 frames (4 in the buffer), 30 s to get
 * all FRAMES. On the loopback card the capture side must use the parameters of the stream
 * played into it. OUT receives the interleaved samples as they came; an overrun is recovered
 * and counted, and the frames it lost are missing from OUT. */
#include <fcntl.h>
#include <poll.h>
#include <sound/asound.h>
#include <stdint.h>
#include <unistd.h>

#include "rig_tool.h"

static const char USAGE[] = "[-r RATE] [-c CHANNELS] [-f S16_LE|S32_LE] [-p PERIOD] [-t SECONDS] NODE FRAMES OUT";

/* The kernel numbers masks and intervals in one sequence, so n is rebased to index the array; n
   must be a mask parameter, from FIRST_MASK to LAST_MASK. */
static struct snd_mask* mask(struct snd_pcm_hw_params* p, int n)
{
    return &p->masks[n - SNDRV_PCM_HW_PARAM_FIRST_MASK];
}

static struct snd_interval* interval(struct snd_pcm_hw_params* p, int n)
{
    return &p->intervals[n - SNDRV_PCM_HW_PARAM_FIRST_INTERVAL];
}

/* Leaves exactly one choice allowed. The bits lie in 32-bit words: bit 10 is word 0, bit 10, while
   bit 35 would be word 1, bit 3. */
static void set_mask(struct snd_pcm_hw_params* p, int n, unsigned bit)
{
    struct snd_mask* m = mask(p, n);
    memset(m, 0, sizeof *m);
    m->bits[bit >> 5] |= 1u << (bit & 31);
}

/* With min equal to max the kernel has no room to pick a neighbouring value: it accepts this one
   or refuses the setup. The open-end flags stay 0 from the caller's memset, so both ends are
   included. */
static void set_interval(struct snd_pcm_hw_params* p, int n, unsigned value)
{
    struct snd_interval* i = interval(p, n);
    i->min = i->max = value;
    i->integer = 1;
}

int main(int argc, char** argv)
{
    tool_name = "rig-capture";
    unsigned rate = 44100, channels = 2, period = 512;
    const char* format_name = "S32_LE";
    double seconds = 30;
    int i = 1;
    /* Options come in pairs, and the loop ends at the first argument without a dash. Testing i + 1
       ensures that argv[i + 1] exists. */
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (strcmp(argv[i], "-r") == 0)
            rate = (unsigned)parse_number(argv[i + 1], "rate");
        else if (strcmp(argv[i], "-c") == 0)
            channels = (unsigned)parse_number(argv[i + 1], "channels");
        else if (strcmp(argv[i], "-p") == 0)
            period = (unsigned)parse_number(argv[i + 1], "period");
        else if (strcmp(argv[i], "-f") == 0)
            format_name = argv[i + 1];
        else if (strcmp(argv[i], "-t") == 0)
            seconds = parse_seconds(argv[i + 1], "seconds");
        else
            usage_error(USAGE);
    }
    if (argc - i != 3)
        usage_error(USAGE);
    const char *node = argv[i], *out_path = argv[i + 2];
    long frames = parse_number(argv[i + 1], "frames");
    if (frames < 1 || channels < 1 || channels > 32 || period < 1)
        fail("frames, channels and period must be positive (channels at most 32)");
    unsigned format, sample_bytes;
    if (strcmp(format_name, "S32_LE") == 0) {
        format = SNDRV_PCM_FORMAT_S32_LE;
        sample_bytes = 4;
    } else if (strcmp(format_name, "S16_LE") == 0) {
        format = SNDRV_PCM_FORMAT_S16_LE;
        sample_bytes = 2;
    } else {
        fail("unknown format '%s' (S16_LE or S32_LE)", format_name);
    }
    /* One sample for each channel, for example 2 * 4 = 8 bytes for stereo S32_LE; it scales both
       the buffer offsets and the file write. */
    size_t frame_bytes = (size_t)channels * sample_bytes;

    /* Non-blocking, so that a read with no data returns EAGAIN and the loop below can keep to its
       deadline. */
    int fd = open(node, O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open %s: %s", node, strerror(errno));

    struct snd_pcm_info info;
    memset(&info, 0, sizeof info);
    if (xioctl(fd, SNDRV_PCM_IOCTL_INFO, &info) < 0)
        fail("%s: not a PCM device: %s", node, strerror(errno));
    if (info.stream != SNDRV_PCM_STREAM_CAPTURE)
        fail("%s is a playback node, not a capture node", node);

    struct snd_pcm_hw_params hw;
    memset(&hw, 0, sizeof hw);
    /* Start with everything allowed: all mask bits set and intervals from 0 to the maximum. An
       all-zero mask would allow nothing. The calls below then narrow only the parameters that
       matter here. */
    for (int n = SNDRV_PCM_HW_PARAM_FIRST_MASK; n <= SNDRV_PCM_HW_PARAM_LAST_MASK; n++)
        memset(mask(&hw, n), 0xff, sizeof(struct snd_mask));
    for (int n = SNDRV_PCM_HW_PARAM_FIRST_INTERVAL; n <= SNDRV_PCM_HW_PARAM_LAST_INTERVAL; n++)
        interval(&hw, n)->max = ~0u;
    hw.rmask = ~0u;
    hw.info = ~0u;
    set_mask(&hw, SNDRV_PCM_HW_PARAM_ACCESS, SNDRV_PCM_ACCESS_RW_INTERLEAVED);
    set_mask(&hw, SNDRV_PCM_HW_PARAM_FORMAT, format);
    set_mask(&hw, SNDRV_PCM_HW_PARAM_SUBFORMAT, SNDRV_PCM_SUBFORMAT_STD);
    set_interval(&hw, SNDRV_PCM_HW_PARAM_CHANNELS, channels);
    set_interval(&hw, SNDRV_PCM_HW_PARAM_RATE, rate);
    set_interval(&hw, SNDRV_PCM_HW_PARAM_PERIOD_SIZE, period);
    set_interval(&hw, SNDRV_PCM_HW_PARAM_PERIODS, 4);
    if (xioctl(fd, SNDRV_PCM_IOCTL_HW_PARAMS, &hw) < 0)
        fail("%s: hardware parameters %s, %u ch, %u Hz, period %u refused: %s", node, format_name, channels, rate,
             period, strerror(errno));
    struct snd_pcm_sw_params sw;
    memset(&sw, 0, sizeof sw);
    sw.period_step = 1;
    /* poll wakes once a whole period is waiting, about 11.6 ms of sound for 512 frames at 44100
       Hz. */
    sw.avail_min = period;
    sw.start_threshold = 1;
    /* This equals the buffer of 4 periods, so the stream stops when unread frames fill it (2048 by
       default), and the next read reports EPIPE. It must change together with the period count
       above. */
    sw.stop_threshold = period * 4;
    if (xioctl(fd, SNDRV_PCM_IOCTL_SW_PARAMS, &sw) < 0)
        fail("%s: software parameters refused: %s", node, strerror(errno));
    if (xioctl(fd, SNDRV_PCM_IOCTL_PREPARE, NULL) < 0 || xioctl(fd, SNDRV_PCM_IOCTL_START, NULL) < 0)
        fail("%s: cannot start the capture: %s", node, strerror(errno));

    /* The whole recording stays in memory until it is complete, so writing the file cannot delay
       the reads. */
    uint8_t* samples = malloc((size_t)frames * frame_bytes);
    if (!samples)
        fail("out of memory for %ld frames", frames);
    long got = 0, overruns = 0;
    /* One deadline covers the entire recording, including restarts. Missing it fails before OUT is
       created. */
    double start = now_seconds(), deadline = start + seconds;
    while (got < frames) {
        double left = deadline - now_seconds();
        if (left <= 0)
            fail("%s: %ld of %ld frames within %g s", node, got, frames, seconds);
        struct snd_xferi x;
        memset(&x, 0, sizeof x);
        x.buf = samples + (size_t)got * frame_bytes;
        /* The last request is cut to what remains, so it cannot run past the buffer: 1000 frames
           are asked for as 512, then 488. */
        x.frames = frames - got < (long)period ? frames - got : (long)period;
        if (ioctl(fd, SNDRV_PCM_IOCTL_READI_FRAMES, &x) == 0) {
            got += x.result;
            continue;
        }
        /* An overrun leaves the stream stopped, and it must be prepared again before it can start.
           got is unchanged, so new frames directly follow those from before the gap. */
        if (errno == EPIPE) {
            overruns++;
            if (xioctl(fd, SNDRV_PCM_IOCTL_PREPARE, NULL) < 0 || xioctl(fd, SNDRV_PCM_IOCTL_START, NULL) < 0)
                fail("%s: cannot restart after an overrun: %s", node, strerror(errno));
            continue;
        }
        if (errno != EAGAIN && errno != EINTR)
            fail("%s: read: %s", node, strerror(errno));
        struct pollfd p = {fd, POLLIN, 0};
        /* The + 1 makes up for truncation: with 0.4 ms left the timeout is 1 ms, not a zero that
           would spin. The result is not needed, as the loop reads again and rechecks the deadline. */
        poll(&p, 1, (int)(left * 1000) + 1);
    }
    double took = now_seconds() - start;
    xioctl(fd, SNDRV_PCM_IOCTL_DROP, NULL);

    FILE* out = fopen(out_path, "wb");
    if (!out)
        fail("cannot create %s: %s", out_path, strerror(errno));
    /* fclose is checked too, since buffered data may only reach the file, and fail, at that point. */
    if (fwrite(samples, frame_bytes, (size_t)frames, out) != (size_t)frames || fclose(out) != 0)
        fail("%s: write: %s", out_path, strerror(errno));
    /* Overruns do not change the exit status; this count is the only sign of a gap. */
    printf("%s: recorded %ld frames (%s, %u ch, %u Hz, %ld overruns) from %s to %s in %.2f s\n", tool_name, frames,
           format_name, channels, rate, overruns, node, out_path, took);
    return 0;
}
