// load_picture over arbitrary file contents: the first bytes choose the PNG, JPEG or BMP
// decoder as they do for a user's file. Every input must end in a picture or a refusal, with
// the decoder heap given back and every pixel in canvas format.
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <sys/mman.h>
#include <unistd.h>

#include "render/picture.h"

namespace {

int file = -1;
char path[64];

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (file < 0) {
        // One in-memory file for the whole run, reached by a path as load_picture needs.
        file = memfd_create("picture", MFD_CLOEXEC);
        if (file < 0)
            abort();
        snprintf(path, sizeof path, "/proc/self/fd/%d", file);
    }
    if (ftruncate(file, 0) != 0 || pwrite(file, data, size, 0) != static_cast<ssize_t>(size))
        abort();
    Picture* picture = load_picture(path);
    if (decoder_bytes_held() != 0)
        abort();
    if (picture) {
        for (uint32_t p : picture->pixels)
            if (p >> 24)
                abort();
        free(picture);
    }
    return 0;
}
