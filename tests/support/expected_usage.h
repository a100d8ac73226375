// The whole usage text, 924 bytes, for the unit and process tests alike. It is written out here
// rather than taken from the program, so that the tests check the program's text against it.
#pragma once

inline constexpr char EXPECTED_USAGE[] =
    "usage: gridlaunch-ui --autorun DIR [--last ID] [--timeout S] [--timeout-browse S] [--beep 0-100]\n"
    "       [--splash dark|light|off] [--splash-time S] [--fb PATH]\n"
    "       [--dri /dev/dri/cardN] [--rotate auto|0|90|180|270]\n"
    "       [--cards PATH] [--snd DIR] [--input-class DIR] [--input-dir DIR] [--stock-bin PATH]\n"
    "       gridlaunch-ui --script DIR   (print the start script of an OS folder: autorun.json, else autorun.sh)\n"
    "       gridlaunch-ui --surface-busy   (exit 0 and print \"pid name\" if a process holds the surface port)\n"
    "       gridlaunch-ui --volume-down | --volume-restore   (codec volume ramp around stopping the stock app)\n"
    "       gridlaunch-ui --render DIR --autorun DIR   (writes every screen as .ppm, for testing)\n"
    "       gridlaunch-ui --read-choice | --save-choice ID --autorun DIR   (the boot script's last choice)\n"
    "       gridlaunch-ui --check DIR [--json]   (lists the entries and every problem of the storage DIR)\n";
