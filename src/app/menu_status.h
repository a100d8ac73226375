// The menu's events on the status channel (base/status_channel.h), one line each:
//   entry N ID TITLE SCRIPT PICTURE   every entry in menu order, N from 1; SCRIPT "-" for the
//                                     stock entry, PICTURE "template" when there is none
//   entries COUNT                     after the last entry line
//   problem PATH TEXT                 each problem as it is logged (base/log.h)
//   selection N ID                    the entry shown, whenever it changes
//   screen NAME                       menu, question, starting or off, whenever it changes
//   result ID                         the result line, as printed
#pragma once

void send_entries();
void send_selection(int index);
void send_screen(const char* name);
void send_result(const char* id);
