// Picks an entry's picture file from its folder by name and extension; never opens it.
#pragma once

// out (1024 bytes) receives the best "gridlaunch.<png|jpg|jpeg|bmp|raw>" in folder, or with
// allow_raw any 307200-byte *.raw frame as a fall-back, or stays empty. Only the first 256
// names the folder lists are looked at; a folder holding more is logged once.
void find_entry_image(const char* folder, bool allow_raw, char (&out)[1024]);
