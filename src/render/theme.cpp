/*
 * Turns KEY=value lines of a configuration file into the colours and opacities of the global
 * theme. load_configuration feeds the file in pieces to apply_configuration_piece, which splits
 * off key and value, finds the key's row in one table and stores the value through that row's
 * member pointer. A ThemeReading goes along with the pieces and remembers whether a line starts
 * and which rows have been set. A refused value is logged and leaves theme as it was, so the
 * defaults hold for whatever the file does not set.
 */
#include "render/theme.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <strings.h>

#include "base/files.h"
#include "base/log.h"

ThemeColours theme;

namespace {

// Exactly one of the two member pointers is set in a row; a null colour is what sends the value to
// apply_opacity.
struct KeyRow {
    const char* key;
    uint32_t ThemeColours::*colour;
    int32_t ThemeColours::*opacity;
};

// Key text and member come from the same token, so a row cannot name one colour and write another.
#define COLOUR(name)                                                                                                   \
    KeyRow                                                                                                             \
    {                                                                                                                  \
#name, &ThemeColours::name, nullptr                                                                            \
    }
#define OPACITY(name)                                                                                                  \
    KeyRow                                                                                                             \
    {                                                                                                                  \
#name, nullptr, &ThemeColours::name                                                                            \
    }
constexpr KeyRow KEYS[] = {
    COLOUR(TOP_BAR_BG),        OPACITY(TOP_BAR_OPACITY), COLOUR(TOP_BAR_LINE),        COLOUR(TOP_BAR_TITLE),
    COLOUR(TOP_BAR_COUNTDOWN), COLOUR(BOTTOM_BAR_BG),    OPACITY(BOTTOM_BAR_OPACITY), COLOUR(BOTTOM_BAR_LINE),
    COLOUR(BOTTOM_BAR_NAME),   COLOUR(BOTTOM_BAR_INFO),  COLOUR(BOTTOM_BAR_ARROWS),   COLOUR(TEMPLATE_BG),
    COLOUR(TEMPLATE_TEXT),     COLOUR(TEMPLATE_SUBTEXT), COLOUR(POPUP_SHADE),         OPACITY(POPUP_SHADE_OPACITY),
    COLOUR(POPUP_BG),          COLOUR(POPUP_BORDER),     COLOUR(POPUP_TITLE),         COLOUR(POPUP_TEXT),
    COLOUR(POPUP_INFO),        COLOUR(SWITCHOFF_BG),     COLOUR(SWITCHOFF_TEXT),
};
#undef COLOUR
#undef OPACITY
// 20 colours and 3 opacities, one row for each member of ThemeColours. A member without a row
// could not be set: its key would be logged as unknown.
static_assert(sizeof KEYS / sizeof KEYS[0] == 23);

constexpr int KEY_ROWS = static_cast<int>(sizeof KEYS / sizeof KEYS[0]);
static_assert(KEY_ROWS <= 32, "ThemeReading keeps one bit a row");

bool is_key_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

bool is_word_char(char c)
{
    return is_key_char(c) || (c >= 'a' && c <= 'z');
}

const char* kept_what(const ThemeReading& reading, int row)
{
    return (reading.keys_set >> row) & 1 ? "previous value kept" : "default kept";
}

// The "#" may be left out. The length is tested first, so the loop stays inside the string and
// strtoul gets exactly six hex digits, which cannot overflow: "#D62828" gives 0xD62828, while
// "#FFF" has three digits and is refused.
void apply_colour(int row, const char* value, ThemeReading& reading)
{
    const KeyRow& r = KEYS[row];
    const char* digits = value[0] == '#' ? value + 1 : value;
    bool ok = strlen(digits) == 6;
    for (int i = 0; ok && i < 6; i++)
        ok = isxdigit(static_cast<unsigned char>(digits[i]));
    if (!ok) {
        log_problem(reading.path, "gridlaunch.conf: %s=\"%s\" is not a #RRGGBB colour, %s", r.key, value,
                    kept_what(reading, row));
        return;
    }
    theme.*(r.colour) = static_cast<uint32_t>(strtoul(digits, nullptr, 16));
    reading.keys_set |= 1u << row;
}

void apply_opacity(int row, const char* value, ThemeReading& reading)
{
    const KeyRow& r = KEYS[row];
    char* end = nullptr;
    errno = 0;
    long v = strtol(value, &end, 10);
    // An empty value needs its own test, because strtol then leaves end on the NUL just as after a
    // good number. "73%" stops at the "%" and is refused; errno, cleared above, catches numbers
    // too large for a long.
    if (value[0] == '\0' || *end != '\0' || errno != 0 || v < 0 || v > 100) {
        log_problem(reading.path, "gridlaunch.conf: %s=%s is not 0-100, %s", r.key, value, kept_what(reading, row));
        return;
    }
    theme.*(r.opacity) = static_cast<int32_t>(v);
    reading.keys_set |= 1u << row;
}

// The row whose key is word in another case (top_bar_bg, Top_Bar_Bg), or -1.
int row_in_other_case(const char* word, size_t length)
{
    // word is not terminated at length, so the lengths must match first; comparing length
    // characters alone would also accept the mere beginning of a key.
    for (int i = 0; i < KEY_ROWS; i++)
        if (strlen(KEYS[i].key) == length && strncasecmp(KEYS[i].key, word, length) == 0)
            return i;
    return -1;
}

// Why a line that starts with text is no KEY=value line the theme reads: a blank before '=', a
// key in lower case, ':' for '=', no '=' at all. The line is quoted as far as it is useful.
void explain_ignored(const char* line, const ThemeReading& reading)
{
    size_t length = strcspn(line, "\r\n");
    while (length > 0 && isspace(static_cast<unsigned char>(line[length - 1])))
        length--;
    const int shown = length > 100 ? 100 : static_cast<int>(length);
    size_t word = 0;
    while (is_word_char(line[word]))
        word++;
    const char* after = line + word;
    const char* next = after + strspn(after, " \t");
    char why[160];
    // A key in its right case matches here too. Hence has_lower is tested along with other below:
    // "TOP_BAR_BG =x" finds its row but is explained by the blank before "=".
    int other = row_in_other_case(line, word);
    bool has_lower = false;
    for (size_t i = 0; i < word; i++)
        has_lower = has_lower || (line[i] >= 'a' && line[i] <= 'z');
    // Goes first because apply_configuration_piece stops a key at 63 characters, so a longer one
    // ends up here even when "=" follows it directly.
    if (word > 63 && !has_lower)
        snprintf(why, sizeof why, "a key longer than 63 characters");
    else if (word > 0 && has_lower && other >= 0)
        snprintf(why, sizeof why, "keys are upper case: %s", KEYS[other].key);
    else if (word > 0 && has_lower)
        snprintf(why, sizeof why, "keys are upper case, and none is named like \"%.*s\"",
                 static_cast<int>(word > 63 ? 63 : word), line);
    else if (word > 0 && next != after && *next == '=')
        snprintf(why, sizeof why, "no blank may stand between the key and \"=\"");
    else if (word > 0 && *next == ':')
        snprintf(why, sizeof why, "\":\" where \"=\" belongs");
    else if (word > 0 && strchr(line, '=') == nullptr)
        snprintf(why, sizeof why, "no \"=\" after the key");
    else
        snprintf(why, sizeof why, "not KEY=value");
    log_problem(reading.path, "gridlaunch.conf: \"%.*s%s\": %s, line ignored", shown, line,
                static_cast<size_t>(shown) < length ? "..." : "", why);
}

}  // namespace

