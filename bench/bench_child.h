// Child processes of the benchmarks that run a program of this build (the benchmark itself or
// gridlaunch-ui). Under emulation the benchmark runs as an aarch64 program under qemu, whose
// own exec starts a program natively, so an aarch64 child would not start: the emulator named
// by GRIDLAUNCH_BENCH_EMULATOR (scripts/bench --emulated sets it) runs each such child.
#pragma once

#include <cstdlib>
#include <spawn.h>
#include <sys/types.h>
#include <vector>

extern char** environ;

// The emulator this build's programs run under, or nullptr when they run natively.
inline const char* bench_emulator()
{
    const char* e = getenv("GRIDLAUNCH_BENCH_EMULATOR");
    return e && *e ? e : nullptr;
}

// posix_spawn of argv (argv[0] a program of this build, by its path), through the emulator when
// there is one; posix_spawn's result.
inline int spawn_built_program(pid_t* pid, const posix_spawn_file_actions_t* actions, std::vector<const char*> argv)
{
    if (const char* emulator = bench_emulator())
        argv.insert(argv.begin(), emulator);
    argv.push_back(nullptr);
    return posix_spawnp(pid, argv[0], actions, nullptr, const_cast<char* const*>(argv.data()), environ);
}
