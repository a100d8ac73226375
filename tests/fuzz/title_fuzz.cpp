// Title reading: whatever a title file holds, read_first_line gives its first line of at most
// size - 1 bytes without the byte-order mark and the surrounding white space, as a model says,
// for every buffer size the program uses.
#include <cstring>

#include "base/files.h"
#include "fuzz_files.h"

namespace {

MemoryFile title;

std::string model(const std::string& file, size_t size)
{
    std::string line = file.substr(0, size - 1);
    line = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    size_t first = 0;
    while (first < line.size() && ascii_space(static_cast<unsigned char>(line[first])))
        first++;
    size_t last = line.size();
    while (last > first && ascii_space(static_cast<unsigned char>(line[last - 1])))
        last--;
    return line.substr(first, last - first);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    if (size == 0)
        return 0;
    // Titles, process names, input device names, and the smallest buffers.
    static constexpr size_t SIZES[] = {160, 64, 128, 1, 2, 4};
    const size_t buffer_size = SIZES[data[0] % (sizeof SIZES / sizeof SIZES[0])];
    title.set(data + 1, size - 1);

    char buffer[160];
    memset(buffer, 0x55, sizeof buffer);
    read_first_line(title.path().c_str(), buffer, buffer_size, nullptr);
    const std::string expected = model(std::string(reinterpret_cast<const char*>(data + 1), size - 1), buffer_size);
    FUZZ_CHECK(memchr(buffer, '\0', buffer_size) != nullptr);
    FUZZ_CHECK(expected == buffer);
    FUZZ_CHECK(static_cast<unsigned char>(buffer[buffer_size == 160 ? 159 : buffer_size]) == 0x55 ||
               buffer_size == 160);
    return 0;
}
