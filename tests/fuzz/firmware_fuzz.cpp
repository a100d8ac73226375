// The firmware table and the cache: whatever the table holds, the identification finds the
// version a small model of the table lines finds, and the cache is exactly one line naming
// the digest and that version (or "unknown"), written whole.
#include <cstring>
#include <strings.h>

#include "base/options.h"
#include "entries/firmware.h"
#include "fuzz_files.h"

namespace {

// SHA-256 of "abc", the stock binary here.
constexpr char ABC[] = "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad";

std::string root;
std::string stock;
std::string cache;
// A file of the storage itself: a link to a memory file would lead out of the storage, which
// the program refuses to read.
std::string table;

std::string model(const std::string& file)
{
    const std::string text = file.substr(0, 1 << 20);
    for (size_t at = 0; at < text.size();) {
        size_t newline = text.find('\n', at);
        size_t end = newline == std::string::npos ? text.size() : newline + 1;
        if (end - at > 255)
            end = at + 255;
        std::string line = text.substr(at, end - at);
        at = end;
        line = line.substr(0, line.find('\0'));
        std::string words[2];
        size_t p = 0;
        for (std::string& word : words) {
            while (p < line.size() && ascii_space(static_cast<unsigned char>(line[p])))
                p++;
            while (p < line.size() && !ascii_space(static_cast<unsigned char>(line[p])))
                word += line[p++];
        }
        // A first word longer than a digest is no digest.
        if (words[0].empty() || words[0].size() > 64 || words[1].empty())
            continue;
        if (strcasecmp(words[0].c_str(), ABC) == 0)
            return words[1].substr(0, 63);
    }
    return "";
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***)
{
    root = scratch_folder();
    make_folder(root + "/gridlaunch");
    stock = root + "/MPC Sample";
    write_whole_file(stock, "abc");
    cache = root + "/gridlaunch/detected-firmware.txt";
    table = root + "/gridlaunch/firmware.txt";
    options.autorun = root.c_str();
    options.stock_bin = stock.c_str();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    write_whole_file(table, std::string(reinterpret_cast<const char*>(data), size));
    unlink(cache.c_str());
    firmware_identified.store(0);
    identify_stock_firmware();

    const std::string version = model(std::string(reinterpret_cast<const char*>(data), size));
    FUZZ_CHECK(firmware_identified.load() == 1);
    FUZZ_CHECK(version == firmware_version);

    FILE* f = fopen(cache.c_str(), "r");
    FUZZ_CHECK(f != nullptr);
    char written[256] = "";
    size_t n = fread(written, 1, sizeof written - 1, f);
    fclose(f);
    const std::string expected = std::string(ABC) + " " + (version.empty() ? "unknown" : version) + "\n";
    FUZZ_CHECK(std::string(written, n) == expected);
    struct stat st {};
    FUZZ_CHECK(lstat((cache + ".tmp").c_str(), &st) != 0);
    return 0;
}
