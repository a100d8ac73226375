/* rig-beeps: checks a countdown's beeps in a raw capture of the codec's stream, on the host.
 *
 *   rig-beeps LABEL FILE RATE A5 A4 A3 A2 A1
 *
 * FILE holds interleaved stereo S32_LE frames at RATE as the loopback's capture side recorded
 * them. A5 to A1 are the linear levels (1.0 = full scale) the beeps at 5 to 1 seconds left must
 * have; all 0 means the beeps must be silent. Prints "PASS LABEL: what" or "FAIL LABEL: what: why"
 * per check, and one "level K A" line per tone found (K = seconds left, A = its level),
 * which a caller may set side by side with another capture's. Exit status 0. */
#include <math.h>
#include <stdint.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>

#define FULL_SCALE 2147483647.0
#define MAX_TONES 16
/* A tone has no run of zero samples this long inside it, the silence between tones does. */
#define GAP_FRAMES 100

static const char* label;
static int failures;

static void result(int ok, const char* what, const char* why)
{
    if (ok)
        printf("PASS %s: %s\n", label, what);
    else {
        printf("FAIL %s: %s: %s\n", label, what, why);
        failures++;
    }
}

int main(int argc, char** argv)
{
    if (argc != 9) {
        fprintf(stderr, "usage: rig-beeps LABEL FILE RATE A5 A4 A3 A2 A1\n");
        return 2;
    }
    label = argv[1];
    const double rate = atof(argv[3]);
    double wanted[5];
    int silent = 1;
    for (int k = 0; k < 5; k++) {
        wanted[k] = atof(argv[4 + k]);
        if (wanted[k] != 0)
            silent = 0;
    }
    FILE* f = fopen(argv[2], "rb");
    if (!f) {
        result(0, "the capture is there", "cannot open it");
        return 0;
    }
    fseek(f, 0, SEEK_END);
    long bytes = ftell(f);
    fseek(f, 0, SEEK_SET);
    long frames = bytes / 8;
    int32_t* s = malloc((size_t)bytes + 8);
    if (!s || fread(s, 8, (size_t)frames, f) != (size_t)frames) {
        result(0, "the capture is there", "cannot read it");
        return 0;
    }
    fclose(f);
    char why[256];

    long differ = -1;
    for (long i = 0; i < frames && differ < 0; i++)
        if (s[2 * i] != s[2 * i + 1])
            differ = i;
    snprintf(why, sizeof why, "frame %ld has %d left and %d right", differ, differ >= 0 ? s[2 * differ] : 0,
             differ >= 0 ? s[2 * differ + 1] : 0);
    result(differ < 0, "both channels carry the same samples", why);

    /* Tones: runs of non-zero samples; each starts one frame early, at its phase 0 sample. */
    long start[MAX_TONES], last[MAX_TONES];
    int tones = 0, too_many = 0;
    for (long i = 0; i < frames; i++) {
        if (s[2 * i] == 0)
            continue;
        if (tones > 0 && i - last[tones - 1] <= GAP_FRAMES) {
            last[tones - 1] = i;
            continue;
        }
        if (tones == MAX_TONES) {
            too_many = 1;
            break;
        }
        start[tones] = i > 0 ? i - 1 : 0;
        last[tones] = i;
        tones++;
    }
    if (silent) {
        snprintf(why, sizeof why, "%d sounding stretches, the first at %.3f s", tones, tones ? start[0] / rate : 0.0);
        result(tones == 0, "the beeps are silent: every sample is 0", why);
        printf("  %s: %ld frames, %.2f s\n", label, frames, frames / rate);
        return 0;
    }
    snprintf(why, sizeof why, "%s%d found", too_many ? "more than " : "", tones);
    result(tones == 5 && !too_many, "five tones, and silence (0) around them", why);
    if (tones != 5)
        return 0;

    const int ramp = (int)rate / 200;
    for (int k = 0; k < 5; k++) {
        const int seconds_left = 5 - k;
        const double freq = k < 4 ? 880 : 1320;
        const long length = (long)(rate * (k < 4 ? 0.08 : 0.16));
        const long got_length = last[k] - start[k] + 1;
        char what[160];
        snprintf(what, sizeof what, "beep at %d s: %ld frames (%.2f s)", seconds_left, length, length / rate);
        snprintf(why, sizeof why, "%ld frames", got_length);
        result(got_length == length, what, why);

        const int32_t* x = s + 2 * start[k];
        double peak = 0;
        for (long p = ramp; p < length - ramp && start[k] + p < frames; p++)
            if (fabs((double)x[2 * p]) > peak)
                peak = fabs((double)x[2 * p]);
        const double level = peak / FULL_SCALE;
        printf("level %d %.7f\n", seconds_left, level);
        snprintf(what, sizeof what, "beep at %d s: level %.5f (%.1f dB)", seconds_left, wanted[k],
                 20 * log10(wanted[k]));
        snprintf(why, sizeof why, "level %.6f (%.2f dB)", level, 20 * log10(level));
        result(fabs(level - wanted[k]) <= wanted[k] * 0.005, what, why);

        /* Every sample against the sine from phase 0 and the linear 5 ms fades at both ends. */
        long bad = -1;
        double bad_e = 0, bad_want = 0;
        for (long p = 0; p < length && start[k] + p < frames && bad < 0; p++) {
            double sine = sin(2.0 * M_PI * freq * (double)p / rate);
            if (fabs(sine) < 0.2)
                continue;
            double e = 1.0;
            if (p < ramp)
                e = (double)p / ramp;
            if (length - p < ramp)
                e = (double)(length - p) / ramp;
            double got_e = x[2 * p] / (level * FULL_SCALE * sine);
            if (fabs(got_e - e) > 0.01) {
                bad = p;
                bad_e = got_e;
                bad_want = e;
            }
        }
        snprintf(what, sizeof what, "beep at %d s: %.0f Hz from phase 0, faded in and out over %d frames (5 ms)",
                 seconds_left, freq, ramp);
        snprintf(why, sizeof why, "frame %ld of the tone has envelope %.4f, not %.4f", bad, bad_e, bad_want);
        result(bad < 0, what, why);
        printf("  %s: beep at %d s starts at %.4f s\n", label, seconds_left, start[k] / rate);
    }
    for (int k = 0; k + 1 < 5; k++) {
        double apart = (start[k + 1] - start[k]) / rate;
        char what[96];
        snprintf(what, sizeof what, "beeps at %d s and %d s one second apart", 5 - k, 4 - k);
        snprintf(why, sizeof why, "%.3f s apart", apart);
        result(apart >= 0.85 && apart <= 1.15, what, why);
    }
    return 0;
}
