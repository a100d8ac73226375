#include "entries/sha256.h"

#include <bit>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <unistd.h>

#if defined(__x86_64__)
#include <cpuid.h>
#include <immintrin.h>
#elif defined(__aarch64__)
#include <arm_neon.h>
#include <sys/auxv.h>
#endif

namespace {

alignas(16) constexpr uint32_t K[64] = {
    0x428a2f98, 0x71374491, 0xb5c0fbcf, 0xe9b5dba5, 0x3956c25b, 0x59f111f1, 0x923f82a4, 0xab1c5ed5,
    0xd807aa98, 0x12835b01, 0x243185be, 0x550c7dc3, 0x72be5d74, 0x80deb1fe, 0x9bdc06a7, 0xc19bf174,
    0xe49b69c1, 0xefbe4786, 0x0fc19dc6, 0x240ca1cc, 0x2de92c6f, 0x4a7484aa, 0x5cb0a9dc, 0x76f988da,
    0x983e5152, 0xa831c66d, 0xb00327c8, 0xbf597fc7, 0xc6e00bf3, 0xd5a79147, 0x06ca6351, 0x14292967,
    0x27b70a85, 0x2e1b2138, 0x4d2c6dfc, 0x53380d13, 0x650a7354, 0x766a0abb, 0x81c2c92e, 0x92722c85,
    0xa2bfe8a1, 0xa81a664b, 0xc24b8b70, 0xc76c51a3, 0xd192e819, 0xd6990624, 0xf40e3585, 0x106aa070,
    0x19a4c116, 0x1e376c08, 0x2748774c, 0x34b0bcb5, 0x391c0cb3, 0x4ed8aa4a, 0x5b9cca4f, 0x682e6ff3,
    0x748f82ee, 0x78a5636f, 0x84c87814, 0x8cc70208, 0x90befffa, 0xa4506ceb, 0xbef9a3f7, 0xc67178f2,
};

constexpr uint32_t INITIAL_STATE[8] = {
    0x6a09e667, 0xbb67ae85, 0x3c6ef372, 0xa54ff53a, 0x510e527f, 0x9b05688c, 0x1f83d9ab, 0x5be0cd19,
};

constexpr size_t CHUNK_SIZE = 65536;

inline uint32_t load_be32(const uint8_t* p)
{
    return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
           static_cast<uint32_t>(p[3]);
}

inline uint32_t big_sigma0(uint32_t x)
{
    return std::rotr(x, 2) ^ std::rotr(x, 13) ^ std::rotr(x, 22);
}
inline uint32_t big_sigma1(uint32_t x)
{
    return std::rotr(x, 6) ^ std::rotr(x, 11) ^ std::rotr(x, 25);
}
inline uint32_t small_sigma0(uint32_t x)
{
    return std::rotr(x, 7) ^ std::rotr(x, 18) ^ (x >> 3);
}
inline uint32_t small_sigma1(uint32_t x)
{
    return std::rotr(x, 17) ^ std::rotr(x, 19) ^ (x >> 10);
}

// One round with the working variables renamed instead of moved: the caller rotates the names.
#define SHA256_ROUND(a, b, c, d, e, f, g, h, i, w)                                                                     \
    do {                                                                                                               \
        h += big_sigma1(e) + (g ^ (e & (f ^ g))) + K[i] + (w);                                                         \
        d += h;                                                                                                        \
        h += big_sigma0(a) + ((a & b) | (c & (a | b)));                                                                \
    } while (0)

// The message schedule in a 16-word ring, computed as the rounds need it.
#define SHA256_SCHEDULE(i)                                                                                             \
    (w[(i)&15] += small_sigma1(w[((i)-2) & 15]) + w[((i)-7) & 15] + small_sigma0(w[((i)-15) & 15]))

#define SHA256_EIGHT_ROUNDS(j, W)                                                                                      \
    SHA256_ROUND(a, b, c, d, e, f, g, h, (j) + 0, W((j) + 0));                                                         \
    SHA256_ROUND(h, a, b, c, d, e, f, g, (j) + 1, W((j) + 1));                                                         \
    SHA256_ROUND(g, h, a, b, c, d, e, f, (j) + 2, W((j) + 2));                                                         \
    SHA256_ROUND(f, g, h, a, b, c, d, e, (j) + 3, W((j) + 3));                                                         \
    SHA256_ROUND(e, f, g, h, a, b, c, d, (j) + 4, W((j) + 4));                                                         \
    SHA256_ROUND(d, e, f, g, h, a, b, c, (j) + 5, W((j) + 5));                                                         \
    SHA256_ROUND(c, d, e, f, g, h, a, b, (j) + 6, W((j) + 6));                                                         \
    SHA256_ROUND(b, c, d, e, f, g, h, a, (j) + 7, W((j) + 7))

#define SHA256_PLAIN(i) w[i]

void compress_portable(uint32_t* state, const uint8_t* p, size_t blocks)
{
    for (; blocks > 0; blocks--, p += 64) {
        uint32_t w[16];
        for (int i = 0; i < 16; i++)
            w[i] = load_be32(p + 4 * i);
        uint32_t a = state[0], b = state[1], c = state[2], d = state[3];
        uint32_t e = state[4], f = state[5], g = state[6], h = state[7];
        SHA256_EIGHT_ROUNDS(0, SHA256_PLAIN);
        SHA256_EIGHT_ROUNDS(8, SHA256_PLAIN);
        for (int j = 16; j < 64; j += 16) {
            SHA256_EIGHT_ROUNDS(j, SHA256_SCHEDULE);
            SHA256_EIGHT_ROUNDS(j + 8, SHA256_SCHEDULE);
        }
        state[0] += a;
        state[1] += b;
        state[2] += c;
        state[3] += d;
        state[4] += e;
        state[5] += f;
        state[6] += g;
        state[7] += h;
    }
}

#undef SHA256_PLAIN
#undef SHA256_EIGHT_ROUNDS
#undef SHA256_SCHEDULE
#undef SHA256_ROUND

#if defined(__x86_64__)

bool detect_sha_ni()
{
    unsigned eax = 0, ebx = 0, ecx = 0, edx = 0;
    if (!__get_cpuid(1, &eax, &ebx, &ecx, &edx))
        return false;
    bool sse41 = (ecx & (1u << 19)) != 0;
    bool ssse3 = (ecx & (1u << 9)) != 0;
    if (!__get_cpuid_count(7, 0, &eax, &ebx, &ecx, &edx))
        return false;
    return sse41 && ssse3 && (ebx & (1u << 29)) != 0;
}

// Four rounds on the state halves ABEF and CDGH; the message words are extended four at a time
// alongside (msg1 three quads ahead, msg2 one quad ahead).
#define SHA_NI_QUAD(i, cur, prev, next, extend2, extend1)                                                              \
    do {                                                                                                               \
        __m128i m = _mm_add_epi32(cur, _mm_load_si128(reinterpret_cast<const __m128i*>(K + 4 * (i))));                 \
        cdgh = _mm_sha256rnds2_epu32(cdgh, abef, m);                                                                   \
        if (extend2) {                                                                                                 \
            next = _mm_add_epi32(next, _mm_alignr_epi8(cur, prev, 4));                                                 \
            next = _mm_sha256msg2_epu32(next, cur);                                                                    \
        }                                                                                                              \
        m = _mm_shuffle_epi32(m, 0x0E);                                                                                \
        abef = _mm_sha256rnds2_epu32(abef, cdgh, m);                                                                   \
        if (extend1)                                                                                                   \
            prev = _mm_sha256msg1_epu32(prev, cur);                                                                    \
    } while (0)

__attribute__((target("sha,sse4.1"))) void compress_sha_ni(uint32_t* state, const uint8_t* p, size_t blocks)
{
    const __m128i byte_swap = _mm_set_epi64x(0x0c0d0e0f08090a0bLL, 0x0405060700010203LL);
    __m128i dcba = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state));
    __m128i hgfe = _mm_loadu_si128(reinterpret_cast<const __m128i*>(state + 4));
    __m128i cdab = _mm_shuffle_epi32(dcba, 0xB1);
    __m128i efgh = _mm_shuffle_epi32(hgfe, 0x1B);
    __m128i abef = _mm_alignr_epi8(cdab, efgh, 8);
    __m128i cdgh = _mm_blend_epi16(efgh, cdab, 0xF0);

    for (; blocks > 0; blocks--, p += 64) {
        const __m128i abef_before = abef;
        const __m128i cdgh_before = cdgh;
        __m128i m0 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)), byte_swap);
        __m128i m1 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 16)), byte_swap);
        __m128i m2 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 32)), byte_swap);
        __m128i m3 = _mm_shuffle_epi8(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 48)), byte_swap);

        SHA_NI_QUAD(0, m0, m3, m1, false, false);
        SHA_NI_QUAD(1, m1, m0, m2, false, true);
        SHA_NI_QUAD(2, m2, m1, m3, false, true);
        SHA_NI_QUAD(3, m3, m2, m0, true, true);
        SHA_NI_QUAD(4, m0, m3, m1, true, true);
        SHA_NI_QUAD(5, m1, m0, m2, true, true);
        SHA_NI_QUAD(6, m2, m1, m3, true, true);
        SHA_NI_QUAD(7, m3, m2, m0, true, true);
        SHA_NI_QUAD(8, m0, m3, m1, true, true);
        SHA_NI_QUAD(9, m1, m0, m2, true, true);
        SHA_NI_QUAD(10, m2, m1, m3, true, true);
        SHA_NI_QUAD(11, m3, m2, m0, true, true);
        SHA_NI_QUAD(12, m0, m3, m1, true, true);
        SHA_NI_QUAD(13, m1, m0, m2, true, false);
        SHA_NI_QUAD(14, m2, m1, m3, true, false);
        SHA_NI_QUAD(15, m3, m2, m0, false, false);

        abef = _mm_add_epi32(abef, abef_before);
        cdgh = _mm_add_epi32(cdgh, cdgh_before);
    }

    __m128i feba = _mm_shuffle_epi32(abef, 0x1B);
    __m128i dchg = _mm_shuffle_epi32(cdgh, 0xB1);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state), _mm_blend_epi16(feba, dchg, 0xF0));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(state + 4), _mm_alignr_epi8(dchg, feba, 8));
}

