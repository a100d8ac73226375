// The check mode: the storage as the device will see it, for its author's terminal and CI.
#pragma once

// Reads the theme, builds the catalogue and decodes every picture of the storage dir as the menu
// would, then prints one line per entry, one per problem and "N entries, M problems" on standard
// output, or with json the same as one JSON document. Writes nothing on the storage, opens no
// device and logs nothing on standard error. Returns 0 without a problem, 1 with any.
[[nodiscard]] int run_check(const char* dir, bool json);
