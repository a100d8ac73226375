// The decoder heap: every block counted against DECODER_BUDGET_BYTES and zero-filled, so that no
// decoder can show or act on what an earlier user left in memory.
#pragma once

#include <cstddef>

// Above what the decoders' header checks let through (an interlaced PNG's kept rows, 50 MB at
// most), below what would hurt the device.
inline constexpr size_t DECODER_BUDGET_BYTES = size_t{96} << 20;

[[nodiscard]] void* decoder_alloc(size_t size);
[[nodiscard]] void* decoder_realloc(void* p, size_t size);
void decoder_free(void* p);

// The decoders' counted heap (one decode at a time: the menu and the picture loader take turns
// under the loader's decode lock): bytes held now, and the most held since reset_decoder_peak().
// The JPEG decoder's own working memory is limited by the library's memory limit instead.
// Exported for the tests and the fuzz targets, which check that the decoders give back what they
// take; the program never calls them.
[[nodiscard]] size_t decoder_bytes_held();
[[nodiscard]] size_t decoder_peak_bytes();
void reset_decoder_peak();
