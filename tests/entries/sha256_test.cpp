/*
 * Checks SHA-256 digests against known vectors, against the sha256sum tool and against each other.
 * The same bytes go through in one update, in uneven pieces and from a file descriptor, and all
 * routes must agree on every implementation the machine can run. A digest is made by sha256_init,
 * then any number of updates, then sha256_finish, whose words become hex text for comparison.
 * Further tests cover a failing read, CPU detection and the fallback to the portable code.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <thread>
#include <unistd.h>
#include <vector>

#include "entries/sha256.h"
#include "tmpdir.h"

#if defined(__aarch64__)
#include <sys/auxv.h>
#endif

namespace {

// The tests loop over this list, directly or through runnable_impls, so an implementation not
// entered here goes untested.
constexpr Sha256Impl ALL_IMPLS[] = {Sha256Impl::portable, Sha256Impl::x86_sha_ni, Sha256Impl::arm_sha2};

std::vector<Sha256Impl> runnable_impls()
{
    std::vector<Sha256Impl> impls;
    for (Sha256Impl impl : ALL_IMPLS)
        if (sha256_impl_available(impl))
            impls.push_back(impl);
    return impls;
}

std::string hex_of(const Sha256Words& words)
{
    // 64 hex digits and the NUL.
    char text[65];
    sha256_text(words, text);
    return text;
}

std::string digest_in_one(Sha256Impl impl, const std::string& data)
{
    Sha256 s;
    sha256_init(s, impl);
    sha256_update(s, data.data(), data.size());
    return hex_of(sha256_finish(s));
}

// The same data fed in uneven pieces, so that partial blocks are carried between calls.
std::string digest_in_pieces(Sha256Impl impl, const std::string& data)
{
    // 1 and 63 fill one block exactly; 2 and then 64 leave 2 bytes over, 65 more leave 3, and 7
    // more leave 10. Later pieces span many blocks while such a remainder is pending.
    static constexpr size_t PIECES[] = {1, 63, 2, 64, 65, 7, 128, 4096, 33, 70000};
    Sha256 s;
    sha256_init(s, impl);
    size_t at = 0;
    for (size_t k = 0; at < data.size(); k++) {
        // The last piece is cut to what is left: "abc" goes in as 1 and then 2 bytes. Empty data
        // never enters the loop, so finish follows init directly.
        size_t n = std::min(PIECES[k % std::size(PIECES)], data.size() - at);
        sha256_update(s, data.data() + at, n);
        at += n;
    }
    return hex_of(sha256_finish(s));
}

// Uses EXPECT because ASSERT cannot be used in a function that returns a value. The words start at
// zero, so a failure still yields a defined text.
std::string digest_of_file(Sha256Impl impl, const std::string& path)
{
    int fd = open(path.c_str(), O_RDONLY | O_CLOEXEC);
    EXPECT_GE(fd, 0) << path;
    Sha256Words words{};
    EXPECT_EQ(sha256_fd(fd, impl, words), 0);
    close(fd);
    return hex_of(words);
}

// coreutils' sha256sum as the independent reference.
std::string sha256sum_of(const std::string& path)
{
    std::string command = "sha256sum '" + path + "'";
    FILE* p = popen(command.c_str(), "r");
    if (!p)
        return "popen failed";
    char line[256] = "";
    if (!fgets(line, sizeof line, p))
        line[0] = '\0';
    pclose(p);
    // The tool prints the digest first, then the file name. If it printed nothing, the result is
    // shorter than 64 characters, which the caller checks for.
    return std::string(line).substr(0, 64);
}

// Bytes that differ from block to block, so a block skipped or repeated changes the digest.
std::string test_bytes(size_t size)
{
    std::string data(size, '\0');
    // A fixed start value gives the same bytes on every run. The unsigned arithmetic wraps at 32
    // bits, and the top byte is used because the low bits of such a generator repeat after short
    // periods.
    uint32_t x = 0x12345678;
    for (size_t i = 0; i < size; i++) {
        x = x * 1103515245u + 12345u;
        data[i] = static_cast<char>(x >> 24);
    }
    return data;
}

struct KnownDigest {
    const char* name;
    std::string message;
    const char* digest;
};

TEST(Sha256, NistVectorsOnEveryPathThisMachineRuns)
{
    // Padding adds at least 9 bytes. 448 bits are 56 bytes, and 56 + 9 = 65 no longer fits in one
    // 64-byte block, so a second is needed. A million bytes are exactly 15625 blocks, so the
    // padding gets a block of its own.
    const KnownDigest vectors[] = {
        {"empty", "", "e3b0c44298fc1c149afbf4c8996fb92427ae41e4649b934ca495991b7852b855"},
        {"abc", "abc", "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad"},
        {"448 bits", "abcdbcdecdefdefgefghfghighijhijkijkljklmklmnlmnomnopnopq",
         "248d6a61d20638b8e5c026930c3e6039a33ce45964ff2167f6ecedd419db06c1"},
        {"896 bits",
         "abcdefghbcdefghicdefghijdefghijkefghijklfghijklmghijklmnhijklmnoijklmnopjklmnopqklmnopqrlmnopqrs"
         "mnopqrstnopqrstu",
         "cf5b16a778af8380036ce59e7b0492370b249b11e8f07a51afac45037afee9d1"},
        {"a million a", std::string(1000000, 'a'), "cdc76e5c9914fb9281a1c7e284d73e67f1809a48a497200e046d39ccc7112cd0"},
    };
    for (Sha256Impl impl : runnable_impls()) {
        for (const KnownDigest& v : vectors) {
            EXPECT_EQ(digest_in_one(impl, v.message), v.digest) << sha256_impl_name(impl) << ", " << v.name;
            EXPECT_EQ(digest_in_pieces(impl, v.message), v.digest) << sha256_impl_name(impl) << ", " << v.name;
        }
    }
}

TEST(Sha256, LengthsAroundBlockAndChunkEdgesAgreeWithSha256sum)
{
    // 55 + 9 = 64 just fits one block and 56 does not; 119 and 120 repeat this for two blocks. The
    // larger lengths lie within a block or so of multiples of 65536, up to 3 * 65536 + 1.
    const size_t lengths[] = {0,     1,     55,    56,    57,    63,     64,     65,     119,
                              120,   127,   128,   129,   191,   192,    4095,   65471,  65472,
                              65535, 65536, 65537, 65599, 65600, 131071, 131072, 131073, 196609};
    // The last length must stay the largest: substr would quietly return fewer bytes for a longer
    // one.
    const std::string all = test_bytes(lengths[std::size(lengths) - 1]);
    TempDir dir;
    for (size_t length : lengths) {
        std::string data = all.substr(0, length);
        std::string path = dir.write("data.bin", data);
        std::string reference = sha256sum_of(path);
        ASSERT_EQ(reference.size(), 64u) << "sha256sum did not answer";
        std::string portable = digest_in_one(Sha256Impl::portable, data);
        // The portable code is tied to the outside reference first, then serves as the yardstick
        // for the others.
        EXPECT_EQ(portable, reference) << "length " << length;
        for (Sha256Impl impl : runnable_impls()) {
            SCOPED_TRACE(std::string(sha256_impl_name(impl)) + ", length " + std::to_string(length));
            EXPECT_EQ(digest_in_one(impl, data), portable);
            EXPECT_EQ(digest_in_pieces(impl, data), portable);
            EXPECT_EQ(digest_of_file(impl, path), reference);
        }
    }
}

TEST(Sha256, ShortReadsFromAPipeGiveTheWholeStreamsDigest)
{
    const std::string data = test_bytes(300001);
    const std::string expected = digest_in_one(Sha256Impl::portable, data);
    for (Sha256Impl impl : runnable_impls()) {
        int fds[2];
        ASSERT_EQ(pipe(fds), 0);
        // The writer needs its own thread: 300001 bytes are more than a pipe holds by default, so
        // writing them all before reading would block.
        std::thread writer([&] {
            // Odd-sized writes, so reads end in the middle of blocks.
            for (size_t at = 0; at < data.size(); at += 1001) {
                size_t n = std::min<size_t>(1001, data.size() - at);
                if (write(fds[1], data.data() + at, n) != static_cast<ssize_t>(n))
                    break;
            }
            // The reader sees the end of the stream only once the write end is closed.
            close(fds[1]);
        });
        Sha256Words words{};
        EXPECT_EQ(sha256_fd(fds[0], impl, words), 0);
        // Joined before the read end is closed, as a write to a pipe without a reader raises
        // SIGPIPE.
        writer.join();
        close(fds[0]);
        EXPECT_EQ(hex_of(words), expected) << sha256_impl_name(impl);
    }
}

TEST(Sha256, FailedReadIsReportedInsteadOfADigest)
{
    TempDir dir;
    // A folder can be opened read-only, but read on it fails with EISDIR, which gives a dependable
    // read error.
    int fd = open(dir.path().c_str(), O_RDONLY | O_CLOEXEC);
    ASSERT_GE(fd, 0);
    Sha256Words words{};
    // Cleared so that the value checked below comes from this call; it is checked before close,
    // which may change it.
    errno = 0;
    EXPECT_EQ(sha256_fd(fd, Sha256Impl::portable, words), -1);
    EXPECT_EQ(errno, EISDIR);
    close(fd);
}

// The detection must agree with what the kernel says the CPU has, where /proc/cpuinfo is the
// machine's own (under qemu-user it describes the host, so there is nothing to compare).
TEST(Sha256, DetectionMatchesTheKernelsFeatureList)
{
    std::string names;
    for (Sha256Impl impl : runnable_impls())
        names += std::string(names.empty() ? "" : ", ") + sha256_impl_name(impl);
    printf("SHA-256 paths this machine runs: %s; best: %s\n", names.c_str(), sha256_impl_name(sha256_best_impl()));
    EXPECT_TRUE(sha256_impl_available(Sha256Impl::portable));
    EXPECT_TRUE(sha256_impl_available(sha256_best_impl()));

    std::string cpuinfo = read_file("/proc/cpuinfo");
#if defined(__x86_64__)
    EXPECT_FALSE(sha256_impl_available(Sha256Impl::arm_sha2));
    // The newline in front ties the match to a line that starts with "flags", not one that has the
    // word further on.
    size_t flags = cpuinfo.find("\nflags");
    if (flags == std::string::npos)
        GTEST_SKIP() << "no flags line in /proc/cpuinfo";
    // The added space lets the last flag on the line match too, as each name is searched with a
    // space on both sides to avoid hits inside longer names.
    std::string line = cpuinfo.substr(flags + 1, cpuinfo.find('\n', flags + 1) - flags - 1) + " ";
    bool listed = line.find(" sha_ni ") != std::string::npos && line.find(" sse4_1 ") != std::string::npos &&
                  line.find(" ssse3 ") != std::string::npos;
    EXPECT_EQ(sha256_impl_available(Sha256Impl::x86_sha_ni), listed);
    EXPECT_EQ(sha256_best_impl(), listed ? Sha256Impl::x86_sha_ni : Sha256Impl::portable);
#elif defined(__aarch64__)
    EXPECT_FALSE(sha256_impl_available(Sha256Impl::x86_sha_ni));
    size_t features = cpuinfo.find("Features");
    if (features != std::string::npos) {
        std::string line = cpuinfo.substr(features, cpuinfo.find('\n', features) - features) + " ";
        bool listed = line.find(" sha2 ") != std::string::npos;
        EXPECT_EQ(sha256_impl_available(Sha256Impl::arm_sha2), listed);
        // The features line has settled the question, so the ID register is not needed.
        return;
    }
    // qemu-user shows the host's /proc/cpuinfo; the ID register (read through the kernel's, or
    // qemu's, emulation of the instruction) tells the emulated CPU's features instead.
    if ((getauxval(AT_HWCAP) & HWCAP_CPUID) == 0)
        GTEST_SKIP() << "neither a Features line nor readable ID registers";
    // HWCAP_CPUID is known to be set here; without it this instruction could end the process with
    // an illegal instruction signal.
    uint64_t isar0 = 0;
    asm volatile("mrs %0, ID_AA64ISAR0_EL1" : "=r"(isar0));
    // Bits 12 to 15 are the SHA2 field: 0 means none, 1 means SHA-256, and higher values include
    // it.
    bool has_sha2 = ((isar0 >> 12) & 0xf) >= 1;
    EXPECT_EQ(sha256_impl_available(Sha256Impl::arm_sha2), has_sha2);
    EXPECT_EQ(sha256_best_impl(), has_sha2 ? Sha256Impl::arm_sha2 : Sha256Impl::portable);
#endif
}

TEST(Sha256, AnImplementationTheMachineLacksFallsBackToPortable)
{
    // Goes over the full list on purpose, so that implementations this CPU lacks are requested as
    // well. On x86, asking for arm_sha2 must leave portable in s.impl and still give the right
    // digest.
    for (Sha256Impl impl : ALL_IMPLS) {
        Sha256 s;
        sha256_init(s, impl);
        EXPECT_EQ(s.impl, sha256_impl_available(impl) ? impl : Sha256Impl::portable) << sha256_impl_name(impl);
        sha256_update(s, "abc", 3);
        EXPECT_EQ(hex_of(sha256_finish(s)), "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    }
}

}  // namespace
