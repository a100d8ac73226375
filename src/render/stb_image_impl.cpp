// The program's one copy of the stb_image decoder: PNG, JPEG and BMP readers only, and every
// byte it takes from the heap counted against a budget. Without the budget a 69-byte PNG that
// claims a 2 GB IDAT chunk makes the decoder reserve that much before it finds out the data is
// not there; with it, such a file fails like any other undecodable one ("outofmem").
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "render/picture.h"

namespace {

// Decoding happens on the main thread only, so plain counters do.
size_t held;
size_t peak;

// Each block starts with its size so that a free knows what it gives back; 16 bytes keep the
// caller's part aligned as malloc's own result is.
struct alignas(16) BlockHeader {
    size_t size;
};
static_assert(sizeof(BlockHeader) == 16);

void* budget_malloc(size_t size)
{
    if (size > DECODER_BUDGET_BYTES - held)
        return nullptr;
    auto* block = static_cast<BlockHeader*>(malloc(sizeof(BlockHeader) + size));
    if (!block)
        return nullptr;
    block->size = size;
    held += size;
    if (held > peak)
        peak = held;
    return block + 1;
}

void budget_free(void* p)
{
    if (!p)
        return;
    BlockHeader* block = static_cast<BlockHeader*>(p) - 1;
    held -= block->size;
    free(block);
}

void* budget_realloc(void* p, size_t size)
{
    if (!p)
        return budget_malloc(size);
    BlockHeader* block = static_cast<BlockHeader*>(p) - 1;
    size_t old = block->size;
    // On refusal the old block stays valid; the decoder frees it on its error path.
    if (size > old && size - old > DECODER_BUDGET_BYTES - held)
        return nullptr;
    auto* moved = static_cast<BlockHeader*>(realloc(block, sizeof(BlockHeader) + size));
    if (!moved)
        return nullptr;
    moved->size = size;
    held = held - old + size;
    if (held > peak)
        peak = held;
    return moved + 1;
}

}  // namespace

#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_ONLY_BMP
#define STBI_NO_LINEAR
#define STBI_MAX_DIMENSIONS PICTURE_MAX_SIDE
#define STBI_MALLOC(size) budget_malloc(size)
#define STBI_REALLOC(p, size) budget_realloc(p, size)
#define STBI_FREE(p) budget_free(p)
#if defined(__aarch64__)
#define STBI_NEON
#endif
#define STB_IMAGE_IMPLEMENTATION
#include <stb_image.h>

void clear_decoder_failure()
{
    stbi__g_failure_reason = nullptr;
}

size_t decoder_bytes_held()
{
    return held;
}

size_t decoder_peak_bytes()
{
    return peak;
}

void reset_decoder_peak()
{
    peak = held;
}