#undef SHA_NI_QUAD

#elif defined(__aarch64__)

bool detect_arm_sha2()
{
    return (getauxval(AT_HWCAP) & HWCAP_SHA2) != 0;
}

// Four rounds; while there are quads left to make, the quad four ahead is made from this one
// and the next three.
#define ARM_SHA2_QUAD(i, cur, n1, n2, n3, extend)                                                                      \
    do {                                                                                                               \
        uint32x4_t m = vaddq_u32(cur, vld1q_u32(K + 4 * (i)));                                                         \
        if (extend)                                                                                                    \
            cur = vsha256su1q_u32(vsha256su0q_u32(cur, n1), n2, n3);                                                   \
        uint32x4_t abcd_in = abcd;                                                                                     \
        abcd = vsha256hq_u32(abcd, efgh, m);                                                                           \
        efgh = vsha256h2q_u32(efgh, abcd_in, m);                                                                       \
    } while (0)

// GCC 12 declares the SHA2 intrinsics under "+crypto"; "+sha2" does not let them inline.
__attribute__((target("+crypto"))) void compress_arm_sha2(uint32_t* state, const uint8_t* p, size_t blocks)
{
    uint32x4_t abcd = vld1q_u32(state);
    uint32x4_t efgh = vld1q_u32(state + 4);
    for (; blocks > 0; blocks--, p += 64) {
        const uint32x4_t abcd_before = abcd;
        const uint32x4_t efgh_before = efgh;
        uint32x4_t m0 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p)));
        uint32x4_t m1 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 16)));
        uint32x4_t m2 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 32)));
        uint32x4_t m3 = vreinterpretq_u32_u8(vrev32q_u8(vld1q_u8(p + 48)));

        ARM_SHA2_QUAD(0, m0, m1, m2, m3, true);
        ARM_SHA2_QUAD(1, m1, m2, m3, m0, true);
        ARM_SHA2_QUAD(2, m2, m3, m0, m1, true);
        ARM_SHA2_QUAD(3, m3, m0, m1, m2, true);
        ARM_SHA2_QUAD(4, m0, m1, m2, m3, true);
        ARM_SHA2_QUAD(5, m1, m2, m3, m0, true);
        ARM_SHA2_QUAD(6, m2, m3, m0, m1, true);
        ARM_SHA2_QUAD(7, m3, m0, m1, m2, true);
        ARM_SHA2_QUAD(8, m0, m1, m2, m3, true);
        ARM_SHA2_QUAD(9, m1, m2, m3, m0, true);
        ARM_SHA2_QUAD(10, m2, m3, m0, m1, true);
        ARM_SHA2_QUAD(11, m3, m0, m1, m2, true);
        ARM_SHA2_QUAD(12, m0, m1, m2, m3, false);
        ARM_SHA2_QUAD(13, m1, m2, m3, m0, false);
        ARM_SHA2_QUAD(14, m2, m3, m0, m1, false);
        ARM_SHA2_QUAD(15, m3, m0, m1, m2, false);

        abcd = vaddq_u32(abcd, abcd_before);
        efgh = vaddq_u32(efgh, efgh_before);
    }
    vst1q_u32(state, abcd);
    vst1q_u32(state + 4, efgh);
}

