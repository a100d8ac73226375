// Writes the canvas as a binary P6 PPM picture.
#pragma once

// Creates or truncates path and writes the whole picture. When any part cannot be written it
// logs one line naming the file and the error, removes what it wrote, and returns -1 with
// errno set; 0 when the file is complete.
[[nodiscard]] int write_ppm_snapshot(const char* path);
