#include "entries/catalogue.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include "base/files.h"
#include "base/log.h"
#include "base/text_escape.h"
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
bool usable_id(const char* folder, const char* name)
{
    if (strcmp(name, "stock") == 0) {
        log_problem(folder, "mods: skipping \"%s\": the name of the stock firmware", name);
        return false;
    }
    for (const char* c = name; *c; c++) {
        if (static_cast<unsigned char>(*c) < 0x20 || *c == 0x7F) {
            log_problem(folder, "mods: skipping \"%s\": control characters in the name", name);
            return false;
        }
    }
    return true;
}

// Windows-1252's characters for 0x80-0x9F (0 where it has none); 0xA0-0xFF are Latin-1's.
constexpr uint16_t CP1252_HIGH[32] = {
    0x20AC, 0,      0x201A, 0x0192, 0x201E, 0x2026, 0x2020, 0x2021, 0x02C6, 0x2030, 0x0160,
    0x2039, 0x0152, 0,      0x017D, 0,      0,      0x2018, 0x2019, 0x201C, 0x201D, 0x2022,
    0x2013, 0x2014, 0x02DC, 0x2122, 0x0161, 0x203A, 0x0153, 0,      0x017E, 0x0178,
};

// Whether text is UTF-8 throughout; a sequence that the line's cut at capacity split is dropped.
bool utf8_or_cut(char* text, size_t capacity)
{
    size_t length = strlen(text);
    const auto* s = reinterpret_cast<const unsigned char*>(text);
    for (size_t i = 0; i < length;) {
        size_t n = utf8_sequence_length(s + i, length - i);
        if (n > 0) {
            i += n;
            continue;
        }
        bool cut_short = length == capacity - 1 && length - i < 4 && s[i] >= 0xC2 && s[i] <= 0xF4;
        for (size_t k = i + 1; cut_short && k < length; k++)
            cut_short = (s[k] & 0xC0) == 0x80;
        if (!cut_short)
            return false;
        text[i] = '\0';
        return true;
    }
    return true;
}

// The first line of a title file. The editors that do not write UTF-8 write Windows-1252 (of
// which Latin-1 is a part), so a title that is not UTF-8 is read as that, with one line saying
// so, and is shown as its author wrote it; a character that does not fit is left out whole.
void read_title(const char* path, char (&title)[160], const char* storage_root)
{
    char raw[160];
    read_first_line(path, raw, sizeof raw, storage_root);
    if (utf8_or_cut(raw, sizeof raw)) {
        memcpy(title, raw, sizeof title);
        return;
    }
    size_t out = 0;
    for (const unsigned char* c = reinterpret_cast<const unsigned char*>(raw); *c; c++) {
        uint32_t u = *c < 0x80 ? *c : *c < 0xA0 ? CP1252_HIGH[*c - 0x80] : *c;
        if (u == 0)
            u = 0xFFFD;
        char bytes[3];
        size_t n = 0;
        if (u < 0x80) {
            bytes[n++] = static_cast<char>(u);
        } else if (u < 0x800) {
            bytes[n++] = static_cast<char>(0xC0 | (u >> 6));
            bytes[n++] = static_cast<char>(0x80 | (u & 0x3F));
        } else {
            bytes[n++] = static_cast<char>(0xE0 | (u >> 12));
            bytes[n++] = static_cast<char>(0x80 | ((u >> 6) & 0x3F));
            bytes[n++] = static_cast<char>(0x80 | (u & 0x3F));
        }
        if (out + n >= sizeof title)
            break;
        memcpy(title + out, bytes, n);
        out += n;
    }
    title[out] = '\0';
    log_problem(path, "%s: not UTF-8, read as Windows-1252 (Latin-1): save it as UTF-8", path);
}

