/*
 * Walks text one UTF-8 character at a time, copying it or turning its bytes into \xNN. escape_text
 * asks utf8_sequence_length about each position, and the answer 0 makes it escape a single byte
 * and try again at the next one. Neither keeps any state between calls.
 */
#include "base/text_escape.h"

namespace {

bool continuation(unsigned char c)
{
    return (c & 0xC0) == 0x80;
}

}  // namespace

size_t utf8_sequence_length(const unsigned char* s, size_t length)
{
    if (length == 0)
        return 0;
    unsigned char c = s[0];
    if (c < 0x80)
        return 1;
    size_t n;
    unsigned char low = 0x80;   // the bounds of the second byte rule out overlong forms,
    unsigned char high = 0xBF;  // surrogates and code points past U+10FFFF
    if (c >= 0xC2 && c <= 0xDF) {
        n = 2;
    } else if (c >= 0xE0 && c <= 0xEF) {
        n = 3;
        if (c == 0xE0)
            low = 0xA0;
        if (c == 0xED)
            high = 0x9F;
    } else if (c >= 0xF0 && c <= 0xF4) {
        n = 4;
        if (c == 0xF0)
            low = 0x90;
        if (c == 0xF4)
            high = 0x8F;
    } else {
        // Stray continuation bytes end here, as do 0xC0 and 0xC1, which could only start overlong
        // forms, and 0xF5 and above.
        return 0;
    }
    // The length is tested first, so a sequence cut off at the end of the text is refused without
    // reading past it.
    if (length < n || s[1] < low || s[1] > high)
        return 0;
    for (size_t i = 2; i < n; i++)
        if (!continuation(s[i]))
            return 0;
    return n;
}

size_t escape_text(const char* text, size_t length, char* out, size_t room, bool backslash)
{
    static constexpr char HEX[] = "0123456789abcdef";
    // With no room not even the NUL is written, so out may not be read as a string then.
    if (room == 0)
        return 0;
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    size_t o = 0;
    size_t i = 0;
    while (i < length) {
        size_t n = utf8_sequence_length(s + i, length - i);
        bool plain = n > 1 ? !(s[i] == 0xC2 && s[i + 1] <= 0x9F)
                           : n == 1 && s[i] >= 0x20 && s[i] != 0x7F && !(backslash && s[i] == '\\');
        if (plain) {
            // Using >= keeps one byte for the NUL: a room of 5 takes four ASCII characters.
            if (o + n >= room)
                break;
            for (size_t k = 0; k < n; k++)
                out[o++] = static_cast<char>(s[i + k]);
            i += n;
            continue;
        }
        // A C1 control is written as both of its bytes, any other trouble byte by byte.
        size_t bytes = n == 2 ? 2 : 1;
        if (o + 4 * bytes >= room)
            break;
        for (size_t k = 0; k < bytes; k++) {
            out[o++] = '\\';
            out[o++] = 'x';
            out[o++] = HEX[s[i + k] >> 4];
            out[o++] = HEX[s[i + k] & 0xF];
        }
        i += bytes;
    }
    out[o] = '\0';
    return o;
}
