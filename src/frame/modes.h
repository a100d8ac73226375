// The run modes: option parsing, the one-shot modes, the render sequence and menu start-up.
#pragma once

// The whole program; returns the process exit status.
[[nodiscard]] int run_program(int argc, char** argv);
