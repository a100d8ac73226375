// The boot script's last choice, DIR/gridlaunch/last-choice.txt on the storage: the id the menu
// preselects at the next boot. Read and saved by descriptor inside the gridlaunch folder, opened
// without following a link, so that a second process changing the storage at the same time can
// neither make a read or a write wait for ever nor send either of them outside the storage.
#pragma once

// What read_last_choice found.
enum class ChoiceRead {
    found,          // out holds the first line
    none,           // nothing saved, or the file refused (one line says why)
    folder_linked,  // DIR/gridlaunch is a symbolic link: nothing may be read or saved there
};

// The first line of the last-choice file into out, without its line feed: only from a regular
// file that is not a symbolic link, and only when that line ends within its first 256 bytes.
[[nodiscard]] ChoiceRead read_last_choice(const char* storage, char (&out)[256]);

// Saves id (1 to 255 bytes, no control characters) as the last choice: written as a new file
// beside the old one, synced and renamed over it, so a link, a FIFO or a device under the name
// is replaced rather than written through, and a power cut leaves the old choice or the new one.
// The gridlaunch folder is made when it is missing. 0, or -1 with one line saying why.
[[nodiscard]] int save_last_choice(const char* storage, const char* id);
