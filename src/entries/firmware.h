// Names the installed stock firmware from the SHA-256 digest of the stock application.
#pragma once

#include <atomic>
#include <cstdint>

// Written only by the identification, before firmware_identified is set (release store).
extern char firmware_version[64];
extern std::atomic<int32_t> firmware_identified;

// The whole identification: digest, table look-up, log line, cache, flag.
void identify_stock_firmware();

// Names, as problems, the lines of DIR/gridlaunch/firmware.txt that are not "SHA256 VERSION"
// (blank lines and '#' comments aside) and a table cut at its size limit. Reads nothing else and
// writes nothing.
void check_firmware_table(const char* dir);

// Starts identify_stock_firmware on a detached thread; sets the flag at once when it cannot.
void start_firmware_identification();

// The version for drawing: empty until an acquire load has seen the flag set.
[[nodiscard]] const char* identified_firmware_version();

// The stock entry's label (a static 160-byte text): the user's title, "AKAI firmware %s",
// or "AKAI original firmware".
[[nodiscard]] const char* stock_firmware_label();
