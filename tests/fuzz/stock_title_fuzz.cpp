// The stock entry's title as the catalogue reads it: whatever its file holds, the title is valid
// UTF-8 and what a model says: the first line as read_first_line gives it; kept when it is UTF-8
// (a character the 159-byte cut split dropped), else read as Windows-1252 and cut at a whole
// character; the stock firmware's default name when the line is empty.
#include <cstring>

#include "base/log.h"
#include "entries/catalogue.h"
#include "fuzz_files.h"

namespace {

std::string storage;
// A regular file on the storage: a link to one elsewhere is refused, as the program refuses it.
StorageFile* title;

// Windows-1252's 0x80-0x9F as UTF-8, "\xEF\xBF\xBD" (U+FFFD) where it has no character.
const char* const CP1252_80_9F[32] = {
    "\xE2\x82\xAC", "\xEF\xBF\xBD", "\xE2\x80\x9A", "\xC6\x92",     "\xE2\x80\x9E", "\xE2\x80\xA6", "\xE2\x80\xA0",
    "\xE2\x80\xA1", "\xCB\x86",     "\xE2\x80\xB0", "\xC5\xA0",     "\xE2\x80\xB9", "\xC5\x92",     "\xEF\xBF\xBD",
    "\xC5\xBD",     "\xEF\xBF\xBD", "\xEF\xBF\xBD", "\xE2\x80\x98", "\xE2\x80\x99", "\xE2\x80\x9C", "\xE2\x80\x9D",
    "\xE2\x80\xA2", "\xE2\x80\x93", "\xE2\x80\x94", "\xCB\x9C",     "\xE2\x84\xA2", "\xC5\xA1",     "\xE2\x80\xBA",
    "\xC5\x93",     "\xEF\xBF\xBD", "\xC5\xBE",     "\xC5\xB8",
};

// Where the text stops being UTF-8 (code points decoded and their ranges checked), or npos.
size_t first_invalid(const std::string& text)
{
    for (size_t i = 0; i < text.size();) {
        const auto c = static_cast<unsigned char>(text[i]);
        const size_t n = c < 0x80 ? 1 : (c >> 5) == 0x6 ? 2 : (c >> 4) == 0xE ? 3 : (c >> 3) == 0x1E ? 4 : 0;
        if (n == 0 || i + n > text.size())
            return i;
        uint32_t cp = n == 1 ? c : c & (0x7F >> n);
        for (size_t k = 1; k < n; k++) {
            const auto t = static_cast<unsigned char>(text[i + k]);
            if ((t & 0xC0) != 0x80)
                return i;
            cp = cp << 6 | (t & 0x3F);
        }
        static constexpr uint32_t SMALLEST[] = {0, 0, 0x80, 0x800, 0x10000};
        if (cp < SMALLEST[n] || (cp >= 0xD800 && cp <= 0xDFFF) || cp > 0x10FFFF)
            return i;
        i += n;
    }
    return std::string::npos;
}

std::string model(const std::string& file)
{
    const std::string line = first_line_model(file, 160);
    const size_t bad = first_invalid(line);
    if (bad == std::string::npos)
        return line;
    // A line of 159 bytes may end in the start of a character that the read cut off.
    const auto lead = static_cast<unsigned char>(line[bad]);
    bool cut = line.size() == 159 && line.size() - bad < 4 && lead >= 0xC2 && lead <= 0xF4;
    for (size_t k = bad + 1; cut && k < line.size(); k++)
        cut = (static_cast<unsigned char>(line[k]) & 0xC0) == 0x80;
    if (cut)
        return line.substr(0, bad);
    std::string converted;
    for (unsigned char c : line) {
        std::string character;
        if (c < 0x80)
            character = std::string(1, static_cast<char>(c));
        else if (c < 0xA0)
            character = CP1252_80_9F[c - 0x80];
        else
            character = {static_cast<char>(0xC0 | c >> 6), static_cast<char>(0x80 | (c & 0x3F))};
        if (converted.size() + character.size() > 159)
            break;
        converted += character;
    }
    return converted;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    storage = scratch_folder();
    make_folder(storage + "/gridlaunch");
    title = new StorageFile(storage + "/gridlaunch/gridlaunch.txt");
    // Each run logs its catalogue; only the titles are looked at.
    log_to_stderr(false);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    title->set(data, size);
    catalogue_build(storage.c_str());
    std::string expected = model(std::string(reinterpret_cast<const char*>(data), size));
    if (expected.empty())
        expected = "AKAI original firmware";
    FUZZ_CHECK(expected == catalogue.entries[0].title);
    FUZZ_CHECK(first_invalid(catalogue.entries[0].title) == std::string::npos);
    return 0;
}
