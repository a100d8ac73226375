// autorun.json scanning: whatever the file holds, find_start_script answers what a small model
// of the "path" search says: the first of at most 16 candidates that is relative, does not climb
// out with "..", holds no control byte, and names a regular file; else autorun.sh when the folder has one. Without a
// script, the reason given is the first candidate's, or that there is none.
#include <cerrno>
#include <cstring>

#include "entries/start_script.h"
#include "fuzz_files.h"

namespace {

std::string with_script;     // a folder with autorun.sh
std::string without_script;  // the same files, but no autorun.sh
MemoryFile json;

bool names_regular_file(const std::string& folder, const std::string& value)
{
    struct stat st {};
    return stat((folder + "/" + value).c_str(), &st) == 0 && S_ISREG(st.st_mode);
}

// What is wrong with a rejected candidate.
ScriptMiss rejection(const std::string& folder, const std::string& value)
{
    if (value.empty())
        return ScriptMiss::PATH_EMPTY;
    if (value.size() > 511)
        return ScriptMiss::PATH_TOO_LONG;
    for (unsigned char c : value)
        if (c < 0x20 || c == 0x7F)
            return ScriptMiss::PATH_CONTROL;
    if (value[0] == '/' || value.find("..") != std::string::npos)
        return ScriptMiss::PATH_OUTSIDE;
    struct stat st {};
    if (stat((folder + "/" + value).c_str(), &st) != 0)
        return errno == ENOENT || errno == ENOTDIR ? ScriptMiss::PATH_MISSING : ScriptMiss::PATH_UNREACHABLE;
    return ScriptMiss::PATH_NOT_REGULAR;
}

// -1 with the reason in why and the first candidate in first, or 0 with the script in out.
int model(const std::string& folder, const std::string& file, std::string& out, ScriptMiss& why, std::string& first)
{
    why = ScriptMiss::NO_PATH_MEMBER;
    const std::string text = file.substr(0, 65535).substr(0, file.find('\0'));
    size_t at = 0;
    int candidates = 0;
    for (;;) {
        size_t key = text.find("\"path\"", at);
        if (key == std::string::npos)
            break;
        size_t p = key + 6;
        while (p < text.size() && ascii_space(static_cast<unsigned char>(text[p])))
            p++;
        if (p >= text.size() || text[p] != ':') {
            at = p;
            continue;
        }
        p++;
        while (p < text.size() && ascii_space(static_cast<unsigned char>(text[p])))
            p++;
        if (p >= text.size() || text[p] != '"') {
            at = p;
            continue;
        }
        size_t close = text.find('"', p + 1);
        if (close == std::string::npos)
            break;
        if (++candidates > 16)
            break;
        const std::string value = text.substr(p + 1, close - p - 1);
        bool control = false;
        for (unsigned char c : value)
            control = control || c < 0x20 || c == 0x7F;
        if (!value.empty() && value.size() <= 511 && !control && value[0] != '/' &&
            value.find("..") == std::string::npos && names_regular_file(folder, value)) {
            out = value;
            return 0;
        }
        if (candidates == 1) {
            why = rejection(folder, value);
            first = value.substr(0, 511);
        }
        at = close + 1;
    }
    if (names_regular_file(folder, "autorun.sh")) {
        out = "autorun.sh";
        return 0;
    }
    return -1;
}

void make_os_folder(const std::string& folder, bool script)
{
    make_folder(folder);
    make_folder(folder + "/bin");
    make_folder(folder + "/dir.sh");
    write_whole_file(folder + "/start.sh", "#!/bin/sh\n");
    write_whole_file(folder + "/bin/start os.sh", "#!/bin/sh\n");
    write_whole_file(folder + "/a\\", "");
    write_whole_file(folder + "/x", "");
    if (script)
        write_whole_file(folder + "/autorun.sh", "#!/bin/sh\n");
    json.link_as(folder + "/autorun.json");
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    const std::string root = scratch_folder();
    with_script = root + "/with";
    without_script = root + "/without";
    make_os_folder(with_script, true);
    make_os_folder(without_script, false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // The first byte picks the folder; the rest is the file.
    const std::string& folder = data[0] & 1 ? with_script : without_script;
    json.set(data + 1, size - 1);
    const std::string file(reinterpret_cast<const char*>(data + 1), size - 1);

    char out[512];
    memset(out, 0x55, sizeof out);
    StartScriptMiss miss;
    int result = find_start_script(folder.c_str(), out, &miss);
    std::string expected;
    ScriptMiss why = ScriptMiss::NOTHING_THERE;
    std::string first;
    int expected_result = model(folder, file, expected, why, first);
    FUZZ_CHECK(result == expected_result);
    if (result == 0) {
        FUZZ_CHECK(strlen(out) < sizeof out && expected == out);
    } else {
        FUZZ_CHECK(static_cast<unsigned char>(out[0]) == 0x55);
        FUZZ_CHECK(miss.why == why);
        FUZZ_CHECK(why == ScriptMiss::NO_PATH_MEMBER || first == miss.value);
    }
    return 0;
}
