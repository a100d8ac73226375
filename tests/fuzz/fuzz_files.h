// What the fuzz targets share: a scratch folder, and files whose contents each input replaces
// without touching a disk.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <fcntl.h>
#include <sanitizer/common_interface_defs.h>
#include <string>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

// A memory file reached through a symbolic link to /proc/self/fd/N: the code under test opens,
// checks and reads it as the regular file it is.
class MemoryFile {
public:
    MemoryFile() : fd_(memfd_create("fuzz-input", MFD_CLOEXEC))
    {
        if (fd_ < 0)
            abort();
        path_ = "/proc/self/fd/" + std::to_string(fd_);
    }
    const std::string& path() const { return path_; }
    void set(const uint8_t* data, size_t size) const
    {
        if (ftruncate(fd_, 0) != 0 || (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)))
            abort();
    }
    // Makes link name this file.
    void link_as(const std::string& link) const
    {
        unlink(link.c_str());
        if (symlink(path_.c_str(), link.c_str()) != 0)
            abort();
    }

private:
    int fd_;
    std::string path_;
};

// A regular file at a path of its own, for code that holds a file to the storage it lies on (a
// link out of the storage, as MemoryFile's is, would be refused); in memory when the scratch
// folder is.
class StorageFile {
public:
    explicit StorageFile(const std::string& path)
        : fd_(open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0644))
    {
        if (fd_ < 0)
            abort();
    }
    void set(const uint8_t* data, size_t size) const
    {
        if (ftruncate(fd_, 0) != 0 || (size > 0 && pwrite(fd_, data, size, 0) != static_cast<ssize_t>(size)))
            abort();
    }

private:
    int fd_;
};

// A fresh folder under $TMPDIR, else in memory under /dev/shm where it exists (the cache target
// syncs a file every run), else /tmp.
inline std::string scratch_folder()
{
    const char* tmp = getenv("TMPDIR");
    struct stat st {};
    const char* base = tmp && *tmp ? tmp : stat("/dev/shm", &st) == 0 ? "/dev/shm" : "/tmp";
    std::string pattern = std::string(base) + "/gridlaunch-fuzz-XXXXXX";
    if (!mkdtemp(pattern.data()))
        abort();
    return pattern;
}

inline void make_folder(const std::string& path)
{
    if (mkdir(path.c_str(), 0755) != 0)
        abort();
}

inline void write_whole_file(const std::string& path, const std::string& contents)
{
    FILE* f = fopen(path.c_str(), "w");
    if (!f || fwrite(contents.data(), 1, contents.size(), f) != contents.size() || fclose(f) != 0)
        abort();
}

// The C library's white space in the "C" locale, which the program never changes.
inline bool ascii_space(unsigned char c)
{
    return c == ' ' || (c >= '\t' && c <= '\r');
}

// The model of read_first_line with a buffer of size bytes: the first size - 1 bytes, up to the
// first CR, LF or NUL, without a leading byte-order mark and the ASCII white space around it.
inline std::string first_line_model(const std::string& file, size_t size)
{
    std::string line = file.substr(0, size - 1);
    line = line.substr(0, line.find_first_of(std::string("\r\n\0", 3)));
    if (line.compare(0, 3, "\xEF\xBB\xBF") == 0)
        line.erase(0, 3);
    size_t first = 0;
    while (first < line.size() && ascii_space(static_cast<unsigned char>(line[first])))
        first++;
    size_t last = line.size();
    while (last > first && ascii_space(static_cast<unsigned char>(line[last - 1])))
        last--;
    return line.substr(first, last - first);
}

// Stops the run when a check fails, so the input is kept as a finding. The message goes where
// the sanitizers report, which stays open when the target's own standard error is discarded.
#define FUZZ_CHECK(condition)                                                                                          \
    do {                                                                                                               \
        if (!(condition)) {                                                                                            \
            __sanitizer_report_error_summary("fuzz check failed: " #condition " at " __FILE__);                        \
            abort();                                                                                                   \
        }                                                                                                              \
    } while (0)
