#include "entries/entry_image.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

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

constexpr const char* PICTURE_LIKE[] = {"png", "jpg", "jpeg", "bmp", "raw", "jfif", "jpe", "dib"};

bool picture_like(const char* extension)
{
    for (const char* e : PICTURE_LIKE)
        if (strcasecmp(extension, e) == 0)
            return true;
    return false;
}

// "gridlaunch." and one of the extensions the search takes, in any case.
bool picture_name(const char* name, const char* dot)
{
    if (dot - name != 10)
        return false;
    for (const char* e : EXTENSIONS)
        if (strcasecmp(dot + 1, e) == 0)
            return true;
    return false;
}

struct Search {
    const char* folder;
    bool allow_raw;
    int best_rank;
    char best[1024];
    char raw[1024];
};

// Picture formats that cameras, phones and the web use but the menu does not read, with the name
// the line gives them.
struct UnreadFormat {
    const char* extension;
    const char* name;
};
constexpr UnreadFormat UNREAD_FORMATS[] = {
    {"webp", "WebP"}, {"gif", "GIF"},   {"tif", "TIFF"},  {"tiff", "TIFF"},
    {"heic", "HEIC"}, {"heif", "HEIF"}, {"avif", "AVIF"},
};

void consider(Search& s, const char* name)
{
    if (name[0] == '.')
        return;
    const char* dot = strrchr(name, '.');
    if (!dot)
        return;
    for (const UnreadFormat& f : UNREAD_FORMATS) {
        if (strcasecmp(dot + 1, f.extension) == 0) {
            log_problem(s.folder, "%s/%s: %s is a picture format the menu does not read (PNG, JPEG and BMP are)",
                        s.folder, name, f.name);
            return;
        }
    }
    // A name meant as the picture that the search passes over: "gridlaunch.png.png" (an
    // extension the file manager hid), "gridlaunch.jfif".
    if (strncasecmp(name, "gridlaunch.", 11) == 0 && picture_like(dot + 1) && !picture_name(name, dot)) {
        log_problem(s.folder,
                    "%s/%s: a picture name the menu does not read (gridlaunch.png, .jpg, .jpeg, .bmp or .raw)",
                    s.folder, name);
        return;
    }
    if (!candidate_name(name, dot, s.allow_raw))
        return;
    const char* ext = dot + 1;
    char path[1024];
    struct stat st {};
    if (format_path(path, sizeof path, "%s/%s", s.folder, name) != 0 || !is_regular_file(path, &st))
        return;
    if (dot - name == 10 && strncasecmp(name, "gridlaunch", 10) == 0) {
        for (int i = 0; i < 5; i++) {
            if (strcasecmp(ext, EXTENSIONS[i]) == 0 && i < s.best_rank) {
                s.best_rank = i;
                snprintf(s.best, sizeof s.best, "%s", path);
            }
        }
    }
    if (s.allow_raw && s.raw[0] == '\0' && strcasecmp(ext, "raw") == 0 && st.st_size == RAW_FRAME_BYTES)
        snprintf(s.raw, sizeof s.raw, "%s", path);
}

}  // namespace

void find_entry_image(const char* folder, bool allow_raw, char (&out)[1024])
{
    out[0] = '\0';
    int dir = open(folder, O_RDONLY | O_NONBLOCK | O_DIRECTORY | O_CLOEXEC);
    if (dir < 0)
        return;

    Search s{folder, allow_raw, NO_RANK, "", ""};
    // The listing is read in small pieces rather than through readdir's large buffer: the file
    // system prepares every name a read can take, which costs as much as the look-ups themselves
    // in a folder of thousands.
    alignas(dirent64) char listing[4096];
    int names = 0;
    bool cut = false;
    while (!cut) {
        ssize_t got = getdents64(dir, listing, sizeof listing);
        if (got <= 0)
            break;
        for (ssize_t at = 0; at < got;) {
            const auto* e = reinterpret_cast<const dirent64*>(listing + at);
            at += e->d_reclen;
            if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
                continue;
            if (names == MAX_NAMES) {
                log_problem(folder, "%s: %d names looked at, the rest is not searched for a picture", folder,
                            MAX_NAMES);
                cut = true;
                break;
            }
            names++;
            consider(s, e->d_name);
        }
    }
    close(dir);
    snprintf(out, sizeof out, "%s", s.best_rank != NO_RANK ? s.best : s.raw);
}
