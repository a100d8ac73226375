// JPEG files made byte by byte, for the decoder's limits: progressive images whose scans carry no
// data at all, so that a few bytes make the decoder visit every block of the image per scan.
#pragma once

#include <cstdint>
#include <string>

inline void put_be16(std::string& s, unsigned v)
{
    s.push_back(static_cast<char>(v >> 8 & 0xFF));
    s.push_back(static_cast<char>(v & 0xFF));
}

// SOI, one quantisation table of ones, a progressive frame header for w x h with components 1
// (grey) or 3 (each sampled 1x1, as 4:4:4), one DC Huffman table whose single code "0" means "no
// change", then scans DC-first scans of every component with point transform al, and EOI.
inline std::string crafted_progressive_jpeg(unsigned w, unsigned h, int components, int scans, int al)
{
    std::string j("\xFF\xD8", 2);
    j += std::string("\xFF\xDB", 2);
    put_be16(j, 67);
    j.push_back('\0');
    j += std::string(64, '\x01');
    j += std::string("\xFF\xC2", 2);
    put_be16(j, static_cast<unsigned>(8 + 3 * components));
    j.push_back('\x08');
    put_be16(j, h);
    put_be16(j, w);
    j.push_back(static_cast<char>(components));
    for (int c = 1; c <= components; c++) {
        j.push_back(static_cast<char>(c));
        j.push_back('\x11');
        j.push_back('\0');
    }
    j += std::string("\xFF\xC4", 2);
    put_be16(j, 20);
    j.push_back('\0');
    j.push_back('\x01');
    j += std::string(15, '\0');
    j.push_back('\0');
    for (int s = 0; s < scans; s++) {
        j += std::string("\xFF\xDA", 2);
        put_be16(j, static_cast<unsigned>(6 + 2 * components));
        j.push_back(static_cast<char>(components));
        for (int c = 1; c <= components; c++) {
            j.push_back(static_cast<char>(c));
            j.push_back('\0');
        }
        j.push_back('\0');
        j.push_back('\0');
        j.push_back(static_cast<char>(al));
    }
    j += std::string("\xFF\xD9", 2);
    return j;
}
