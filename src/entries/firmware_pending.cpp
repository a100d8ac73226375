// Placeholder until the firmware identification lands; delete with it.
#include "entries/catalogue.h"
#include "entries/firmware.h"

char firmware_version[64];
std::atomic<int32_t> firmware_identified{0};
void identify_stock_firmware() { firmware_identified.store(1, std::memory_order_release); }
void start_firmware_identification() { identify_stock_firmware(); }
const char* identified_firmware_version() { return ""; }
const char* stock_firmware_label()
{
    return stock_title_given ? catalogue.entries[0].title : "AKAI original firmware";
}
