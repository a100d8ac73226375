// load_picture against the libraries' own plain decodes of the same files, in the same run:
// a 12-megapixel JPEG, baseline and progressive, against libjpeg-turbo's 1/8 decode, a
// 24-megapixel and a 320x240 PNG against libpng reading them row by row, and a 12-megapixel
// 24-bit BMP against plain positioned reads of the bytes the reader itself reads (the rows and
// columns the fit samples, a sixth of the file), seen at the link in a load before the runs. A
// boot loads each picture once into a fresh heap, so every load is timed in a process of its
// own, the contenders taking turns; the same processes report their peak heap.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <cinttypes>
#include <csetjmp>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <malloc.h>
#include <png.h>
#include <spawn.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

#include "bench_child.h"
#include "bench_pictures.h"
#include "bench_timing.h"
#include "render/picture.h"

// Heap use of a one-load process: every malloc family call goes through these, and only the
// child processes look at the figures.
extern "C" {
void* __libc_malloc(size_t);
void* __libc_calloc(size_t, size_t);
void* __libc_realloc(void*, size_t);
void __libc_free(void*);
void* __libc_memalign(size_t, size_t);
}

namespace {

size_t heap_now;
size_t heap_peak;

void count_in(void* p)
{
    if (!p)
        return;
    heap_now += malloc_usable_size(p);
    heap_peak = std::max(heap_peak, heap_now);
}

void count_out(void* p)
{
    if (p)
        heap_now -= malloc_usable_size(p);
}

}  // namespace

extern "C" void* malloc(size_t size)
{
    void* p = __libc_malloc(size);
    count_in(p);
    return p;
}

extern "C" void* calloc(size_t n, size_t size)
{
    void* p = __libc_calloc(n, size);
    count_in(p);
    return p;
}

extern "C" void* realloc(void* old, size_t size)
{
    count_out(old);
    void* p = __libc_realloc(old, size);
    count_in(p ? p : old);
    return p;
}

extern "C" void free(void* p)
{
    count_out(p);
    __libc_free(p);
}

extern "C" int posix_memalign(void** out, size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    if (!p)
        return ENOMEM;
    count_in(p);
    *out = p;
    return 0;
}

extern "C" void* aligned_alloc(size_t alignment, size_t size)
{
    void* p = __libc_memalign(alignment, size);
    count_in(p);
    return p;
}

namespace {

// Every pread of this program, the program's own code included, comes here first: the link
// wraps the C library's (-Wl,--wrap=pread). While a list is given, each read is kept in it.
struct FileRead {
    int64_t offset;
    size_t size;
};
std::vector<FileRead>* read_log;

}  // namespace

extern "C" ssize_t __real_pread(int fd, void* data, size_t size, off_t offset);

extern "C" ssize_t __wrap_pread(int fd, void* data, size_t size, off_t offset)
{
    if (read_log)
        read_log->push_back({offset, size});
    return __real_pread(fd, data, size, offset);
}

namespace {

// --- the contenders, each run once in a child process ----------------------------------------

bool run_load_picture(const char* path)
{
    Picture* p = load_picture(path);
    benchmark::DoNotOptimize(p);
    bool ok = p != nullptr;
    free(p);
    return ok;
}

// libpng reading every row of an 8-bit RGB file into one row buffer: the least a full decode
// can do. Checksums are skipped as load_picture skips them, so both do the same work.
bool run_libpng_rows(const char* path)
{
    FILE* f = fopen(path, "rb");
    if (!f)
        return false;
    png_structp png = png_create_read_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    std::vector<uint8_t>* row = nullptr;
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_read_struct(&png, &info, nullptr);
        fclose(f);
        return false;
    }
    png_set_crc_action(png, PNG_CRC_QUIET_USE, PNG_CRC_QUIET_USE);
    png_set_option(png, PNG_IGNORE_ADLER32, PNG_OPTION_ON);
    png_init_io(png, f);
    png_read_info(png, info);
    png_uint_32 h = png_get_image_height(png, info);
    row = new std::vector<uint8_t>(png_get_rowbytes(png, info));
    for (png_uint_32 y = 0; y < h; y++)
        png_read_row(png, row->data(), nullptr);
    benchmark::DoNotOptimize((*row)[0]);
    delete row;
    png_destroy_read_struct(&png, &info, nullptr);
    fclose(f);
    return true;
}

// The reads a load of path made, kept beside it as "offset size" lines.
std::string reads_path(const char* path)
{
    return std::string(path) + ".reads";
}

