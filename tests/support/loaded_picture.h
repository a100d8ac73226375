// A picture loaded through the program's loader for a test: the picture (freed with the record),
// what the load logged, and a check that the decoders gave back all the memory they took.
#pragma once

#include <cstdint>
#include <cstdlib>
#include <string>

#include <gtest/gtest.h>

#include "capture.h"
#include "render/canvas.h"
#include "render/decoder_heap.h"
#include "render/picture.h"

struct Loaded {
    Picture* picture = nullptr;
    std::string log;
    Loaded() = default;
    Loaded(const Loaded&) = delete;
    Loaded& operator=(const Loaded&) = delete;
    ~Loaded() { free(picture); }
};

// Loads path with the log caught.
inline void load(const std::string& path, Loaded& out)
{
    FdCapture log(2);
    out.picture = load_picture(path.c_str());
    out.log = log.text();
    EXPECT_EQ(decoder_bytes_held(), 0u) << path;
}

// The pixel at column x, row y of a canvas-sized picture.
inline uint32_t at(const Picture& p, int x, int y)
{
    return p.pixels[y * CANVAS_WIDTH + x];
}
