#include "entries/catalogue.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>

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

void add_os_folder(const char* dir, const char* name)
{
    char folder[1024];
    char sub[1024];
    if (format_path(folder, sizeof folder, "%s/mods/%s", dir, name) != 0 ||
        format_path(sub, sizeof sub, "%s/autorun", folder) != 0) {
        log_line("mods: skipping \"%s\": its path is too long", name);
        return;
    }

    char script[512];
    bool in_subfolder = find_start_script(sub, script) == 0;
    if (!in_subfolder && find_start_script(folder, script) != 0)
        return;
    const char* base = in_subfolder ? sub : folder;
    if (!usable_id(name))
        return;

    BootEntry& e = catalogue.entries[catalogue.count];
    if (format_path(e.script_path, sizeof e.script_path, "%s%s", in_subfolder ? "autorun/" : "", script) != 0) {
        log_line("mods: skipping \"%s\": its script path is too long", name);
        return;
    }
    catalogue.count++;
    snprintf(e.id, sizeof e.id, "%s", name);

    char path[1100];
    if (format_path(path, sizeof path, "%s/gridlaunch.txt", base) == 0)
        read_first_line(path, e.title, sizeof e.title);
    if (e.title[0] == '\0' && in_subfolder && format_path(path, sizeof path, "%s/gridlaunch.txt", folder) == 0)
        read_first_line(path, e.title, sizeof e.title);
    // A folder name longer than a title is shown cut; the id keeps it whole.
    if (e.title[0] == '\0')
        snprintf(e.title, sizeof e.title, "%.*s", static_cast<int>(sizeof e.title - 1), name);

    find_entry_image(base, true, e.image_path);
    if (e.image_path[0] == '\0' && in_subfolder)
        find_entry_image(folder, false, e.image_path);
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
            read_first_line(path, stock.title, sizeof stock.title);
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
    while (catalogue.count < MAX_ENTRIES) {
        dirent* e = readdir(listing);
        if (!e)
            break;
        if (e->d_name[0] == '.' || e->d_name[0] == '_')
            continue;
        if (scanned == MAX_FOLDERS_SCANNED) {
            log_line("mods: %d folders looked at, the rest of %s is not listed", MAX_FOLDERS_SCANNED, mods);
            break;
        }
        scanned++;
        add_os_folder(dir, e->d_name);
    }
    closedir(listing);
    sort_os_entries();

    for (int i = 0; i < catalogue.count; i++) {
        const BootEntry& e = catalogue.entries[i];
        log_line("entry %d: %s [%s] script: %s, image: %s", i + 1, e.title, e.id,
                 e.script_path[0] ? e.script_path : "-", e.image_path[0] ? e.image_path : "(generated)");
    }
}