void apply_configuration_piece(const char* piece, ThemeReading& reading)
{
    // Taken before the next statement overwrites it: that one already describes the following
    // piece, which starts a line only if this one holds the newline.
    const bool line_start = reading.line_start;
    reading.line_start = strchr(piece, '\n') != nullptr;
    const char* p = piece;
    while (isspace(static_cast<unsigned char>(*p)))
        p++;
    const char* line = p;
    if (*p == '\0' || *p == '#' || *p == ';')
        return;
    if (!is_key_char(*p)) {
        // The later pieces of an overlong line return here without a message of their own.
        if (line_start)
            explain_ignored(line, reading);
        return;
    }
    char key[64];
    size_t k = 0;
    // Leaves room for the NUL. A 64th key character stays at p, is not "=", and so leads to the
    // explanation below.
    while (k < 63 && is_key_char(*p))
        key[k++] = *p++;
    key[k] = '\0';
    if (*p != '=') {
        if (line_start)
            explain_ignored(line, reading);
        return;
    }
    p++;

    char value[128];
    size_t v = 0;
    // A quoted value runs to the same quote character and may hold blanks; an unquoted one ends at
    // the first blank. Whatever follows the value is not looked at.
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

    // Keys match in exact case only. When a key comes twice, the later valid value replaces the
    // earlier one.
    for (int row = 0; row < KEY_ROWS; row++) {
        if (strcmp(KEYS[row].key, key) != 0)
            continue;
        if (KEYS[row].colour)
            apply_colour(row, value, reading);
        else
            apply_opacity(row, value, reading);
        return;
    }
    log_problem(reading.path, "gridlaunch.conf: unknown key \"%s\", line ignored", key);
}

void load_configuration(const char* autorun_dir)
{
    char path[1100];
    // A path that cannot be formed, like a file that cannot be opened below, leaves theme
    // untouched.
    if (format_path(path, sizeof path, "%s/gridlaunch/gridlaunch.conf", autorun_dir) != 0)
        return;
    FILE* f = open_regular_stream(path, autorun_dir);
    if (!f)
        return;
    // Far above any real theme; a huge file on the storage must not hold the boot up.
    constexpr long LIMIT = 64 * 1024;
    BoundedReader reader{f, LIMIT, false};
    char piece[512];
    // One reading serves the whole file, since its bits and line_start must last from piece to
    // piece. It only points to path, which lives as long as it does.
    ThemeReading reading;
    reading.path = path;
    while (read_bounded_piece(reader, piece, sizeof piece))
        apply_configuration_piece(piece, reading);
    if (reader.cut)
        log_problem(path, "gridlaunch.conf: only the first %ld bytes are read", LIMIT);
    fclose(f);
}
