// The run modes: option parsing, the one-shot modes, the render sequence and menu start-up.
#pragma once

// The whole program: parses argv, runs the one-shot mode, the render sequence or the menu it
// asks for, and returns the process exit status.
[[nodiscard]] int run_program(int argc, char** argv);

// The start-up selection: the last catalogue entry whose id equals last exactly, else 0.
// Exported for the tests; run_program is its only caller.
[[nodiscard]] int preselect_entry(const char* last);
