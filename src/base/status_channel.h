// The status channel: the menu's state for a program that drives it (the preview), one line per
// event on a descriptor the caller names with --status-fd. Each line is tab-separated fields, the
// first naming the event; every field is escaped as the log's text is, and a backslash as \x5c,
// so a tab or a line feed inside a field is written as \x09 or \x0a and never splits the line,
// and a reader can undo every escape.
#pragma once

// The descriptor the lines go to; -1 (the default) sends none.
void status_channel_open(int fd);

[[nodiscard]] bool status_channel_on();

// Writes the fields joined by tabs and a line feed with a single write() of at most 4096 bytes
// (PIPE_BUF: a pipe never mixes two such writes); fields that do not fit are cut at a character. When the reader has
// gone the channel closes itself and the program goes on; SIGPIPE is held back for that write.
void status_send(const char* const* fields, int count);
