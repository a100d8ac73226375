#include "bench_pictures.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <jpeglib.h>
#include <vector>

#include <benchmark/benchmark.h>

// Photo-like content: smooth light and colour changes with a little grain, so the encoders
// compress it as they would a picture rather than flat colour or pure noise.
void photo_row(int w, int h, int y, uint8_t* row, uint32_t& x)
{
    for (int c = 0; c < w; c++) {
        x ^= x << 13;
        x ^= x >> 17;
        x ^= x << 5;
        double u = static_cast<double>(c) / w;
        double v = static_cast<double>(y) / h;
        double grain = static_cast<double>(x & 7) - 3.5;
        uint8_t* p = row + static_cast<size_t>(c) * 3;
        p[0] = static_cast<uint8_t>(std::clamp(120 + 100 * std::sin(6 * u + 2 * v) + grain, 0.0, 255.0));
        p[1] = static_cast<uint8_t>(std::clamp(110 + 90 * std::cos(5 * v - 3 * u) + grain, 0.0, 255.0));
        p[2] = static_cast<uint8_t>(std::clamp(90 + 80 * std::sin(9 * u * v) + grain, 0.0, 255.0));
    }
}

bool write_photo_jpeg(const char* path, int w, int h, bool progressive)
{
    FILE* f = fopen(path, "wb");
    if (!f)
        return false;
    jpeg_compress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_compress(&cinfo);
    jpeg_stdio_dest(&cinfo, f);
    cinfo.image_width = static_cast<JDIMENSION>(w);
    cinfo.image_height = static_cast<JDIMENSION>(h);
    cinfo.input_components = 3;
    cinfo.in_color_space = JCS_RGB;
    jpeg_set_defaults(&cinfo);
    jpeg_set_quality(&cinfo, 90, TRUE);
    if (progressive)
        jpeg_simple_progression(&cinfo);
    jpeg_start_compress(&cinfo, TRUE);
    std::vector<uint8_t> row(static_cast<size_t>(w) * 3);
    uint32_t x = 0x2545F491;
    while (cinfo.next_scanline < cinfo.image_height) {
        photo_row(w, h, static_cast<int>(cinfo.next_scanline), row.data(), x);
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&cinfo, &r, 1);
    }
    jpeg_finish_compress(&cinfo);
    jpeg_destroy_compress(&cinfo);
    return fclose(f) == 0;
}

// libjpeg-turbo's own reduced decode, as an application that wants the small image takes it:
// 1/8 scale, RGB, every row into one image buffer.
bool libjpeg_eighth(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    jpeg_decompress_struct cinfo{};
    jpeg_error_mgr err{};
    cinfo.err = jpeg_std_error(&err);
    jpeg_create_decompress(&cinfo);
    jpeg_stdio_src(&cinfo, f);
    jpeg_read_header(&cinfo, TRUE);
    cinfo.scale_num = 1;
    cinfo.scale_denom = 8;
    cinfo.out_color_space = JCS_RGB;
    jpeg_start_decompress(&cinfo);
    size_t stride = static_cast<size_t>(cinfo.output_width) * 3;
    auto* image = static_cast<uint8_t*>(malloc(stride * cinfo.output_height));
    while (cinfo.output_scanline < cinfo.output_height) {
        JSAMPROW row = image + stride * cinfo.output_scanline;
        jpeg_read_scanlines(&cinfo, &row, 1);
    }
    benchmark::DoNotOptimize(image[0]);
    jpeg_finish_decompress(&cinfo);
    jpeg_destroy_decompress(&cinfo);
    fclose(f);
    free(image);
    return true;
}
