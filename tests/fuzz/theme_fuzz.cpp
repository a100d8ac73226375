// The theme file: whatever its bytes, the colours and opacities end as a small model of the
// line rules says, and only the first 64 KiB count.
#include <cerrno>
#include <cstring>

#include "fuzz_files.h"
#include "render/theme.h"

namespace {

struct ModelKey {
    const char* name;
    uint32_t ThemeColours::*colour;
    int32_t ThemeColours::*opacity;
};

#define C(name)                                                                                                        \
    {                                                                                                                  \
#name, &ThemeColours::name, nullptr                                                                            \
    }
#define O(name)                                                                                                        \
    {                                                                                                                  \
#name, nullptr, &ThemeColours::name                                                                            \
    }
const ModelKey MODEL_KEYS[] = {
    C(TOP_BAR_BG),          O(TOP_BAR_OPACITY),    C(TOP_BAR_LINE),    C(TOP_BAR_TITLE),    C(TOP_BAR_COUNTDOWN),
    C(BOTTOM_BAR_BG),       O(BOTTOM_BAR_OPACITY), C(BOTTOM_BAR_LINE), C(BOTTOM_BAR_NAME),  C(BOTTOM_BAR_INFO),
    C(BOTTOM_BAR_ARROWS),   C(TEMPLATE_BG),        C(TEMPLATE_TEXT),   C(TEMPLATE_SUBTEXT), C(POPUP_SHADE),
    O(POPUP_SHADE_OPACITY), C(POPUP_BG),           C(POPUP_BORDER),    C(POPUP_TITLE),      C(POPUP_TEXT),
    C(POPUP_INFO),          C(SWITCHOFF_BG),       C(SWITCHOFF_TEXT),
};
#undef C
#undef O

int hex_value(char c)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}

bool is_key_char(char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_';
}

void model_apply(ThemeColours& t, const std::string& key, const std::string& value)
{
    for (const ModelKey& k : MODEL_KEYS) {
        if (key != k.name)
            continue;
        if (k.colour) {
            std::string digits = !value.empty() && value[0] == '#' ? value.substr(1) : value;
            if (digits.size() != 6)
                return;
            uint32_t v = 0;
            for (char c : digits) {
                if (hex_value(c) < 0)
                    return;
                v = v << 4 | static_cast<uint32_t>(hex_value(c));
            }
            t.*(k.colour) = v;
        } else {
            if (value.empty())
                return;
            errno = 0;
            char* end = nullptr;
            long v = strtol(value.c_str(), &end, 10);
            if (*end != '\0' || errno != 0 || v < 0 || v > 100)
                return;
            t.*(k.opacity) = static_cast<int32_t>(v);
        }
    }
}

// One piece, as a C string: what comes after a NUL byte is not seen.
void model_piece(ThemeColours& t, const std::string& raw)
{
    const std::string piece = raw.substr(0, raw.find('\0'));
    size_t p = 0;
    while (p < piece.size() && ascii_space(static_cast<unsigned char>(piece[p])))
        p++;
    size_t key_end = p;
    while (key_end < piece.size() && is_key_char(piece[key_end]))
        key_end++;
    if (key_end == p || key_end - p > 63 || key_end >= piece.size() || piece[key_end] != '=')
        return;
    const std::string key = piece.substr(p, key_end - p);
    size_t v = key_end + 1;
    std::string value;
    if (v < piece.size() && (piece[v] == '"' || piece[v] == '\'')) {
        size_t close = piece.find(piece[v], v + 1);
        value = piece.substr(v + 1, close == std::string::npos ? std::string::npos : close - v - 1);
    } else {
        size_t end = v;
        while (end < piece.size() && !ascii_space(static_cast<unsigned char>(piece[end])))
            end++;
        value = piece.substr(v, end - v);
    }
    model_apply(t, key, value.substr(0, 127));
}

std::string root;
StorageFile* conf = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = scratch_folder();
    make_folder(root + "/gridlaunch");
    // The theme is a file of the storage: it lies inside the folder it is read from.
    conf = new StorageFile(root + "/gridlaunch/gridlaunch.conf");
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    conf->set(data, size);
    theme = ThemeColours{};
    load_configuration(root.c_str());

    ThemeColours expected{};
    const std::string text(reinterpret_cast<const char*>(data), size < 65536 ? size : 65536);
    for (size_t at = 0; at < text.size();) {
        size_t newline = text.find('\n', at);
        size_t end = newline == std::string::npos ? text.size() : newline + 1;
        if (end - at > 511)
            end = at + 511;
        model_piece(expected, text.substr(at, end - at));
        at = end;
    }
    for (const ModelKey& k : MODEL_KEYS) {
        if (k.colour)
            FUZZ_CHECK(theme.*(k.colour) == expected.*(k.colour));
        else
            FUZZ_CHECK(theme.*(k.opacity) == expected.*(k.opacity));
    }
    return 0;
}
