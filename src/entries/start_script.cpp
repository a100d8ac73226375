#include "entries/start_script.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/options.h"

namespace {

// Reused by every call; the calls never overlap.
char json[65536];

// A real autorun.json names one script; a file of thousands of failing candidates in every
// folder would keep the boot busy with file system look-ups and nothing on the screen.
constexpr int MAX_CANDIDATES = 16;

// The "path" value from start to its closing quote, when it names a script we may hand out:
// relative, not climbing out of the folder, free of control bytes (the answer is one line for
// the boot script, and no terminal escapes), and an existing regular file. why and error say
// what is wrong with it otherwise.
bool acceptable(const char* folder, const char* value, size_t length, ScriptMiss& why, int& error)
{
    if (length == 0 || length > 511) {
        why = length == 0 ? ScriptMiss::PATH_EMPTY : ScriptMiss::PATH_TOO_LONG;
        return false;
    }
    for (size_t i = 0; i < length; i++) {
        if (static_cast<unsigned char>(value[i]) < 0x20 || value[i] == 0x7F) {
            why = ScriptMiss::PATH_CONTROL;
            return false;
        }
    }
    char candidate[512];
    memcpy(candidate, value, length);
    candidate[length] = '\0';
    if (value[0] == '/' || strstr(candidate, "..")) {
        why = ScriptMiss::PATH_OUTSIDE;
        return false;
    }
    char path[1200];
    struct stat st {};
    if (format_path(path, sizeof path, "%s/%s", folder, candidate) != 0 || stat(path, &st) != 0) {
        error = errno;
        why = error == ENOENT || error == ENOTDIR ? ScriptMiss::PATH_MISSING : ScriptMiss::PATH_UNREACHABLE;
        return false;
    }
    if (!S_ISREG(st.st_mode)) {
        why = ScriptMiss::PATH_NOT_REGULAR;
        return false;
    }
    // The boot script runs it as root: a link to a file elsewhere would run that file.
    if (resolves_outside_storage(path, options.autorun)) {
        why = ScriptMiss::SCRIPT_LEAVES;
        return false;
    }
    return true;
}

// Whether name in folder is there at all, following symbolic links: a missing file is no
// problem of its own, one that is there but unusable is what its author needs to hear of.
bool present(const char* path, struct stat& st, int& error)
{
    if (stat(path, &st) == 0)
        return true;
    error = errno;
    return error != ENOENT && error != ENOTDIR;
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

int find_start_script(const char* folder, char (&out)[512], StartScriptMiss* miss)
{
    StartScriptMiss own{};
    StartScriptMiss& m = miss ? *miss : own;
    m.why = ScriptMiss::NOTHING_THERE;
    m.error = 0;
    m.value[0] = '\0';

    char path[1200];
    struct stat st {};
    bool json_there = format_path(path, sizeof path, "%s/autorun.json", folder) == 0 && present(path, st, m.error);
    int fd = json_there ? open_regular_file(path, options.autorun) : -1;
    if (json_there && fd < 0) {
        m.why = errno == EINVAL ? ScriptMiss::JSON_NOT_REGULAR : ScriptMiss::JSON_UNREADABLE;
        m.error = errno;
    }
    if (fd >= 0) {
        read_json(fd);
        close(fd);
        m.why = ScriptMiss::NO_PATH_MEMBER;
        const char* p = json;
        const char* value = nullptr;
        size_t length = 0;
        for (int tried = 0; (p = next_path_candidate(p, value, length)) != nullptr; tried++) {
            if (tried == MAX_CANDIDATES) {
                log_problem(path, "%s: more than %d \"path\" members, the rest ignored", path, MAX_CANDIDATES);
                break;
            }
            ScriptMiss why = ScriptMiss::NO_PATH_MEMBER;
            int error = 0;
            if (acceptable(folder, value, length, why, error)) {
                memcpy(out, value, length);
                out[length] = '\0';
                return 0;
            }
            if (tried == 0) {
                m.why = why;
                m.error = error;
                snprintf(m.value, sizeof m.value, "%.*s", static_cast<int>(length < 511 ? length : 511), value);
            }
        }
    }
    if (format_path(path, sizeof path, "%s/autorun.sh", folder) == 0) {
        int error = 0;
        bool sh_there = present(path, st, error);
        bool regular = sh_there && error == 0 && S_ISREG(st.st_mode);
        if (regular && !resolves_outside_storage(path, options.autorun)) {
            snprintf(out, sizeof out, "autorun.sh");
            return 0;
        }
        if (sh_there && !json_there)
            m.why = regular ? ScriptMiss::SCRIPT_LEAVES : ScriptMiss::SH_NOT_REGULAR;
    }
    return -1;
}
