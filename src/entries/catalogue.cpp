#include "entries/catalogue.h"

#include <cstdio>
#include <cstring>
#include <dirent.h>
#include <strings.h>

#include "entries/entry_image.h"
#include "entries/start_script.h"
#include "frame/files.h"
#include "frame/log.h"

EntryCatalogue catalogue;
int32_t stock_title_given;

namespace {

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

void add_os_folder(const char* dir, const char* name)
{
    char folder[1024];
    snprintf(folder, sizeof folder, "%s/mods/%s", dir, name);
    char sub[1024];
    snprintf(sub, sizeof sub, "%s/autorun", folder);

    char script[512];
    bool in_subfolder = find_start_script(sub, script) == 0;
    if (!in_subfolder && find_start_script(folder, script) != 0)
        return;
    const char* base = in_subfolder ? sub : folder;

    BootEntry& e = catalogue.entries[catalogue.count++];
    snprintf(e.id, sizeof e.id, "%s", name);

    char path[1100];
    snprintf(path, sizeof path, "%s/gridlaunch.txt", base);
    read_first_line(path, e.title, sizeof e.title);
    if (e.title[0] == '\0' && in_subfolder) {
        snprintf(path, sizeof path, "%s/gridlaunch.txt", folder);
        read_first_line(path, e.title, sizeof e.title);
    }
    if (e.title[0] == '\0')
        snprintf(e.title, sizeof e.title, "%s", name);

    find_entry_image(base, true, e.image_path);
    if (e.image_path[0] == '\0' && in_subfolder)
        find_entry_image(folder, false, e.image_path);

    snprintf(e.script_path, sizeof e.script_path, "%s%s", in_subfolder ? "autorun/" : "", script);
}

}  // namespace

void catalogue_build(const char* dir)
{
    memset(&catalogue, 0, sizeof catalogue);
    BootEntry& stock = catalogue.entries[0];
    catalogue.count = 1;
    snprintf(stock.id, sizeof stock.id, "stock");
    char own[1024];
    snprintf(own, sizeof own, "%s/gridlaunch", dir);
    char path[1100];
    snprintf(path, sizeof path, "%s/gridlaunch.txt", own);
    read_first_line(path, stock.title, sizeof stock.title);
    stock_title_given = stock.title[0] != '\0';
    if (!stock_title_given)
        snprintf(stock.title, sizeof stock.title, "AKAI original firmware");
    find_entry_image(own, false, stock.image_path);

    char mods[1024];
    snprintf(mods, sizeof mods, "%s/mods", dir);
    DIR* listing = opendir(mods);
    if (!listing) {
        log_line("no mods folder: %s", mods);
        return;
    }
    while (catalogue.count < MAX_ENTRIES) {
        dirent* e = readdir(listing);
        if (!e)
            break;
        if (e->d_name[0] == '.' || e->d_name[0] == '_')
            continue;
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
