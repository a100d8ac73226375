/* rig-grab: what a DRM device scans out right now, as a picture file.
 *
 *   rig-grab [-d DEVICE] [-s WxH[+X+Y]] [-t 0|90|180|270] [-f ppm|bgr0] OUT
 *
 * Takes the framebuffer of the first active CRTC (GETCRTC, GETFB, MAP_DUMB, mmap), without
 * becoming DRM master, so it can look at the panel while another program drives it. -s keeps
 * the WxH pixels from (X, Y) on (default: the whole framebuffer); -f ppm (default) writes a binary
 * PPM, -f bgr0 the pixels as 32-bit little-endian words with a zero top byte, the layout the
 * fbdev frame has. -t DEG says the kept pixels show a picture turned DEG degrees clockwise and
 * writes that picture upright (a 240x320 region turned 90 becomes 320x240: its right-most column,
 * read downwards, is the picture's top row). Needs a 32-bit-per-pixel framebuffer. */
#include <drm.h>
#include <drm_mode.h>
#include <fcntl.h>
#include <stdint.h>
#include <sys/mman.h>
#include <unistd.h>

#include "rig_tool.h"

static const char USAGE[] = "[-d DEVICE] [-s WxH[+X+Y]] [-t 0|90|180|270] [-f ppm|bgr0] OUT";

int main(int argc, char** argv)
{
    tool_name = "rig-grab";
    const char *device = "/dev/dri/card0", *format = "ppm";
    unsigned want_w = 0, want_h = 0, left = 0, top = 0;
    long turn = 0;
    int i = 1;
    for (; i + 1 < argc && argv[i][0] == '-'; i += 2) {
        if (strcmp(argv[i], "-d") == 0)
            device = argv[i + 1];
        else if (strcmp(argv[i], "-f") == 0)
            format = argv[i + 1];
        else if (strcmp(argv[i], "-t") == 0) {
            turn = parse_number(argv[i + 1], "-t");
            if (turn != 0 && turn != 90 && turn != 180 && turn != 270)
                fail("-t wants 0, 90, 180 or 270, not '%s'", argv[i + 1]);
        } else if (strcmp(argv[i], "-s") == 0) {
            char tail;
            int n = sscanf(argv[i + 1], "%ux%u+%u+%u%c", &want_w, &want_h, &left, &top, &tail);
            if ((n != 2 && n != 4) || !want_w || !want_h)
                fail("-s wants WxH or WxH+X+Y, not '%s'", argv[i + 1]);
        } else
            usage_error(USAGE);
    }
    if (i != argc - 1 || (strcmp(format, "ppm") != 0 && strcmp(format, "bgr0") != 0))
        usage_error(USAGE);
    const char* out_path = argv[i];

    int fd = open(device, O_RDWR | O_CLOEXEC);
    if (fd < 0)
        fail("cannot open %s: %s", device, strerror(errno));
    struct drm_mode_card_res res;
    memset(&res, 0, sizeof res);
    if (xioctl(fd, DRM_IOCTL_MODE_GETRESOURCES, &res) < 0)
        fail("%s: GETRESOURCES: %s", device, strerror(errno));
    uint32_t crtcs[16];
    uint32_t crtc_count = res.count_crtcs < 16 ? res.count_crtcs : 16;
    memset(&res, 0, sizeof res);
    res.count_crtcs = crtc_count;
    res.crtc_id_ptr = (uint64_t)(uintptr_t)crtcs;
    if (xioctl(fd, DRM_IOCTL_MODE_GETRESOURCES, &res) < 0)
        fail("%s: GETRESOURCES: %s", device, strerror(errno));

    struct drm_mode_crtc crtc;
    memset(&crtc, 0, sizeof crtc);
    for (uint32_t c = 0; c < crtc_count && !crtc.fb_id; c++) {
        memset(&crtc, 0, sizeof crtc);
        crtc.crtc_id = crtcs[c];
        if (xioctl(fd, DRM_IOCTL_MODE_GETCRTC, &crtc) < 0)
            fail("%s: GETCRTC %u: %s", device, crtcs[c], strerror(errno));
    }
    if (!crtc.fb_id)
        fail("%s: none of its %u CRTCs scans out a framebuffer", device, crtc_count);

    struct drm_mode_fb_cmd fb;
    memset(&fb, 0, sizeof fb);
    fb.fb_id = crtc.fb_id;
    if (xioctl(fd, DRM_IOCTL_MODE_GETFB, &fb) < 0)
        fail("%s: GETFB %u: %s", device, crtc.fb_id, strerror(errno));
    if (!fb.handle)
        fail("%s: GETFB %u gave no buffer handle (not root?)", device, crtc.fb_id);
    if (fb.bpp != 32)
        fail("%s: framebuffer %u has %u bits per pixel, rig-grab reads 32", device, fb.fb_id, fb.bpp);
    unsigned w = want_w ? want_w : fb.width, h = want_h ? want_h : fb.height;
    if ((unsigned long)left + w > fb.width || (unsigned long)top + h > fb.height)
        fail("%s: asked for %ux%u+%u+%u of a %ux%u framebuffer", device, w, h, left, top, fb.width, fb.height);

    struct drm_mode_map_dumb map;
    memset(&map, 0, sizeof map);
    map.handle = fb.handle;
    if (xioctl(fd, DRM_IOCTL_MODE_MAP_DUMB, &map) < 0)
        fail("%s: MAP_DUMB: %s", device, strerror(errno));
    size_t size = (size_t)fb.pitch * fb.height;
    const uint8_t* pixels = mmap(NULL, size, PROT_READ, MAP_SHARED, fd, (off_t)map.offset);
    if (pixels == MAP_FAILED)
        fail("%s: mmap of %zu bytes: %s", device, size, strerror(errno));

    FILE* out = fopen(out_path, "wb");
    if (!out)
        fail("cannot create %s: %s", out_path, strerror(errno));
    const int sideways = turn == 90 || turn == 270;
    const unsigned out_w = sideways ? h : w, out_h = sideways ? w : h;
    if (strcmp(format, "ppm") == 0)
        fprintf(out, "P6\n%u %u\n255\n", out_w, out_h);
    for (unsigned y = 0; y < out_h; y++) {
        for (unsigned x = 0; x < out_w; x++) {
            /* Where upright pixel (x, y) sits in the kept region. */
            unsigned rx = x, ry = y;
            if (turn == 90) {
                rx = w - 1 - y;
                ry = x;
            } else if (turn == 180) {
                rx = w - 1 - x;
                ry = h - 1 - y;
            } else if (turn == 270) {
                rx = y;
                ry = h - 1 - x;
            }
            uint32_t v;
            memcpy(&v, pixels + (size_t)(top + ry) * fb.pitch + (size_t)(left + rx) * 4, 4);
            uint8_t rgb[4] = {(uint8_t)(v >> 16), (uint8_t)(v >> 8), (uint8_t)v, 0};
            uint8_t bgr0[4] = {(uint8_t)v, (uint8_t)(v >> 8), (uint8_t)(v >> 16), 0};
            fwrite(strcmp(format, "ppm") == 0 ? rgb : bgr0, 1, strcmp(format, "ppm") == 0 ? 3 : 4, out);
        }
    }
    if (fclose(out) != 0)
        fail("%s: write: %s", out_path, strerror(errno));
    printf("%s: %s crtc %u framebuffer %u %ux%u (pitch %u) -> %s, %ux%u+%u+%u turned back %ld, %s\n", tool_name, device,
           crtc.crtc_id, fb.fb_id, fb.width, fb.height, fb.pitch, out_path, w, h, left, top, turn, format);
    return 0;
}
