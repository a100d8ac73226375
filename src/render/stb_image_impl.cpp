// The program's one copy of stb_image, built with its BMP reader only, on the decoder heap.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "render/decoder_heap.h"
#include "render/picture.h"
#include "render/picture_decode.h"
#include "render/picture_fit.h"

#define STB_IMAGE_STATIC
#define STBI_ONLY_BMP
#define STBI_NO_LINEAR
#define STBI_NO_HDR
#define STBI_MALLOC(size) decoder_alloc(size)
#define STBI_REALLOC(p, size) decoder_realloc(p, size)
#define STBI_FREE(p) decoder_free(p)
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

namespace {

// The file as stb_image's reader sees it. Once past the end, skips and reads are answered from
// the position alone: the BMP reader skips each row's padding, and a short file claiming
// millions of rows would otherwise cost two system calls a row.
struct BmpSource {
    FILE* f;
    long size;
    long position;
};

int bmp_read(void* user, char* data, int size)
{
    auto* s = static_cast<BmpSource*>(user);
    if (s->position >= s->size)
        return 0;
    size_t got = fread(data, 1, static_cast<size_t>(size), s->f);
    s->position += static_cast<long>(got);
    if (got < static_cast<size_t>(size))
        s->position = s->size;
    return static_cast<int>(got);
}

void bmp_skip(void* user, int n)
{
    auto* s = static_cast<BmpSource*>(user);
    if (n < 0 || n >= s->size - s->position || fseek(s->f, n, SEEK_CUR) != 0) {
        s->position = s->size;
        return;
    }
    s->position += n;
}

int bmp_eof(void* user)
{
    auto* s = static_cast<BmpSource*>(user);
    return s->position >= s->size;
}

uint32_t le(const unsigned char* p, int bytes)
{
    uint32_t v = 0;
    for (int i = bytes - 1; i >= 0; i--)
        v = v << 8 | p[i];
    return v;
}

// Whether the file is too short for the pixel rows its header declares. An uncompressed BMP is
// header and rows; a short file's missing rows would be filled in one by one, so a few hundred
// bytes claiming millions of rows cost seconds of boot. Headers this look cannot read are left
// to the reader.
bool shorter_than_its_rows(FILE* f, long size)
{
    unsigned char h[34] = {};
    if (fread(h, 1, sizeof h, f) != sizeof h)
        return false;
    uint32_t header = le(h + 14, 4);
    int64_t w = 0;
    int64_t rows = 0;
    uint32_t bpp = 0;
    uint32_t compression = 0;
    if (header == 12) {
        w = le(h + 18, 2);
        rows = le(h + 20, 2);
        bpp = le(h + 24, 2);
    } else if (header >= 40) {
        w = static_cast<int32_t>(le(h + 18, 4));
        rows = static_cast<int32_t>(le(h + 22, 4));
        bpp = le(h + 28, 2);
        compression = le(h + 30, 4);
    } else {
        return false;
    }
    if (rows < 0)
        rows = -rows;
    // 0 is plain rows, 3 plain rows with channel masks; the reader knows no other layout.
    if (w <= 0 || w > 1 << 24 || rows == 0 || rows > 1 << 24 || bpp == 0 || bpp > 32 ||
        (compression != 0 && compression != 3))
        return false;
    int64_t row_bytes = (w * bpp + 31) / 32 * 4;
    return size < 14 + int64_t{header} + row_bytes * rows;
}

}  // namespace

bool decode_bmp(const PictureFile& file, Picture& out, char (&reason)[REASON_BYTES])
{
    FILE* f = file.f;
    stbi__g_failure_reason = nullptr;
    BmpSource source{f, 0, 0};
    if (fseek(f, 0, SEEK_END) == 0)
        source.size = ftell(f);
    rewind(f);
    const stbi_io_callbacks io{bmp_read, bmp_skip, bmp_eof};
    // The header alone tells the size; refuse an oversized image before any pixel memory is
    // taken. A header the quick look cannot read is left to the decoder to judge. The height
    // of a top-down BMP is negative in the header and comes back so from the quick look.
    int w = 0;
    int h = 0;
    int channels = 0;
    if (stbi_info_from_callbacks(&io, &source, &w, &h, &channels) &&
        int64_t{w} * (h < 0 ? -int64_t{h} : h) > PICTURE_MAX_PIXELS) {
        snprintf(reason, sizeof reason, "too large");
        return false;
    }
    rewind(f);
    if (shorter_than_its_rows(f, source.size)) {
        snprintf(reason, sizeof reason, "truncated");
        return false;
    }
    rewind(f);
    source.position = 0;
    stbi_uc* rgb = stbi_load_from_callbacks(&io, &source, &w, &h, &channels, 3);
    if (!rgb) {
        const char* why = stbi_failure_reason();
        snprintf(reason, sizeof reason, "%s", why ? why : "");
        return false;
    }
    // The reader accepts a header of zero width or height, which has nothing to fit.
    if (w <= 0 || h <= 0) {
        stbi_image_free(rgb);
        snprintf(reason, sizeof reason, "empty image");
        return false;
    }
    fit_picture(rgb, w, h, out);
    stbi_image_free(rgb);
    return true;
}
