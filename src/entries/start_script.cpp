#include "entries/start_script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"

namespace {

// Reused by every call; the calls never overlap.
char json[65536];

// A real autorun.json names one script; a file of thousands of failing candidates in every
// folder would keep the boot busy with file system look-ups and nothing on the screen.
constexpr int MAX_CANDIDATES = 16;

// The "path" value from start to its closing quote, when it names a script we may hand out:
// relative, not climbing out of the folder, and an existing regular file.
bool acceptable(const char* folder, const char* value, size_t length)
{
    if (length == 0 || length > 511 || value[0] == '/')
        return false;
    char candidate[512];
    memcpy(candidate, value, length);
    candidate[length] = '\0';
    if (strstr(candidate, ".."))
        return false;
    char path[1200];
    return format_path(path, sizeof path, "%s/%s", folder, candidate) == 0 && is_regular_file(path);
}

size_t read_json(int fd)
{
    size_t n = 0;
    while (n < sizeof json - 1) {
        ssize_t got = read(fd, json + n, sizeof json - 1 - n);
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            break;
        n += static_cast<size_t>(got);
    }
    json[n] = '\0';
    return n;
}

// The next "path": "..." member in text, found by plain text search: value and length receive
// the bytes between its quotes, and the result is where to search on; nullptr when none is left.
const char* next_path_candidate(const char* text, const char*& value, size_t& length)
{
    const char* p = text;
    while ((p = strstr(p, "\"path\"")) != nullptr) {
        p += 6;
        while (isspace(static_cast<unsigned char>(*p)))
            p++;
        if (*p != ':')
            continue;
        p++;
        while (isspace(static_cast<unsigned char>(*p)))
            p++;
        if (*p != '"')
            continue;
        value = p + 1;
        const char* end = strchr(value, '"');
        if (!end)
            return nullptr;
        length = static_cast<size_t>(end - value);
        return end + 1;
    }
    return nullptr;
}

}  // namespace

int find_start_script(const char* folder, char (&out)[512])
{
    char path[1200];
    int fd = format_path(path, sizeof path, "%s/autorun.json", folder) == 0 ? open_regular_file(path) : -1;
    if (fd >= 0) {
        read_json(fd);
        close(fd);
        const char* p = json;
        const char* value = nullptr;
        size_t length = 0;
        for (int tried = 0; (p = next_path_candidate(p, value, length)) != nullptr; tried++) {
            if (tried == MAX_CANDIDATES) {
                log_line("%s: more than %d \"path\" members, the rest ignored", path, MAX_CANDIDATES);
                break;
            }
            if (acceptable(folder, value, length)) {
                memcpy(out, value, length);
                out[length] = '\0';
                return 0;
            }
        }
    }
    if (format_path(path, sizeof path, "%s/autorun.sh", folder) == 0 && is_regular_file(path)) {
        snprintf(out, sizeof out, "autorun.sh");
        return 0;
    }
    return -1;
}
