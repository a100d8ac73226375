#include "render/theme.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "base/files.h"
#include "base/log.h"

ThemeColours theme;

namespace {

struct KeyRow {
    const char* key;
    uint32_t ThemeColours::*colour;
    int32_t ThemeColours::*opacity;
};

#define COLOUR(name) KeyRow{#name, &ThemeColours::name, nullptr}
#define OPACITY(name) KeyRow{#name, nullptr, &ThemeColours::name}
constexpr KeyRow KEYS[] = {
    COLOUR(TOP_BAR_BG),        OPACITY(TOP_BAR_OPACITY),  COLOUR(TOP_BAR_LINE),
    COLOUR(TOP_BAR_TITLE),     COLOUR(TOP_BAR_COUNTDOWN), COLOUR(BOTTOM_BAR_BG),
    OPACITY(BOTTOM_BAR_OPACITY), COLOUR(BOTTOM_BAR_LINE), COLOUR(BOTTOM_BAR_NAME),
    COLOUR(BOTTOM_BAR_INFO),   COLOUR(BOTTOM_BAR_ARROWS), COLOUR(TEMPLATE_BG),
    COLOUR(TEMPLATE_TEXT),     COLOUR(TEMPLATE_SUBTEXT),  COLOUR(POPUP_SHADE),
    OPACITY(POPUP_SHADE_OPACITY), COLOUR(POPUP_BG),       COLOUR(POPUP_BORDER),
    COLOUR(POPUP_TITLE),       COLOUR(POPUP_TEXT),        COLOUR(POPUP_INFO),
    COLOUR(SWITCHOFF_BG),      COLOUR(SWITCHOFF_TEXT),
};
#undef COLOUR
#undef OPACITY
static_assert(sizeof KEYS / sizeof KEYS[0] == 23);

bool is_key_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void apply_colour(const KeyRow& row, const char* value)
{
    const char* digits = value[0] == '#' ? value + 1 : value;
    bool ok = strlen(digits) == 6;
    for (int i = 0; ok && i < 6; i++)
        ok = isxdigit(static_cast<unsigned char>(digits[i]));
    if (!ok) {
        log_line("gridlaunch.conf: %s=\"%s\" is not a #RRGGBB colour, default kept", row.key, value);
        return;
    }
    theme.*(row.colour) = static_cast<uint32_t>(strtoul(digits, nullptr, 16));
}

void apply_opacity(const KeyRow& row, const char* value)
{
    char* end = nullptr;
    errno = 0;
    long v = strtol(value, &end, 10);
    if (value[0] == '\0' || *end != '\0' || errno != 0 || v < 0 || v > 100) {
        log_line("gridlaunch.conf: %s=%s is not 0-100, default kept", row.key, value);
        return;
    }
    theme.*(row.opacity) = static_cast<int32_t>(v);
}

}  // namespace

void apply_configuration_piece(const char* piece)
{
    const char* p = piece;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    if (!is_key_char(*p))
        return;
    char key[64];
    size_t k = 0;
    while (k < 63 && is_key_char(*p))
        key[k++] = *p++;
    key[k] = '\0';
    if (*p != '=')
        return;
    p++;

    char value[128];
    size_t v = 0;
    if (*p == '"' || *p == '\'') {
        char quote = *p++;
        while (*p && *p != quote) {
            if (v < 127)
                value[v++] = *p;
            p++;
        }
    } else {
        while (*p && !isspace(static_cast<unsigned char>(*p))) {
            if (v < 127)
                value[v++] = *p;
            p++;
        }
    }
    value[v] = '\0';

    for (const KeyRow& row : KEYS) {
        if (strcmp(row.key, key) != 0)
            continue;
        if (row.colour)
            apply_colour(row, value);
        else
            apply_opacity(row, value);
        return;
    }
    log_line("gridlaunch.conf: unknown key \"%s\", line ignored", key);
}

void load_configuration(const char* autorun_dir)
{
    char path[1100];
    if (format_path(path, sizeof path, "%s/gridlaunch/gridlaunch.conf", autorun_dir) != 0)
        return;
    FILE* f = open_regular_stream(path, autorun_dir);
    if (!f)
        return;
    // Far above any real theme; a huge file on the storage must not hold the boot up.
    constexpr long LIMIT = 64 * 1024;
    BoundedReader reader{f, LIMIT, false};
    char piece[512];
    while (read_bounded_piece(reader, piece, sizeof piece))
        apply_configuration_piece(piece);
    if (reader.cut)
        log_line("gridlaunch.conf: only the first %ld bytes are read", LIMIT);
    fclose(f);
}