std::vector<FileRead> sampled_reads;
uint8_t* sampled_buffer;

// Takes the list of reads for path, and a buffer for the largest, before the clock starts.
bool load_sampled_reads(const char* path)
{
    FILE* f = fopen(reads_path(path).c_str(), "r");
    if (!f)
        return false;
    FileRead r{};
    size_t largest = 0;
    while (fscanf(f, "%" SCNd64 " %zu", &r.offset, &r.size) == 2) {
        sampled_reads.push_back(r);
        largest = std::max(largest, r.size);
    }
    fclose(f);
    sampled_buffer = static_cast<uint8_t*>(malloc(largest));
    return !sampled_reads.empty() && sampled_buffer;
}

// The same positioned reads as the load, in the same order, into one buffer: the least a reader
// of those bytes can do.
bool run_read_sampled(const char* path)
{
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return false;
    size_t total = 0;
    for (const FileRead& r : sampled_reads) {
        ssize_t n = pread(fd, sampled_buffer, r.size, static_cast<off_t>(r.offset));
        if (n < 0)
            break;
        total += static_cast<size_t>(n);
    }
    benchmark::DoNotOptimize(total);
    close(fd);
    return total > 0;
}

enum Contender { LOAD_PICTURE, LIBJPEG_EIGHTH, LIBPNG_ROWS, READ_SAMPLED };
const char* const CONTENDER_NAMES[] = {"load_picture", "libjpeg-eighth", "libpng-rows", "read-sampled"};

// This process's own peak resident size: getrusage's figure would include the parent's, which
// the spawned child shared until its exec.
long peak_rss_kb()
{
    FILE* f = fopen("/proc/self/status", "r");
    if (!f)
        return 0;
    char line[256];
    long kb = 0;
    while (fgets(line, sizeof line, f))
        if (sscanf(line, "VmHWM: %ld kB", &kb) == 1)
            break;
    fclose(f);
    return kb;
}

int child_main(const char* contender, const char* path)
{
    bool (*work)(const char*) = nullptr;
    if (strcmp(contender, "load_picture") == 0)
        work = run_load_picture;
    else if (strcmp(contender, "libjpeg-eighth") == 0)
        work = libjpeg_eighth;
    else if (strcmp(contender, "libpng-rows") == 0)
        work = run_libpng_rows;
    else if (strcmp(contender, "read-sampled") == 0)
        work = run_read_sampled;
    if (!work)
        return 2;
    if (work == run_read_sampled && !load_sampled_reads(path))
        return 1;
    size_t base = heap_now;
    heap_peak = heap_now;
    double t0 = now_seconds();
    bool ok = work(path);
    double t = now_seconds() - t0;
    printf("%.9f %zu %ld\n", t, heap_peak - base, peak_rss_kb());
    return ok ? 0 : 1;
}

// --- the parent: samples, turns and figures --------------------------------------------------

enum Kind { JPEG, PROGRESSIVE_JPEG, PNG, BMP };

struct Sample {
    const char* label;
    int w, h;
    Kind kind;
    Contender reference;
    double goal;
    std::string path;
    std::vector<double> ours;
    std::vector<double> theirs;
    size_t ours_peak;
    size_t theirs_peak;
    long ours_rss_kb;
    long theirs_rss_kb;
};

Sample samples[] = {
    {"12 MP JPEG / libjpeg-turbo 1/8 decode", 4000, 3000, JPEG, LIBJPEG_EIGHTH, 1.3, {}, {}, {}, 0, 0, 0, 0},
    {"12 MP progressive JPEG / libjpeg-turbo 1/8",
     4000,
     3000,
     PROGRESSIVE_JPEG,
     LIBJPEG_EIGHTH,
     1.0,
     {},
     {},
     {},
     0,
     0,
     0,
     0},
    {"24 MP PNG / libpng row-by-row decode", 6000, 4000, PNG, LIBPNG_ROWS, 1.1, {}, {}, {}, 0, 0, 0, 0},
    {"320x240 PNG / libpng row-by-row decode", 320, 240, PNG, LIBPNG_ROWS, 1.3, {}, {}, {}, 0, 0, 0, 0},
    {"12 MP 24-bit BMP / pread of the same bytes", 4000, 3000, BMP, READ_SAMPLED, 1.5, {}, {}, {}, 0, 0, 0, 0},
};
std::string folder;
std::string self;

