// Placeholder until PPM snapshots and the reveal step land; delete with them.
#include "display/ppm.h"
#include "display/splash.h"

void write_ppm_snapshot(const char*) {}
void reveal_step(const Picture&, int) {}
