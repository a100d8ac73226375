// The kernel's list of sound cards ("/proc/asound/cards" format), which both the control surface
// and the codec are found by.
#pragma once

// The number of the first card in the list file cards whose id, between the brackets, is exactly
// id, or whose line holds name when name is given; -1 when none is or the file cannot be read.
[[nodiscard]] int find_listed_card(const char* cards, const char* id, const char* name);
