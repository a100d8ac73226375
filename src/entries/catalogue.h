// The list of everything the menu can start: the stock firmware first, then the OS folders.
#pragma once

#include <array>
#include <cstdint>

struct BootEntry {
    char id[256];           // "stock", or the OS folder's name; the result line
    char title[160];        // shown name, UTF-8 passed through
    char image_path[1024];  // empty: the screens draw a template
    char script_path[512];  // relative to the OS folder; empty for the stock entry
};

inline constexpr int MAX_ENTRIES = 64;

struct EntryCatalogue {
    std::array<BootEntry, MAX_ENTRIES> entries;
    int32_t count;
};

extern EntryCatalogue catalogue;
// 1 when the stock entry's title came from the user's gridlaunch.txt.
extern int32_t stock_title_given;

// Builds the catalogue from dir (the storage root) once, and logs one line per entry.
void catalogue_build(const char* dir);