bool write_jpeg(const Sample& s)
{
    return write_photo_jpeg(s.path.c_str(), s.w, s.h, s.kind == PROGRESSIVE_JPEG);
}

bool write_png(const Sample& s)
{
    FILE* f = fopen(s.path.c_str(), "wb");
    if (!f)
        return false;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png_create_info_struct(png);
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        fclose(f);
        return false;
    }
    png_init_io(png, f);
    png_set_IHDR(png, info, static_cast<png_uint_32>(s.w), static_cast<png_uint_32>(s.h), 8, PNG_COLOR_TYPE_RGB,
                 PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT, PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    std::vector<uint8_t> row(static_cast<size_t>(s.w) * 3);
    uint32_t x = 0x2545F491;
    for (int y = 0; y < s.h; y++) {
        photo_row(s.w, s.h, y, row.data(), x);
        png_write_row(png, row.data());
    }
    png_write_end(png, info);
    png_destroy_write_struct(&png, &info);
    return fclose(f) == 0;
}

// Bottom row first, each row padded to 4 bytes, blue, green, red.
bool write_bmp(const Sample& s)
{
    FILE* f = fopen(s.path.c_str(), "wb");
    if (!f)
        return false;
    size_t stride = (static_cast<size_t>(s.w) * 3 + 3) / 4 * 4;
    unsigned char head[54] = {'B', 'M'};
    auto le = [&head](int at, uint32_t v) {
        for (int i = 0; i < 4; i++)
            head[at + i] = static_cast<unsigned char>(v >> (8 * i));
    };
    le(2, static_cast<uint32_t>(54 + stride * static_cast<size_t>(s.h)));
    le(10, 54);
    le(14, 40);
    le(18, static_cast<uint32_t>(s.w));
    le(22, static_cast<uint32_t>(s.h));
    head[26] = 1;
    head[28] = 24;
    fwrite(head, 1, sizeof head, f);
    std::vector<uint8_t> row(stride);
    uint32_t x = 0x2545F491;
    for (int y = s.h - 1; y >= 0; y--) {
        photo_row(s.w, s.h, y, row.data(), x);
        for (int c = 0; c < s.w; c++)
            std::swap(row[static_cast<size_t>(c) * 3], row[static_cast<size_t>(c) * 3 + 2]);
        fwrite(row.data(), 1, row.size(), f);
    }
    return fclose(f) == 0;
}

// Runs one contender on one file in a new process; its time in seconds and its peak heap.
bool run_child(Contender who, const std::string& path, double& seconds, size_t& peak, long& rss_kb)
{
    int out[2];
    if (pipe2(out, O_CLOEXEC) != 0)
        return false;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out[1], 1);
    pid_t pid = -1;
    int failed = spawn_built_program(&pid, &actions, {self.c_str(), "--one", CONTENDER_NAMES[who], path.c_str()});
    posix_spawn_file_actions_destroy(&actions);
    close(out[1]);
    if (failed != 0) {
        close(out[0]);
        return false;
    }
    char text[128] = "";
    ssize_t n = read(out[0], text, sizeof text - 1);
    close(out[0]);
    int status = 0;
    waitpid(pid, &status, 0);
    if (n <= 0 || !WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return false;
    text[n] = '\0';
    return sscanf(text, "%lf %zu %ld", &seconds, &peak, &rss_kb) == 3;
}

// Loads path once in this process with every read kept, and writes the list beside it; the
// number of reads and their bytes, or -1 when nothing was read through pread.
int64_t record_reads(const char* path, size_t& reads)
{
    std::vector<FileRead> log;
    read_log = &log;
    bool loaded = run_load_picture(path);
    read_log = nullptr;
    FILE* f = fopen(reads_path(path).c_str(), "w");
    if (!loaded || log.empty() || !f) {
        if (f)
            fclose(f);
        return -1;
    }
    int64_t bytes = 0;
    for (const FileRead& r : log) {
        fprintf(f, "%" PRId64 " %zu\n", r.offset, r.size);
        bytes += static_cast<int64_t>(r.size);
    }
    reads = log.size();
    return fclose(f) == 0 ? bytes : -1;
}

