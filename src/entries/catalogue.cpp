#include "entries/catalogue.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/log.h"
#include "entries/entry_image.h"
#include "entries/start_script.h"

EntryCatalogue catalogue;
int32_t stock_title_given;

namespace {

// Every folder costs file system look-ups before anything is on the screen; a real storage holds
// a handful, and the catalogue has room for 63.
constexpr int MAX_FOLDERS_SCANNED = 256;

// strcasecmp compares unsigned bytes and, since the program never sets a locale, folds A-Z only;
// a title that is a prefix of another sorts first.
int compare_titles(const BootEntry& a, const BootEntry& b)
{
    return strcasecmp(a.title, b.title);
}

// Insertion sort keeps equal titles in listing order and needs no scratch space.
void sort_os_entries()
{
    for (int i = 2; i < catalogue.count; i++) {
        BootEntry moving = catalogue.entries[i];
        int j = i;
        while (j > 1 && compare_titles(catalogue.entries[j - 1], moving) > 0) {
            catalogue.entries[j] = catalogue.entries[j - 1];
            j--;
        }
        catalogue.entries[j] = moving;
    }
}

// The id is printed as the result line, which the boot script reads as one line naming the
// entry; "stock" there means the stock firmware.
bool usable_id(const char* name)
{
    if (strcmp(name, "stock") == 0) {
        log_line("mods: skipping \"%s\": the name of the stock firmware", name);
        return false;
    }
    for (const char* c = name; *c; c++) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
            log_line("mods: skipping \"%s\": control characters in the name", name);
            return false;
        }
    }
    return true;
}

// The skip line's reason for a folder without a start script, naming what was looked for;
// where is "autorun/" when the trouble lies in the autorun subfolder.
void describe_miss(const StartScriptMiss& m, const char* where, char* why, size_t size)
{
    const char* v = m.value;
    switch (m.why) {
    case ScriptMiss::NOTHING_THERE:
        snprintf(why, size, "no start script (looked for autorun/autorun.json, autorun/autorun.sh, "
                            "autorun.json and autorun.sh)");
        break;
    case ScriptMiss::JSON_NOT_REGULAR:
        snprintf(why, size, "%sautorun.json is not a regular file", where);
        break;
    case ScriptMiss::JSON_UNREADABLE:
        snprintf(why, size, "%sautorun.json cannot be read (%s)", where, strerror(m.error));
        break;
    case ScriptMiss::NO_PATH_MEMBER:
        snprintf(why, size, "%sautorun.json has no \"path\" member naming the script, "
                            "as in {\"path\": \"start.sh\"}", where);
        break;
    case ScriptMiss::PATH_EMPTY:
        snprintf(why, size, "the \"path\" in %sautorun.json is empty", where);
        break;
    case ScriptMiss::PATH_TOO_LONG:
        snprintf(why, size, "the \"path\" in %sautorun.json is longer than 511 bytes", where);
        break;
    case ScriptMiss::PATH_OUTSIDE:
        snprintf(why, size, "%sautorun.json names \"%s\", which is not inside the folder (a leading \"/\" or \"..\")",
                 where, v);
        break;
    case ScriptMiss::PATH_CONTROL:
        snprintf(why, size, "%sautorun.json names \"%s\", which holds a control character", where, v);
        break;
    case ScriptMiss::PATH_MISSING:
        snprintf(why, size, "%sautorun.json names \"%s\": %s%s does not exist", where, v, where, v);
        break;
    case ScriptMiss::PATH_NOT_REGULAR:
        snprintf(why, size, "%sautorun.json names \"%s\": %s%s is not a regular file", where, v, where, v);
        break;
    case ScriptMiss::PATH_UNREACHABLE:
        snprintf(why, size, "%sautorun.json names \"%s\": %s%s cannot be examined (%s)", where, v, where, v,
                 strerror(m.error));
        break;
    case ScriptMiss::SH_NOT_REGULAR:
        snprintf(why, size, "%sautorun.sh is not a regular file", where);
        break;
    }
}

// Whether the folder under mods/ becomes an entry: fills e's id and script_path and tells whether
// its script lies in the autorun subfolder, or logs why not (names that are not folders, such as
// a plain file in mods/, stay silent).
bool qualify(const char* dir, const char* name, BootEntry& e, bool& in_subfolder)
{
    char folder[1024];
    char sub[1024];
    if (format_path(folder, sizeof folder, "%s/mods/%s", dir, name) != 0 ||
        format_path(sub, sizeof sub, "%s/autorun", folder) != 0) {
        log_line("mods: skipping \"%s\": its path is too long", name);
        return false;
    }
    struct stat st {};
    if (stat(folder, &st) != 0 || !S_ISDIR(st.st_mode))
        return false;

    char script[512];
    StartScriptMiss sub_miss;
    StartScriptMiss top_miss;
    in_subfolder = find_start_script(sub, script, &sub_miss) == 0;
    if (!in_subfolder && find_start_script(folder, script, &top_miss) != 0) {
        // The autorun subfolder is tried first, so its trouble is the one to fix. Room for a
        // reason that names a 511-byte script path twice; the log line cuts what is too long.
        char why[1280];
        if (sub_miss.why != ScriptMiss::NOTHING_THERE)
            describe_miss(sub_miss, "autorun/", why, sizeof why);
        else
            describe_miss(top_miss, "", why, sizeof why);
        log_line("mods: skipping \"%s\": %s", name, why);
        return false;
    }
    if (!usable_id(name))
        return false;

    if (format_path(e.script_path, sizeof e.script_path, "%s%s", in_subfolder ? "autorun/" : "", script) != 0) {
        log_line("mods: skipping \"%s\": its script path is too long", name);
        return false;
    }
    snprintf(e.id, sizeof e.id, "%s", name);
    return true;
}

