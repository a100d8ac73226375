// PNG files whose headers lie about their size, made byte by byte.
#pragma once

#include <cstdint>
#include <string>

inline void put_be32(std::string& s, uint32_t v)
{
    for (int shift = 24; shift >= 0; shift -= 8)
        s.push_back(static_cast<char>(v >> shift & 0xFF));
}

inline uint32_t png_crc32(const std::string& bytes)
{
    uint32_t crc = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        crc ^= b;
        for (int k = 0; k < 8; k++)
            crc = crc & 1 ? (crc >> 1) ^ 0xEDB88320u : crc >> 1;
    }
    return ~crc;
}

// The PNG signature and a header chunk for a w x h image (8-bit RGB unless told otherwise).
inline std::string png_head(uint32_t w, uint32_t h, int depth = 8, int colour_type = 2, bool interlaced = false)
{
    std::string png("\x89PNG\r\n\x1a\n", 8);
    std::string ihdr = "IHDR";
    put_be32(ihdr, w);
    put_be32(ihdr, h);
    ihdr.push_back(static_cast<char>(depth));
    ihdr.push_back(static_cast<char>(colour_type));
    ihdr += std::string("\x00\x00", 2);
    ihdr.push_back(interlaced ? '\x01' : '\x00');
    put_be32(png, 13);
    png += ihdr;
    put_be32(png, png_crc32(ihdr));
    return png;
}

// The header of a w x h 8-bit RGB image, then one IDAT chunk that claims idat_length bytes but
// carries only idat_bytes.
inline std::string crafted_png(uint32_t w, uint32_t h, uint32_t idat_length, const std::string& idat_bytes)
{
    std::string png = png_head(w, h);
    put_be32(png, idat_length);
    png += "IDAT";
    png += idat_bytes;
    return png;
}

// 69 bytes: one pixel, and an IDAT chunk said to be almost 2 GiB long.
inline std::string huge_idat_png()
{
    return crafted_png(1, 1, 0x7FFFFFF0u, std::string(28, 'x'));
}