// The skip line's reason for a folder without a start script, naming what was looked for;
// where is "autorun/" when the trouble lies in the autorun subfolder.
void describe_miss(const StartScriptMiss& m, const char* where, char* why, size_t size)
{
    const char* v = m.value;
    switch (m.why) {
    case ScriptMiss::NOTHING_THERE:
        snprintf(why, size,
                 "no start script (looked for autorun/autorun.json, autorun/autorun.sh, "
                 "autorun.json and autorun.sh)");
        break;
    case ScriptMiss::JSON_NOT_REGULAR: snprintf(why, size, "%sautorun.json is not a regular file", where); break;
    case ScriptMiss::JSON_UNREADABLE:
        snprintf(why, size, "%sautorun.json cannot be read (%s)", where, strerror(m.error));
        break;
    case ScriptMiss::NO_PATH_MEMBER:
        snprintf(why, size,
                 "%sautorun.json has no \"path\" member naming the script, "
                 "as in {\"path\": \"start.sh\"}",
                 where);
        break;
    case ScriptMiss::PATH_EMPTY: snprintf(why, size, "the \"path\" in %sautorun.json is empty", where); break;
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
    case ScriptMiss::SH_NOT_REGULAR: snprintf(why, size, "%sautorun.sh is not a regular file", where); break;
    case ScriptMiss::SCRIPT_LEAVES:
        snprintf(why, size, "its start script is a link leading outside the storage");
        break;
    }
}

// A folder without a start script may hold thousands of files: as the picture search does, only
// the first names it lists are looked at for a start script in another case.
constexpr int MAX_NAMES_FOR_CASE = 256;

// The name a start script was given in another case ("Autorun.sh", "AUTORUN/autorun.json"), which
// the boot script would not find; it goes to out (600 bytes) as a path inside folder.
bool miscased_in(const char* folder, const char* prefix, char (&out)[600])
{
    DIR* listing = opendir(folder);
    if (!listing)
        return false;
    bool found = false;
    int names = 0;
    while (dirent* e = names++ < MAX_NAMES_FOR_CASE ? readdir(listing) : nullptr) {
        if (strcasecmp(e->d_name, "autorun.sh") == 0 || strcasecmp(e->d_name, "autorun.json") == 0) {
            snprintf(out, sizeof out, "%s%.*s", prefix, 255, e->d_name);
            found = true;
            break;
        }
    }
    closedir(listing);
    return found;
}

bool find_miscased_script(const char* folder, char (&out)[600])
{
    DIR* listing = opendir(folder);
    if (!listing)
        return false;
    char sub[1024] = "";
    char prefix[300] = "";
    int names = 0;
    while (dirent* e = names++ < MAX_NAMES_FOR_CASE ? readdir(listing) : nullptr) {
        if (strcasecmp(e->d_name, "autorun") == 0 && format_path(sub, sizeof sub, "%s/%s", folder, e->d_name) == 0) {
            snprintf(prefix, sizeof prefix, "%.*s/", 255, e->d_name);
            break;
        }
    }
    closedir(listing);
    return miscased_in(folder, "", out) || (sub[0] && miscased_in(sub, prefix, out));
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
        log_problem(dir, "mods: skipping \"%s\": its path is too long", name);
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
        char miscased[600];
        if (sub_miss.why == ScriptMiss::NOTHING_THERE && top_miss.why == ScriptMiss::NOTHING_THERE &&
            find_miscased_script(folder, miscased)) {
            log_problem(folder, "mods: skipping \"%s\": %s; found \"%s\", but script names are case-sensitive", name,
                        why, miscased);
            return false;
        }
        log_problem(folder, "mods: skipping \"%s\": %s", name, why);
        return false;
    }
    if (!usable_id(folder, name))
        return false;

    if (format_path(e.script_path, sizeof e.script_path, "%s%s", in_subfolder ? "autorun/" : "", script) != 0) {
        log_problem(folder, "mods: skipping \"%s\": its script path is too long", name);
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
        read_title(path, e.title, dir);
    if (e.title[0] == '\0' && in_subfolder && format_path(path, sizeof path, "%s/gridlaunch.txt", folder) == 0)
        read_title(path, e.title, dir);
    // A folder name longer than a title is shown cut; the id keeps it whole.
    if (e.title[0] == '\0')
        snprintf(e.title, sizeof e.title, "%.*s", static_cast<int>(sizeof e.title - 1), e.id);

    find_entry_image(base, true, e.image_path);
    if (e.image_path[0] == '\0' && in_subfolder)
        find_entry_image(folder, false, e.image_path);
}