#undef ARM_SHA2_QUAD

#endif

bool cpu_has(Sha256Impl impl)
{
#if defined(__x86_64__)
    static const bool sha_ni = detect_sha_ni();
    return impl == Sha256Impl::x86_sha_ni && sha_ni;
#elif defined(__aarch64__)
    static const bool sha2 = detect_arm_sha2();
    return impl == Sha256Impl::arm_sha2 && sha2;
#else
    (void)impl;
    return false;
#endif
}

void compress(Sha256& s, const uint8_t* p, size_t blocks)
{
    switch (s.impl) {
#if defined(__x86_64__)
    case Sha256Impl::x86_sha_ni: compress_sha_ni(s.state, p, blocks); return;
#elif defined(__aarch64__)
    case Sha256Impl::arm_sha2: compress_arm_sha2(s.state, p, blocks); return;
#endif
    default: compress_portable(s.state, p, blocks); return;
    }
}

}  // namespace

bool sha256_impl_available(Sha256Impl impl)
{
    return impl == Sha256Impl::portable || cpu_has(impl);
}

Sha256Impl sha256_best_impl()
{
    if (cpu_has(Sha256Impl::x86_sha_ni))
        return Sha256Impl::x86_sha_ni;
    if (cpu_has(Sha256Impl::arm_sha2))
        return Sha256Impl::arm_sha2;
    return Sha256Impl::portable;
}

