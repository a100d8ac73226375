// Hostile titles and versions through every screen: nothing is drawn outside the canvas's
// pixel format, the template screen keeps its margins, and the stock label is what a small
// model says, whatever bytes the titles and the firmware table held.
#include <cstring>

#include "entries/catalogue.h"
#include "entries/firmware.h"
#include "fuzz_files.h"
#include "render/canvas.h"
#include "render/screens.h"
#include "render/theme.h"

namespace {

// Splits the input at 0x00 bytes into fields, each cut to fit its field.
std::string field(const uint8_t*& at, const uint8_t* end, size_t capacity)
{
    const uint8_t* stop = static_cast<const uint8_t*>(memchr(at, 0, static_cast<size_t>(end - at)));
    if (!stop)
        stop = end;
    std::string s(reinterpret_cast<const char*>(at), static_cast<size_t>(stop - at));
    at = stop < end ? stop + 1 : end;
    return s.substr(0, capacity - 1);
}

__attribute__((no_sanitize("coverage", "address"))) void check_pixel_format()
{
    for (uint32_t p : canvas)
        FUZZ_CHECK((p & 0xFF000000u) == 0);
}

// The template screen's text lies within the middle 288 columns and the rows around its
// baselines: the margins keep the background.
__attribute__((no_sanitize("coverage", "address"))) void check_template_margins()
{
    for (int y = 0; y < 240; y++)
        for (int x = 0; x < 320; x++)
            if (y < 60 || y >= 200 || x < 10 || x >= 310)
                FUZZ_CHECK(canvas_at(x, y) == theme.TEMPLATE_BG);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size < 2)
        return 0;
    const uint8_t flags = data[0];
    const int countdown = static_cast<int8_t>(data[1]) * 1000;
    const uint8_t* at = data + 2;
    const uint8_t* end = data + size;

    catalogue = {};
    catalogue.count = 3;
    const std::string titles[3] = {field(at, end, 160), field(at, end, 160), field(at, end, 160)};
    const std::string version = field(at, end, 64);
    for (int i = 0; i < 3; i++) {
        BootEntry& e = catalogue.entries[i];
        snprintf(e.id, sizeof e.id, "%s", i == 0 ? "stock" : titles[i].empty() ? "os" : titles[i].c_str());
        snprintf(e.title, sizeof e.title, "%s", titles[i].empty() ? "t" : titles[i].c_str());
    }
    stock_title_given = flags & 1 && !titles[0].empty();
    snprintf(firmware_version, sizeof firmware_version, "%s", version.c_str());
    firmware_identified.store(flags & 2 ? 1 : 0);
    theme = ThemeColours{};
    theme.TEMPLATE_BG = 0x00010203u * (flags >> 4);
    if ((flags & 0x30) == 0x30) {
        draw_switching_off_screen();
        check_pixel_format();
    }

    const std::string shown_version = flags & 2 ? version : "";
    std::string label = stock_title_given       ? catalogue.entries[0].title
                        : shown_version.empty() ? "AKAI original firmware"
                                                : ("AKAI firmware " + shown_version).substr(0, 159);
    FUZZ_CHECK(label == stock_firmware_label());

    // One screen of one entry per input (the stock entry, or an OS entry with the first or the
    // second title), so that the fuzzer's executions go to new titles rather than to redrawing.
    // Counts and positions in the other texts come from the catalogue either way.
    const int entry = (flags >> 2 & 3) % 3;
    switch (flags >> 6) {
    case 0:
        draw_template_screen(entry);
        check_pixel_format();
        check_template_margins();
        break;
    case 1:
        draw_menu_screen(entry, countdown);
        check_pixel_format();
        break;
    case 2:
        draw_switch_off_question(entry, countdown);
        check_pixel_format();
        break;
    default:
        draw_starting_screen(entry);
        check_pixel_format();
        break;
    }
    return 0;
}
