// What the program sends the control surface when it opens it, written out byte by byte.
#pragma once

#include <string>

// The 285-byte lights-off message (17 pad colour messages, then 27 button lights off) followed
// by the 8-byte request for the knob positions.
inline std::string expected_surface_start()
{
    std::string m;
    for (int pad = 0; pad <= 0x10; pad++)
        m += std::string("\xF0\x47\x7F\x5C\x65\x00\x04", 7) + static_cast<char>(pad) +
             std::string("\x00\x00\x00\xF7", 4);
    for (int c : {0x39, 0x3A, 0x3B, 0x3C, 0x3D, 0x3E, 0x3F, 0x40, 0x53, 0x54, 6,  7,  1, 0,
                  35,   9,    11,   75,   43,   74,   40,   36,   53,   73,   80, 81, 82})
        m += std::string("\xB0", 1) + static_cast<char>(c) + std::string(1, '\0');
    m += std::string("\xF0\x47\x7F\x5C\x42\x00\x00\xF7", 8);
    return m;
}
