// The control surface's bytes, in one place for the program and for the stand-in devices the
// tests and the preview build: the messages it understands and the ones it sends.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

inline constexpr uint8_t MIDI_NOTE_ON = 0x90;         // channel 1
inline constexpr uint8_t MIDI_CONTROL_CHANGE = 0xB0;  // channel 1
inline constexpr uint8_t CONTROL_MAIN_VOLUME = 0x13;  // the Main Volume knob, on any channel
inline constexpr uint8_t CONTROL_ENCODER = 0x64;      // signed steps in seven bits: 1 forward, 127 back
inline constexpr uint8_t NOTE_ENCODER_PUSH = 0x6F;    // a velocity above 0 is a push

namespace surface_detail {

inline constexpr int LIGHT_GROUPS = 17;
inline constexpr uint8_t PAD_LIGHTS_FIRST = 0x39;
inline constexpr int PAD_LIGHTS = 8;
inline constexpr uint8_t BUTTON_LIGHTS[] = {0x06, 0x07, 0x01, 0x00, 0x23, 0x09, 0x0B, 0x4B, 0x2B,
                                            0x4A, 0x28, 0x24, 0x35, 0x49, 0x50, 0x51, 0x52};
inline constexpr size_t LIGHTS_OFF_BYTES = LIGHT_GROUPS * 12 + (PAD_LIGHTS + 2 + sizeof BUTTON_LIGHTS) * 3;

// Every light of the surface switched off: the light groups by system-exclusive message, then
// the pad, transport and button lights by control change.
constexpr std::array<uint8_t, LIGHTS_OFF_BYTES> make_lights_off()
{
    std::array<uint8_t, LIGHTS_OFF_BYTES> m{};
    size_t n = 0;
    for (int p = 0; p < LIGHT_GROUPS; p++) {
        const uint8_t group[] = {0xF0, 0x47, 0x7F, 0x5C, 0x65, 0x00, 0x04, static_cast<uint8_t>(p),
                                 0x00, 0x00, 0x00, 0xF7};
        for (uint8_t b : group)
            m[n++] = b;
    }
    auto control_off = [&](uint8_t controller) {
        m[n++] = MIDI_CONTROL_CHANGE;
        m[n++] = controller;
        m[n++] = 0x00;
    };
    for (int c = 0; c < PAD_LIGHTS; c++)
        control_off(static_cast<uint8_t>(PAD_LIGHTS_FIRST + c));
    control_off(0x53);
    control_off(0x54);
    for (uint8_t c : BUTTON_LIGHTS)
        control_off(c);
    return m;
}

}  // namespace surface_detail

// What the program sends a writable port when it opens it: every light off, then the request
// that makes the surface report its knob positions.
inline constexpr std::array<uint8_t, surface_detail::LIGHTS_OFF_BYTES> SURFACE_LIGHTS_OFF =
    surface_detail::make_lights_off();
inline constexpr uint8_t SURFACE_POSITION_REQUEST[] = {0xF0, 0x47, 0x7F, 0x5C, 0x42, 0x00, 0x00, 0xF7};
static_assert(sizeof SURFACE_LIGHTS_OFF == 285);
static_assert(sizeof SURFACE_POSITION_REQUEST == 8);
