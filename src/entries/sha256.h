// SHA-256 (FIPS 180-4), with the CPU's own SHA instructions where it has them.
#pragma once

#include <array>
#include <cstddef>
#include <cstdint>

// The block functions: the portable one runs everywhere; the others need the CPU feature.
enum class Sha256Impl : int32_t {
    portable,
    x86_sha_ni,  // x86-64 SHA extensions with SSSE3 and SSE4.1
    arm_sha2,    // ARMv8 SHA2 instructions
};

// The eight words of the final state, in order; the digest bytes are each word big-endian.
using Sha256Words = std::array<uint32_t, 8>;

struct Sha256 {
    uint32_t state[8];
    uint64_t bytes;     // message length so far
    uint8_t block[64];  // a partial block waiting for more input
    uint32_t block_used;
    Sha256Impl impl;
};

// Whether this machine can run impl (the portable one always). With sha256_impl_name and the
// digest of a buffer (init, update, finish), exported for the tests and the benchmarks, which
// compare the implementations; the program digests only through sha256_fd.
[[nodiscard]] bool sha256_impl_available(Sha256Impl impl);
// The fastest implementation this machine can run.
[[nodiscard]] Sha256Impl sha256_best_impl();
[[nodiscard]] const char* sha256_impl_name(Sha256Impl impl);

// Starts a digest with impl; an implementation the machine cannot run falls back to portable.
void sha256_init(Sha256& s, Sha256Impl impl);
void sha256_update(Sha256& s, const void* data, size_t size);
[[nodiscard]] Sha256Words sha256_finish(Sha256& s);

// Digest of everything read from fd until a read returns nothing, in 64 KiB chunks through one
// static buffer (so not for two threads at once). Returns 0, or -1 with errno set when a read
// fails: a digest of part of the file would name the wrong firmware.
[[nodiscard]] int sha256_fd(int fd, Sha256Impl impl, Sha256Words& out);

// The 64 lower-case hex digits of the words, each printed with "%08x", NUL-terminated.
void sha256_text(const Sha256Words& words, char (&text)[65]);
