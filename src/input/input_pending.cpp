// Placeholder until the control surface, power button and surface-busy probe land; delete with them.
#include "frame/log.h"
#include "input/midi.h"
#include "input/power_button.h"
#include "input/surface_busy.h"

int surface_fd = -1;
int32_t main_volume = -1;
MidiParser midi_parser;
int power_fd = -1;
int find_surface_card() { return -1; }
void open_surface_port() {}
int write_with_timeout(int, const uint8_t*, size_t) { return -1; }
int midi_parse_byte(uint8_t, int&) { return 0; }
void read_surface(short, InputCycle&) {}
void open_power_button() {}
bool decode_power_events(const uint8_t*, size_t) { return false; }
void read_power_button(short, InputCycle&, double&) {}
int surface_busy_probe()
{
    log_line("--surface-busy is not available in this build");
    return 1;
}
