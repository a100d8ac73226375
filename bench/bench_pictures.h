// What the picture benchmarks share: the photo-like pictures they write, and libjpeg-turbo's
// own 1/8 decode, the anchor the program's JPEG loading is held to.
#pragma once

#include <cstdint>

// One row of photo-like content: smooth light and colour changes with a little grain, from the
// state x that the rows share, so the encoders compress it as they would a picture.
void photo_row(int w, int h, int y, uint8_t* row, uint32_t& x);

// A w x h photo-like JPEG at quality 90, progressive when asked.
[[nodiscard]] bool write_photo_jpeg(const char* path, int w, int h, bool progressive);

// libjpeg-turbo's reduced decode of path as an application wanting the small image takes it:
// 1/8 scale, RGB, every row into one image buffer.
bool libjpeg_eighth(const char* path);
