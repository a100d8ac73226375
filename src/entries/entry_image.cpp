#include "entries/entry_image.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/log.h"

namespace {
constexpr const char* EXTENSIONS[] = {"png", "jpg", "jpeg", "bmp", "raw"};
constexpr int NO_RANK = 99;
constexpr off_t RAW_FRAME_BYTES = 307200;
// Every folder is searched before the first frame: a folder of thousands of files must not hold
// the boot up, and a real OS folder holds far fewer names than this.
constexpr int MAX_NAMES = 256;

// Whether the name could be the picture at all; only those cost a look-up.
bool candidate_name(const char* name, const char* dot, bool allow_raw)
{
    if (dot - name == 10 && strncasecmp(name, "gridlaunch", 10) == 0)
        return true;
    return allow_raw && strcasecmp(dot + 1, "raw") == 0;
}
}  // namespace

void find_entry_image(const char* folder, bool allow_raw, char (&out)[1024])
{
    out[0] = '\0';
    DIR* dir = opendir(folder);
    if (!dir)
        return;

    char best[1024] = "";
    char raw[1024] = "";
    int best_rank = NO_RANK;
    int names = 0;
    while (dirent* e = readdir(dir)) {
        const char* name = e->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0)
            continue;
        if (names == MAX_NAMES) {
            log_line("%s: %d names looked at, the rest is not searched for a picture", folder, MAX_NAMES);
            break;
        }
        names++;
        if (name[0] == '.')
            continue;
        const char* dot = strrchr(name, '.');
        if (!dot || !candidate_name(name, dot, allow_raw))
            continue;
        const char* ext = dot + 1;
        char path[1024];
        struct stat st {};
        if (format_path(path, sizeof path, "%s/%s", folder, name) != 0 || !is_regular_file(path, &st))
            continue;
        if (dot - name == 10 && strncasecmp(name, "gridlaunch", 10) == 0) {
            for (int i = 0; i < 5; i++) {
                if (strcasecmp(ext, EXTENSIONS[i]) == 0 && i < best_rank) {
                    best_rank = i;
                    snprintf(best, sizeof best, "%s", path);
                }
            }
        }
        if (allow_raw && raw[0] == '\0' && strcasecmp(ext, "raw") == 0 && st.st_size == RAW_FRAME_BYTES)
            snprintf(raw, sizeof raw, "%s", path);
    }
    closedir(dir);
    snprintf(out, sizeof out, "%s", best_rank != NO_RANK ? best : raw);
}
