// Which script boots an OS folder: the "path" member of autorun.json, else autorun.sh.
#pragma once

// Writes the script path relative to folder into out (512 bytes) and returns 0, or returns -1
// and leaves out untouched when the folder has no start script. Only reads. At most 16 "path"
// members of one autorun.json are looked at; a file holding more is logged once.
[[nodiscard]] int find_start_script(const char* folder, char (&out)[512]);
