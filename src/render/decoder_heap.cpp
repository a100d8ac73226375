// Every block the decoders take is counted against a budget, so that a file claiming a huge size
// fails like any other undecodable one instead of taking the device's memory, and is zero-filled,
// so that a reader that leaves part of its buffer unwritten shows black rather than what the
// heap held before.
#include "render/decoder_heap.h"

#include <cstdlib>
#include <cstring>

namespace {

// One decode runs at a time (the picture loader's decode lock orders the threads), so plain
// counters do.
size_t held;
size_t peak;

// Each block starts with its size so that a free knows what it gives back; 16 bytes keep the
// caller's part aligned as malloc's own result is.
struct alignas(16) BlockHeader {
    size_t size;
};
static_assert(sizeof(BlockHeader) == 16);

}  // namespace

void* decoder_alloc(size_t size)
{
    if (size > DECODER_BUDGET_BYTES - held)
        return nullptr;
    auto* block = static_cast<BlockHeader*>(calloc(1, sizeof(BlockHeader) + size));
    if (!block)
        return nullptr;
    block->size = size;
    held += size;
    if (held > peak)
        peak = held;
    return block + 1;
}

void decoder_free(void* p)
{
    if (!p)
        return;
    BlockHeader* block = static_cast<BlockHeader*>(p) - 1;
    held -= block->size;
    free(block);
}

void* decoder_realloc(void* p, size_t size)
{
    if (!p)
        return decoder_alloc(size);
    BlockHeader* block = static_cast<BlockHeader*>(p) - 1;
    size_t old = block->size;
    // On refusal the old block stays valid; the decoder frees it on its error path.
    if (size > old && size - old > DECODER_BUDGET_BYTES - held)
        return nullptr;
    auto* moved = static_cast<BlockHeader*>(realloc(block, sizeof(BlockHeader) + size));
    if (!moved)
        return nullptr;
    if (size > old)
        memset(reinterpret_cast<unsigned char*>(moved + 1) + old, 0, size - old);
    moved->size = size;
    held = held - old + size;
    if (held > peak)
        peak = held;
    return moved + 1;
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
