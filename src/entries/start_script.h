// Which script boots an OS folder: the "path" member of autorun.json, else autorun.sh.
#pragma once

#include <cstddef>

// Why a folder has no start script, for the line that tells the folder's author what to fix.
enum class ScriptMiss {
    NOTHING_THERE,     // neither autorun.json nor autorun.sh
    JSON_NOT_REGULAR,  // autorun.json is a folder, a FIFO, a device...
    JSON_UNREADABLE,   // autorun.json cannot be examined or opened: error
    NO_PATH_MEMBER,    // autorun.json holds no "path": "..." member
    PATH_EMPTY,
    PATH_TOO_LONG,     // more than 511 bytes
    PATH_OUTSIDE,      // absolute, or holding ".."
    PATH_CONTROL,      // holding a control byte (a line feed, an escape...)
    PATH_MISSING,      // names no file
    PATH_NOT_REGULAR,  // names a folder, a FIFO, a device...
    PATH_UNREACHABLE,  // cannot be examined: error
    SH_NOT_REGULAR,    // autorun.sh is there but no regular file
    SCRIPT_LEAVES,     // the script, or a folder on its way, is a link leading outside --autorun
};

struct StartScriptMiss {
    ScriptMiss why;
    int error;        // the errno of JSON_UNREADABLE and PATH_UNREACHABLE
    char value[512];  // the first rejected "path" value, cut to fit
};

// Writes the script path relative to folder into out (512 bytes) and returns 0, or returns -1
// and leaves out untouched when the folder has no start script; then miss, when given, says why
// (a problem of autorun.json before one of autorun.sh, the first rejected "path" member first).
// A script under --autorun that resolves to a place outside it is refused like a missing one.
// Only reads. At most 16 "path" members of one autorun.json are looked at; a file holding more
// is logged once.
[[nodiscard]] int find_start_script(const char* folder, char (&out)[512], StartScriptMiss* miss = nullptr);