const char* sha256_impl_name(Sha256Impl impl)
{
    switch (impl) {
    case Sha256Impl::portable: return "portable";
    case Sha256Impl::x86_sha_ni: return "x86 SHA-NI";
    case Sha256Impl::arm_sha2: return "ARMv8 SHA2";
    }
    return "?";
}

void sha256_init(Sha256& s, Sha256Impl impl)
{
    memcpy(s.state, INITIAL_STATE, sizeof s.state);
    s.bytes = 0;
    s.block_used = 0;
    s.impl = sha256_impl_available(impl) ? impl : Sha256Impl::portable;
}

void sha256_update(Sha256& s, const void* data, size_t size)
{
    const auto* p = static_cast<const uint8_t*>(data);
    s.bytes += size;
    if (s.block_used > 0) {
        size_t take = 64 - s.block_used;
        if (take > size)
            take = size;
        memcpy(s.block + s.block_used, p, take);
        s.block_used += static_cast<uint32_t>(take);
        p += take;
        size -= take;
        if (s.block_used < 64)
            return;
        compress(s, s.block, 1);
        s.block_used = 0;
    }
    // Whole blocks straight from the caller's buffer, no copy.
    if (size >= 64) {
        compress(s, p, size / 64);
        p += size & ~static_cast<size_t>(63);
        size &= 63;
    }
    if (size > 0) {
        memcpy(s.block, p, size);
        s.block_used = static_cast<uint32_t>(size);
    }
}

Sha256Words sha256_finish(Sha256& s)
{
    uint64_t bits = s.bytes * 8;
    s.block[s.block_used++] = 0x80;
    if (s.block_used > 56) {
        memset(s.block + s.block_used, 0, 64 - s.block_used);
        compress(s, s.block, 1);
        s.block_used = 0;
    }
    memset(s.block + s.block_used, 0, 56 - s.block_used);
    for (int i = 0; i < 8; i++)
        s.block[56 + i] = static_cast<uint8_t>(bits >> (56 - 8 * i));
    compress(s, s.block, 1);
    s.block_used = 0;

    Sha256Words words;
    for (int i = 0; i < 8; i++)
        words[i] = s.state[i];
    return words;
}

int sha256_fd(int fd, Sha256Impl impl, Sha256Words& out)
{
    alignas(64) static uint8_t chunk[CHUNK_SIZE];
    Sha256 s;
    sha256_init(s, impl);
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            sha256_update(s, chunk, static_cast<size_t>(n));
            continue;
        }
        if (n == 0)
            break;
        if (errno != EINTR)
            return -1;
    }
    out = sha256_finish(s);
    return 0;
}

void sha256_text(const Sha256Words& words, char (&text)[65])
{
    for (int i = 0; i < 8; i++)
        snprintf(text + 8 * i, 9, "%08x", words[i]);
}
