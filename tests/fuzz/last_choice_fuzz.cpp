// The last choice: whatever last-choice.txt holds, read_last_choice gives its first line when
// that ends within 256 bytes and nothing otherwise, as a model says; a line that is a usable id
// saved again reads back the same.
#include <cstring>
#include <string>

#include "entries/last_choice.h"
#include "fuzz_files.h"

namespace {

const std::string storage = scratch_folder();

// The line the reader must give, or nothing (found false).
std::string model(const std::string& file, bool& found)
{
    const std::string head = file.substr(0, 256);
    const size_t end = head.find('\n');
    found = end != std::string::npos || head.size() < 256;
    if (!found)
        return "";
    const std::string line = head.substr(0, end);
    return line.substr(0, line.find('\0'));
}

bool usable_id(const std::string& id)
{
    if (id.empty() || id.size() > 255)
        return false;
    for (unsigned char c : id)
        if (c < 0x20 || c == 0x7F)
            return false;
    return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    static const bool made = (make_folder(storage + "/gridlaunch"), true);
    (void)made;
    const std::string file(reinterpret_cast<const char*>(data), size);
    write_whole_file(storage + "/gridlaunch/last-choice.txt", file);

    char line[256];
    memset(line, 0x55, sizeof line);
    bool found = false;
    const std::string expected = model(file, found);
    const ChoiceRead got = read_last_choice(storage.c_str(), line);
    FUZZ_CHECK(got == (found ? ChoiceRead::found : ChoiceRead::none));
    FUZZ_CHECK(memchr(line, '\0', sizeof line) != nullptr);
    FUZZ_CHECK(expected == line);

    if (found && usable_id(expected)) {
        FUZZ_CHECK(save_last_choice(storage.c_str(), expected.c_str()) == 0);
        char again[256];
        FUZZ_CHECK(read_last_choice(storage.c_str(), again) == ChoiceRead::found);
        FUZZ_CHECK(expected == again);
    }
    return 0;
}
