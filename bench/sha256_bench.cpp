// The stock binary's digest against outside code on the same file in the same run: the fastest
// path this machine has against OpenSSL's EVP digest in this process over the same 64 KiB
// reads, and the portable path against coreutils' `sha256sum`. The contenders take turns in
// every round (the last pair is left out under emulation). The file is 256 MiB and in the page cache, so the figures are the hash and the
// reading, not the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <openssl/evp.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_child.h"
#include "bench_timing.h"
#include "entries/sha256.h"

namespace {

constexpr size_t FILE_SIZE = size_t{256} << 20;

std::string file_path;
std::string file_digest;

enum Contender { ours_fastest, openssl_evp, ours_portable, sha256sum, CONTENDERS };
std::vector<double> seconds[CONTENDERS];

std::string digest_with(Sha256Impl impl)
{
    int fd = open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    Sha256Words words{};
    int status = sha256_fd(fd, impl, words);
    close(fd);
    if (status != 0)
        return "";
    char text[65];
    sha256_text(words, text);
    return text;
}

// Runs tool with its arguments, standard output discarded; returns its exit status, 127 when
// it cannot be started.
int run_tool(std::vector<const char*> argv)
{
    argv.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_addopen(&actions, 1, "/dev/null", O_WRONLY, 0);
    pid_t pid = -1;
    int failed = posix_spawnp(&pid, argv[0], &actions, nullptr, const_cast<char* const*>(argv.data()), environ);
    posix_spawn_file_actions_destroy(&actions);
    if (failed != 0)
        return 127;
    int status = 0;
    waitpid(pid, &status, 0);
    return WIFEXITED(status) ? WEXITSTATUS(status) : 128;
}

// The tool's digest of the file, its first word of output.
std::string tool_digest(const std::string& command)
{
    FILE* p = popen((command + " '" + file_path + "' 2>/dev/null").c_str(), "r");
    if (!p)
        return "";
    char line[512] = "";
    if (!fgets(line, sizeof line, p))
        line[0] = '\0';
    pclose(p);
    std::string out = line;
    size_t eq = out.find("= ");  // openssl: "SHA2-256(path)= digest"
    if (eq != std::string::npos)
        out = out.substr(eq + 2);
    return out.substr(0, std::min<size_t>(64, out.size()));
}

// OpenSSL's digest over the reads sha256_fd makes: 64 KiB at a time into one buffer.
std::string digest_with_evp()
{
    int fd = open(file_path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return "";
    alignas(64) static uint8_t chunk[65536];
    EVP_MD_CTX* ctx = EVP_MD_CTX_new();
    bool ok = ctx && EVP_DigestInit_ex(ctx, EVP_sha256(), nullptr) == 1;
    for (;;) {
        ssize_t n = read(fd, chunk, sizeof chunk);
        if (n > 0) {
            ok = ok && EVP_DigestUpdate(ctx, chunk, static_cast<size_t>(n)) == 1;
            continue;
        }
        if (n == 0 || errno != EINTR)
            break;
    }
    close(fd);
    unsigned char md[EVP_MAX_MD_SIZE];
    unsigned int len = 0;
    ok = ok && EVP_DigestFinal_ex(ctx, md, &len) == 1 && len == 32;
    EVP_MD_CTX_free(ctx);
    if (!ok)
        return "";
    char text[65];
    for (int i = 0; i < 32; i++)
        snprintf(text + 2 * i, 3, "%02x", md[i]);
    return text;
}

// One contender once: its time, and whether it got the file's digest.
bool run_contender(Contender who, double& taken)
{
    double start = now_seconds();
    bool ok = false;
    switch (who) {
    case ours_fastest: ok = digest_with(sha256_best_impl()) == file_digest; break;
    case openssl_evp: ok = digest_with_evp() == file_digest; break;
    case ours_portable: ok = digest_with(Sha256Impl::portable) == file_digest; break;
    default: ok = run_tool({"sha256sum", file_path.c_str()}) == 0; break;
    }
    taken = now_seconds() - start;
    return ok;
}

// Under emulation only the host's sha256sum would be native, so the portable path has no anchor
// doing the same work and both are left out.
int contenders()
{
    return bench_emulator() ? ours_portable : CONTENDERS;
}

// Every round runs each contender once, starting one further along each time, so that all of
// them see the same machine state; the reported time is the round.
void BM_Sha256Rounds(benchmark::State& state)
{
    for (auto& s : seconds)
        s.clear();
    int first = 0;
    const int count = contenders();
    for (auto _ : state) {
        for (int i = 0; i < count; i++) {
            auto who = static_cast<Contender>((first + i) % count);
            double t = 0;
            if (!run_contender(who, t)) {
                state.SkipWithError("a contender failed or got another digest");
                return;
            }
            seconds[who].push_back(t);
        }
        first = (first + 1) % count;
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_SIZE * static_cast<size_t>(count)));
    state.SetLabel(sha256_impl_name(sha256_best_impl()));
}

BENCHMARK(BM_Sha256Rounds)->UseRealTime()->Unit(benchmark::kMillisecond)->Iterations(8);

bool make_file()
{
    char pattern[] = "/tmp/gridlaunch-sha256-bench-XXXXXX";
    int fd = mkstemp(pattern);
    if (fd < 0)
        return false;
    file_path = pattern;
    // Varied bytes (no sparse file): both sides read real page-cache pages.
    std::vector<uint32_t> block(1 << 18);
    uint32_t x = 0x9e3779b9;
    for (size_t written = 0; written < FILE_SIZE;) {
        for (uint32_t& w : block) {
            x ^= x << 13;
            x ^= x >> 17;
            x ^= x << 5;
            w = x;
        }
        size_t n = std::min(FILE_SIZE - written, block.size() * sizeof block[0]);
        if (write(fd, block.data(), n) != static_cast<ssize_t>(n)) {
            close(fd);
            return false;
        }
        written += n;
    }
    close(fd);
    return true;
}

}  // namespace

int main(int argc, char** argv)
{
    benchmark::Initialize(&argc, argv);
    if (!make_file()) {
        fprintf(stderr, "cannot write the 256 MiB test file in /tmp\n");
        return 1;
    }
    // Read once so every contender finds the file in the page cache, and agree on its digest.
    file_digest = digest_with(Sha256Impl::portable);
    std::string openssl_digest = digest_with_evp();
    std::string coreutils_digest = bench_emulator() ? file_digest : tool_digest("sha256sum");
    printf("file %s, %zu MiB, sha256 %s\n", file_path.c_str(), FILE_SIZE >> 20, file_digest.c_str());
    printf("fastest path here: %s\n", sha256_impl_name(sha256_best_impl()));
    if (openssl_digest != file_digest)
        printf("OpenSSL's EVP digest gives \"%s\"\n", openssl_digest.c_str());
    if (coreutils_digest != file_digest)
        printf("sha256sum gives \"%s\"\n", coreutils_digest.c_str());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian wall time per 256 MiB file:\n");
    print_ratio("fastest path / OpenSSL EVP, same reads", seconds[ours_fastest], seconds[openssl_evp], 1.1,
                MILLISECONDS);
    if (bench_emulator())
        print_left_out("portable path / sha256sum", "emulated, and sha256sum would run natively", MILLISECONDS);
    else
        print_ratio("portable path / sha256sum", seconds[ours_portable], seconds[sha256sum], 1.2, MILLISECONDS);
    unlink(file_path.c_str());
    return 0;
}
