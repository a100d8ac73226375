// The control-surface parser: for any byte stream, every byte's steps, the push flag and the
// Main Volume position agree with a small model that reads the stream message by message.
#include "fuzz_files.h"
#include "input/midi.h"

namespace {

// The model keeps the current message as the bytes it still lacks, not as counters.
struct Model {
    bool in_sysex = false;
    int status = 0;  // 0x80-0xEF, or 0 for none
    uint8_t first = 0;
    bool have_first = false;
    int volume = -1;
};

int model_byte(Model& m, uint8_t b, bool& pushed)
{
    if (b >= 0xF8)
        return 0;
    if (b >= 0x80) {
        m.in_sysex = b == 0xF0;
        m.status = b <= 0xEF ? b : 0;
        m.have_first = false;
        return 0;
    }
    if (m.in_sysex || m.status == 0)
        return 0;
    const bool one_byte = m.status >= 0xC0 && m.status <= 0xDF;
    if (!one_byte && !m.have_first) {
        m.first = b;
        m.have_first = true;
        return 0;
    }
    m.have_first = false;
    if (one_byte)
        return 0;
    if (m.status >> 4 == 0xB && m.first == 19) {
        m.volume = b;
        return 0;
    }
    if (m.status == 0xB0 && m.first == 100)
        return b == 0 ? 0 : b < 64 ? b : b - 128;
    if (m.status == 0x90 && m.first == 111 && b > 0)
        pushed = true;
    return 0;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    MidiParser parser{};
    int volume = -1;
    Model model;
    for (size_t i = 0; i < size; i++) {
        bool model_pushed = false;
        const MidiEvent event = midi_parse_byte(parser, data[i]);
        if (event.knob >= 0)
            volume = event.knob;
        FUZZ_CHECK(event.steps == model_byte(model, data[i], model_pushed));
        FUZZ_CHECK(event.pushed == model_pushed);
        FUZZ_CHECK(volume == model.volume);
        FUZZ_CHECK(event.knob <= 127);
        FUZZ_CHECK(event.steps >= -64 && event.steps <= 63);
    }
    return 0;
}
