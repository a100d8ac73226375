// The stock binary's digest against the system's own tools on the same file in the same run:
// the fastest path this machine has against `openssl dgst -sha256`, and the portable path
// against coreutils' `sha256sum`. The file is 256 MiB and in the page cache, so the figures
// are the hash and the reading, not the disk.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <spawn.h>
#include <string>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_timing.h"
#include "entries/sha256.h"

extern char** environ;

namespace {

constexpr size_t FILE_SIZE = size_t{256} << 20;

std::string file_path;
std::string file_digest;

enum Contender { ours_fastest, openssl, ours_portable, sha256sum, CONTENDERS };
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

void hash_in_process(benchmark::State& state, Sha256Impl impl, Contender who)
{
    for (auto _ : state) {
        double start = now_seconds();
        std::string digest = digest_with(impl);
        seconds[who].push_back(now_seconds() - start);
        if (digest != file_digest) {
            state.SkipWithError("wrong digest");
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_SIZE));
    state.SetLabel(sha256_impl_name(impl));
}

void hash_with_tool(benchmark::State& state, std::vector<const char*> argv, Contender who)
{
    argv.push_back(file_path.c_str());
    for (auto _ : state) {
        double start = now_seconds();
        int status = run_tool(argv);
        seconds[who].push_back(now_seconds() - start);
        if (status != 0) {
            state.SkipWithError((std::string(argv[0]) + " failed or is not installed").c_str());
            break;
        }
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * FILE_SIZE));
}

void BM_Sha256FileFastest(benchmark::State& state)
{
    hash_in_process(state, sha256_best_impl(), ours_fastest);
}

void BM_OpensslDgst(benchmark::State& state)
{
    hash_with_tool(state, {"openssl", "dgst", "-sha256"}, openssl);
}

void BM_Sha256FilePortable(benchmark::State& state)
{
    hash_in_process(state, Sha256Impl::portable, ours_portable);
}

void BM_Sha256sum(benchmark::State& state)
{
    hash_with_tool(state, {"sha256sum"}, sha256sum);
}

BENCHMARK(BM_Sha256FileFastest)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_OpensslDgst)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BM_Sha256FilePortable)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(BM_Sha256sum)->UseRealTime()->Unit(benchmark::kMillisecond)->MinTime(3.0);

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
    std::string openssl_digest = tool_digest("openssl dgst -sha256");
    std::string coreutils_digest = tool_digest("sha256sum");
    printf("file %s, %zu MiB, sha256 %s\n", file_path.c_str(), FILE_SIZE >> 20, file_digest.c_str());
    printf("fastest path here: %s\n", sha256_impl_name(sha256_best_impl()));
    if (openssl_digest != file_digest)
        printf("openssl dgst gives \"%s\" (not installed?)\n", openssl_digest.c_str());
    if (coreutils_digest != file_digest)
        printf("sha256sum gives \"%s\"\n", coreutils_digest.c_str());

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian wall time per 256 MiB file:\n");
    print_ratio("fastest path / openssl dgst -sha256", seconds[ours_fastest], seconds[openssl], 1.1, MILLISECONDS);
    print_ratio("portable path / sha256sum", seconds[ours_portable], seconds[sha256sum], 1.2, MILLISECONDS);
    unlink(file_path.c_str());
    return 0;
}
