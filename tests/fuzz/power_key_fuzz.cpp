// Power-key records: for any bytes, a press is found exactly when a whole 24-byte input_event
// record among them is EV_KEY (1), KEY_POWER (116), value 1, as a model reading the fields at
// their byte offsets says; a partial record at the end never counts.
#include <cstring>

#include "fuzz_files.h"
#include "input/power_button.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    bool expected = false;
    for (size_t at = 0; at + 24 <= size; at += 24) {
        const uint8_t* r = data + at;
        const unsigned type = r[16] | r[17] << 8;
        const unsigned code = r[18] | r[19] << 8;
        const uint32_t value = r[20] | r[21] << 8 | r[22] << 16 | static_cast<uint32_t>(r[23]) << 24;
        expected = expected || (type == 1 && code == 116 && value == 1);
    }
    // A copy of exactly the input's length, so reading past it is caught.
    uint8_t* copy = new uint8_t[size ? size : 1];
    memcpy(copy, data, size);
    FUZZ_CHECK(decode_power_events(copy, size) == expected);
    delete[] copy;
    return 0;
}
