// Text from the user's storage made safe for one line of a log or a status channel.
#pragma once

#include <cstddef>

// Copies text[0, length) into out (room bytes, NUL-terminated), writing as \xNN every byte that
// could break a line or drive a terminal: C0 controls, DEL, the C1 controls U+0080-U+009F
// (U+009B is the console's CSI) and every byte that is not part of valid UTF-8. Stops before a
// character or an escape that would not fit whole; returns the bytes written without the NUL.
// With backslash, a backslash is written as \x5c too, so that a reader can undo every escape.
size_t escape_text(const char* text, size_t length, char* out, size_t room, bool backslash = false);

// The length of the valid UTF-8 sequence at text (1 to 4), or 0 when the bytes there are not
// one; at most length bytes are looked at.
[[nodiscard]] size_t utf8_sequence_length(const unsigned char* text, size_t length);
