#include "entries/start_script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "frame/files.h"

namespace {

// Reused by every call; the calls never overlap.
char json[65536];

bool is_regular_file(const char* path)
{
    struct stat st {};
    return stat(path, &st) == 0 && S_ISREG(st.st_mode);
}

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
    snprintf(path, sizeof path, "%s/%s", folder, candidate);
    return is_regular_file(path);
}

}  // namespace

int find_start_script(const char* folder, char (&out)[512])
{
    char path[1200];
    snprintf(path, sizeof path, "%s/autorun.json", folder);
    if (int fd = open_regular_file(path); fd >= 0) {
        size_t n = 0;
        while (n < sizeof json - 1) {
            ssize_t got = read(fd, json + n, sizeof json - 1 - n);
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                break;
            n += static_cast<size_t>(got);
        }
        close(fd);
        json[n] = '\0';
        const char* p = json;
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
            const char* value = p + 1;
            const char* end = strchr(value, '"');
            if (!end)
                break;
            size_t length = static_cast<size_t>(end - value);
            if (acceptable(folder, value, length)) {
                memcpy(out, value, length);
                out[length] = '\0';
                return 0;
            }
            p = end + 1;
        }
    }
    snprintf(path, sizeof path, "%s/autorun.sh", folder);
    if (is_regular_file(path)) {
        snprintf(out, sizeof out, "autorun.sh");
        return 0;
    }
    return -1;
}