// Which folders a full menu leaves out must not depend on the file system's listing order: the
// menu keeps the OS folders whose names come first in byte order. Every folder left out is kept
// by name for the line that lists them; no more can be left out than are looked at.
constexpr int MAX_LEFT_OUT = MAX_FOLDERS_SCANNED;
struct Overflow {
    int count;
    char names[MAX_LEFT_OUT][256];
};
Overflow overflow;

void leave_out(const char* name)
{
    if (overflow.count < MAX_LEFT_OUT)
        snprintf(overflow.names[overflow.count], sizeof overflow.names[0], "%s", name);
    overflow.count++;
}

// One line names the folders left out in byte order, all of them while the line stays within
// 1,000 bytes, else as many as fit and how many more.
void log_left_out(const char* mods)
{
    int n = overflow.count < MAX_LEFT_OUT ? overflow.count : MAX_LEFT_OUT;
    for (int i = 1; i < n; i++) {
        char moving[256];
        memcpy(moving, overflow.names[i], sizeof moving);
        int j = i;
        for (; j > 0 && strcmp(overflow.names[j - 1], moving) > 0; j--)
            memcpy(overflow.names[j], overflow.names[j - 1], sizeof moving);
        memcpy(overflow.names[j], moving, sizeof moving);
    }
    constexpr size_t LINE_BYTES = 1000;
    constexpr size_t PREFIX_BYTES = sizeof "gridlaunch-ui: " - 1;
    char head[96];
    snprintf(head, sizeof head, "mods: the menu is full: %d OS folders not listed: ", overflow.count);
    char list[LINE_BYTES + 1] = "";
    size_t used = 0;
    const size_t room = LINE_BYTES - PREFIX_BYTES - strlen(head) - 1;
    int listed = 0;
    for (; listed < n; listed++) {
        char name[1100];
        escape_text(overflow.names[listed], strlen(overflow.names[listed]), name, sizeof name);
        char more[32] = "";
        if (listed + 1 < overflow.count)
            snprintf(more, sizeof more, " and %d more", overflow.count - listed - 1);
        size_t add = strlen(name) + 2 + (listed > 0 ? 2 : 0);
        // The last name is taken only when the count of the rest would still fit after it.
        if (used + add + strlen(more) > room)
            break;
        used += static_cast<size_t>(
            snprintf(list + used, sizeof list - used, "%s\"%s\"", listed > 0 ? ", " : "", name));
    }
    if (listed < overflow.count)
        snprintf(list + used, sizeof list - used, " and %d more", overflow.count - listed);
    log_problem(mods, "%s%s", head, list);
}

// Adds a qualified folder, or when the menu is full keeps the byte-order first of it and the
// entries so far. Titles and pictures come later, for the folders kept only.
void add_os_entry(const BootEntry& candidate, bool in_subfolder, bool (&subfolder_entry)[MAX_ENTRIES])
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
        leave_out(candidate.id);
        return;
    }
    leave_out(catalogue.entries[last].id);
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
            read_title(path, stock.title, dir);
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
    overflow.count = 0;
    while (dirent* e = readdir(listing)) {
        if (e->d_name[0] == '.' || e->d_name[0] == '_')
            continue;
        if (scanned == MAX_FOLDERS_SCANNED) {
            log_problem(mods, "mods: %d folders looked at, the rest of %s is not listed", MAX_FOLDERS_SCANNED, mods);
            break;
        }
        scanned++;
        BootEntry candidate{};
        bool in_subfolder = false;
        if (qualify(dir, e->d_name, candidate, in_subfolder))
            add_os_entry(candidate, in_subfolder, subfolder_entry);
    }
    closedir(listing);
    if (overflow.count > 0)
        log_left_out(mods);
    for (int i = 1; i < catalogue.count; i++)
        fill_title_and_picture(dir, catalogue.entries[i], subfolder_entry[i]);
    sort_os_entries();

    for (int i = 0; i < catalogue.count; i++) {
        const BootEntry& e = catalogue.entries[i];
        log_line("entry %d: %s [%s] script: %s, image: %s", i + 1, e.title, e.id,
                 e.script_path[0] ? e.script_path : "-", e.image_path[0] ? e.image_path : "(generated)");
    }
}
