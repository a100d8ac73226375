#include "render/picture.h"

#include <atomic>
#include <bit>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "render/picture_decode.h"

// Raw frames are little-endian words read straight into the pixels.
static_assert(std::endian::native == std::endian::little);

namespace {

constexpr size_t RAW_FRAME_BYTES = sizeof(Picture);

std::atomic<int64_t> decode_budget_ns{PICTURE_DECODE_BUDGET_NS};

bool read_raw_frame(const char* path, Picture& out)
{
    // A FIFO or a device under a picture's name must not stop the boot.
    FILE* f = open_regular_stream(path, options.autorun);
    if (!f)
        return false;
    size_t got = fread(out.pixels, 1, RAW_FRAME_BYTES, f);
    fclose(f);
    if (got < RAW_FRAME_BYTES) {
        log_problem(path, "cannot decode %s: a raw frame of %zu bytes, %zu needed (320x240, 4 bytes a pixel)", path,
                    got, RAW_FRAME_BYTES);
        return false;
    }
    for (uint32_t& p : out.pixels)
        p &= 0x00FFFFFF;
    return true;
}

}  // namespace

void set_picture_decode_budget_ns(int64_t ns)
{
    decode_budget_ns.store(ns, std::memory_order_relaxed);
}

void budget_reason(const PictureFile& file, char* reason, size_t size)
{
    snprintf(reason, size, "takes longer than %g s", static_cast<double>(file.budget) / 1e9);
}

Picture* load_picture(const char* path)
{
    const char* dot = strrchr(path, '.');
    bool raw = dot && strcasecmp(dot + 1, "raw") == 0;
    auto* picture = static_cast<Picture*>(malloc(sizeof(Picture)));
    if (!picture)
        return nullptr;
    if (raw) {
        if (read_raw_frame(path, *picture))
            return picture;
        free(picture);
        return nullptr;
    }

    FILE* f = open_regular_stream(path, options.autorun);
    if (!f) {
        free(picture);
        return nullptr;
    }
    // Read no further than the file reached when it was opened, and never past the cap.
    struct stat st {};
    PictureFile file{f, 0, 0, false, decode_budget_ns.load(std::memory_order_relaxed)};
    if (fstat(fileno(f), &st) == 0) {
        file.size = st.st_size;
        file.capped = st.st_size > PICTURE_MAX_READ_BYTES;
        file.limit = file.capped ? PICTURE_MAX_READ_BYTES : st.st_size;
    }
    // The type is the file's own word, not its name's.
    unsigned char head[8] = {};
    size_t got = fread(head, 1, sizeof head, f);
    rewind(f);
    char reason[REASON_BYTES] = "";
    bool ok = false;
    if (got == 8 && memcmp(head, "\x89PNG\r\n\x1a\n", 8) == 0)
        ok = decode_png(file, *picture, reason);
    else if (got >= 2 && head[0] == 0xFF && head[1] == 0xD8)
        ok = decode_jpeg(file, *picture, reason);
    else if (got >= 2 && head[0] == 'B' && head[1] == 'M')
        ok = decode_bmp(file, *picture, reason);
    else
        snprintf(reason, sizeof reason, "unknown image type");
    fclose(f);
    if (!ok) {
        log_problem(path, "cannot decode %s: %s", path, reason[0] ? reason : "corrupt image");
        free(picture);
        return nullptr;
    }
    if (reason[0])
        log_problem(path, "%s: %s", path, reason);
    return picture;
}
