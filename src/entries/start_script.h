// Which script boots an OS folder: the "path" member of autorun.json, else autorun.sh.
#pragma once

#include <cstddef>

// Writes the script path relative to folder into out (512 bytes) and returns 0, or returns -1
// and leaves out untouched when the folder has no start script. Only reads. At most 16 "path"
// members of one autorun.json are looked at; a file holding more is logged once.
[[nodiscard]] int find_start_script(const char* folder, char (&out)[512]);

// The next "path": "..." member in text, found by plain text search: value and length receive
// the bytes between its quotes, and the result is where to search on; nullptr when none is left.
[[nodiscard]] const char* next_path_candidate(const char* text, const char*& value, size_t& length);