// Each iteration runs both contenders once, in turns that swap every time; the reported time
// is ours.
void BM_OneShotLoad(benchmark::State& state)
{
    Sample& s = samples[state.range(0)];
    state.SetLabel(s.label);
    s.ours.clear();
    s.theirs.clear();
    bool ours_first = true;
    for (auto _ : state) {
        double ours_seconds = 0;
        for (int turn = 0; turn < 2; turn++) {
            bool ours = (turn == 0) == ours_first;
            double seconds = 0;
            size_t peak = 0;
            long rss_kb = 0;
            if (!run_child(ours ? LOAD_PICTURE : s.reference, s.path, seconds, peak, rss_kb)) {
                state.SkipWithError("a contender failed");
                return;
            }
            (ours ? s.ours : s.theirs).push_back(seconds);
            size_t& most = ours ? s.ours_peak : s.theirs_peak;
            most = std::max(most, peak);
            long& rss = ours ? s.ours_rss_kb : s.theirs_rss_kb;
            rss = std::max(rss, rss_kb);
            if (ours)
                ours_seconds = seconds;
        }
        state.SetIterationTime(ours_seconds);
        ours_first = !ours_first;
    }
}

BENCHMARK(BM_OneShotLoad)->Arg(0)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShotLoad)->Arg(1)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShotLoad)->Arg(2)->Iterations(9)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShotLoad)->Arg(3)->Iterations(101)->UseManualTime()->Unit(benchmark::kMillisecond);
BENCHMARK(BM_OneShotLoad)->Arg(4)->Iterations(21)->UseManualTime()->Unit(benchmark::kMillisecond);

}  // namespace

int main(int argc, char** argv)
{
    if (argc == 4 && strcmp(argv[1], "--one") == 0)
        return child_main(argv[2], argv[3]);
    benchmark::Initialize(&argc, argv);
    char exe[4096];
    ssize_t n = readlink("/proc/self/exe", exe, sizeof exe - 1);
    if (n <= 0) {
        fprintf(stderr, "cannot find this program's own path\n");
        return 1;
    }
    exe[n] = '\0';
    self = exe;
    char pattern[] = "/tmp/gridlaunch-picture-bench-XXXXXX";
    if (!mkdtemp(pattern)) {
        fprintf(stderr, "cannot make a folder in /tmp\n");
        return 1;
    }
    folder = pattern;
    for (Sample& s : samples) {
        const char* const EXTENSIONS[] = {".jpg", "-progressive.jpg", ".png", ".bmp"};
        s.path = folder + "/" + std::to_string(s.w) + "x" + std::to_string(s.h) + EXTENSIONS[s.kind];
        bool written = s.kind == PNG ? write_png(s) : s.kind == BMP ? write_bmp(s) : write_jpeg(s);
        if (!written) {
            fprintf(stderr, "cannot write %s\n", s.path.c_str());
            return 1;
        }
        if (s.reference != READ_SAMPLED)
            continue;
        size_t reads = 0;
        int64_t bytes = record_reads(s.path.c_str(), reads);
        struct stat st {};
        if (bytes < 0 || stat(s.path.c_str(), &st) != 0) {
            fprintf(stderr, "cannot record the reads of a load of %s\n", s.path.c_str());
            return 1;
        }
        printf("%s: a load reads %.2f MB of the file's %.2f MB in %zu positioned reads\n", s.path.c_str(),
               static_cast<double>(bytes) / 1e6, static_cast<double>(st.st_size) / 1e6, reads);
    }

    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    printf("\nmedian time of one load in a fresh process:\n");
    for (const Sample& s : samples)
        print_ratio(s.label, s.ours, s.theirs, s.goal, MILLISECONDS);
    // A progressive JPEG keeps every coefficient of the image until its last needed scan, as
    // the library's own decode does.
    printf("\npeak heap and peak RSS of the whole process for one load (goal for the large files but the\n"
           "progressive JPEG: under 8 MB of heap; BMP: under 12 MB of RSS):\n");
    for (const Sample& s : samples)
        printf("%-44s load_picture %8.2f MB heap %7.1f MB RSS, reference %8.2f MB heap %7.1f MB RSS\n", s.label,
               static_cast<double>(s.ours_peak) / 1e6, static_cast<double>(s.ours_rss_kb) / 1e3,
               static_cast<double>(s.theirs_peak) / 1e6, static_cast<double>(s.theirs_rss_kb) / 1e3);
    if (bench_emulator())
        printf("(emulated: the RSS is the emulator's process, its own memory included)\n");
    for (const Sample& s : samples) {
        unlink(s.path.c_str());
        unlink(reads_path(s.path.c_str()).c_str());
    }
    rmdir(folder.c_str());
    return 0;
}
