// Writes the canvas as a binary P6 PPM picture; failures are silent.
#pragma once

void write_ppm_snapshot(const char* path);