// Title and picture of an entry that qualify() filled; its paths are known to fit.
void fill_title_and_picture(const char* dir, BootEntry& e, bool in_subfolder)
{
    char folder[1024];
    char sub[1024];
    if (format_path(folder, sizeof folder, "%s/mods/%s", dir, e.id) != 0 ||
        format_path(sub, sizeof sub, "%s/autorun", folder) != 0)
        return;
    const char* base = in_subfolder ? sub : folder;

    char path[1100];
    if (format_path(path, sizeof path, "%s/gridlaunch.txt", base) == 0)
        read_first_line(path, e.title, sizeof e.title, dir);
    if (e.title[0] == '\0' && in_subfolder && format_path(path, sizeof path, "%s/gridlaunch.txt", folder) == 0)
        read_first_line(path, e.title, sizeof e.title, dir);
    // A folder name longer than a title is shown cut; the id keeps it whole.
    if (e.title[0] == '\0')
        snprintf(e.title, sizeof e.title, "%.*s", static_cast<int>(sizeof e.title - 1), e.id);

    find_entry_image(base, true, e.image_path);
    if (e.image_path[0] == '\0' && in_subfolder)
        find_entry_image(folder, false, e.image_path);
}

// Which folders a full menu leaves out must not depend on the file system's listing order: the
// menu keeps the OS folders whose names come first in byte order.
struct Overflow {
    int count;
    char first[256];  // the first left out, in byte order
};

void leave_out(Overflow& overflow, const char* name)
{
    if (overflow.count == 0 || strcmp(name, overflow.first) < 0)
        snprintf(overflow.first, sizeof overflow.first, "%s", name);
    overflow.count++;
}

// Adds a qualified folder, or when the menu is full keeps the byte-order first of it and the
// entries so far. Titles and pictures come later, for the folders kept only.
void add_os_entry(const BootEntry& candidate, bool in_subfolder, bool (&subfolder_entry)[MAX_ENTRIES],
                  Overflow& overflow)
{
    if (catalogue.count < MAX_ENTRIES) {
        catalogue.entries[catalogue.count] = candidate;
        subfolder_entry[catalogue.count] = in_subfolder;
        catalogue.count++;
        return;
    }
    int last = 1;
    for (int i = 2; i < catalogue.count; i++)
        if (strcmp(catalogue.entries[i].id, catalogue.entries[last].id) > 0)
            last = i;
    if (strcmp(candidate.id, catalogue.entries[last].id) > 0) {
        leave_out(overflow, candidate.id);
        return;
    }
    leave_out(overflow, catalogue.entries[last].id);
    catalogue.entries[last] = candidate;
    subfolder_entry[last] = in_subfolder;
}

}  // namespace

void catalogue_build(const char* dir)
{
    memset(&catalogue, 0, sizeof catalogue);
    BootEntry& stock = catalogue.entries[0];
    catalogue.count = 1;
    snprintf(stock.id, sizeof stock.id, "stock");
    char own[1024];
    char path[1100];
    if (format_path(own, sizeof own, "%s/gridlaunch", dir) == 0) {
        if (format_path(path, sizeof path, "%s/gridlaunch.txt", own) == 0)
            read_first_line(path, stock.title, sizeof stock.title, dir);
        find_entry_image(own, false, stock.image_path);
    }
    stock_title_given = stock.title[0] != '\0';
    if (!stock_title_given)
        snprintf(stock.title, sizeof stock.title, "AKAI original firmware");

    char mods[1024];
    DIR* listing = format_path(mods, sizeof mods, "%s/mods", dir) == 0 ? opendir(mods) : nullptr;
    if (!listing) {
        log_line("no mods folder: %s", mods[0] ? mods : dir);
        return;
    }
    int scanned = 0;
    bool subfolder_entry[MAX_ENTRIES] = {};
    Overflow overflow{};
    while (dirent* e = readdir(listing)) {
        if (e->d_name[0] == '.' || e->d_name[0] == '_')
            continue;
        if (scanned == MAX_FOLDERS_SCANNED) {
            log_line("mods: %d folders looked at, the rest of %s is not listed", MAX_FOLDERS_SCANNED, mods);
            break;
        }
        scanned++;
        BootEntry candidate{};
        bool in_subfolder = false;
        if (qualify(dir, e->d_name, candidate, in_subfolder))
            add_os_entry(candidate, in_subfolder, subfolder_entry, overflow);
    }
    closedir(listing);
    if (overflow.count > 0)
        log_line("mods: the menu is full: %d OS folders not listed (first: %s)", overflow.count, overflow.first);
    for (int i = 1; i < catalogue.count; i++)
        fill_title_and_picture(dir, catalogue.entries[i], subfolder_entry[i]);
    sort_os_entries();

    for (int i = 0; i < catalogue.count; i++) {
        const BootEntry& e = catalogue.entries[i];
        log_line("entry %d: %s [%s] script: %s, image: %s", i + 1, e.title, e.id,
                 e.script_path[0] ? e.script_path : "-", e.image_path[0] ? e.image_path : "(generated)");
    }
}
