// Title reading: whatever a title file holds, read_first_line gives its first line of at most
// size - 1 bytes without the byte-order mark and the surrounding white space, as a model says,
// for every buffer size the program uses.
#include <cstring>

#include "base/files.h"
#include "fuzz_files.h"

namespace {

MemoryFile title;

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
    const std::string expected = first_line_model(std::string(reinterpret_cast<const char*>(data + 1), size - 1),
                                                  buffer_size);
    FUZZ_CHECK(memchr(buffer, '\0', buffer_size) != nullptr);
    FUZZ_CHECK(expected == buffer);
    FUZZ_CHECK(static_cast<unsigned char>(buffer[buffer_size == 160 ? 159 : buffer_size]) == 0x55 ||
               buffer_size == 160);
    return 0;
}
