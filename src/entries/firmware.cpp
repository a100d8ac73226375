#include "entries/firmware.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <pthread.h>
#include <strings.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/options.h"
#include "entries/catalogue.h"
#include "entries/sha256.h"

char firmware_version[64];
std::atomic<int32_t> firmware_identified{0};

namespace {

// Fills digest with the 64 hex digits, or leaves it empty when the file cannot be read whole.
void digest_stock_binary(const char* path, char (&digest)[65])
{
    digest[0] = '\0';
    int fd = open(path, O_RDONLY | O_CLOEXEC);
    if (fd < 0)
        return;
    // The stock application is read once from start to end; let the kernel read ahead further.
    posix_fadvise(fd, 0, 0, POSIX_FADV_SEQUENTIAL);
    Sha256Words words;
    int status = sha256_fd(fd, sha256_best_impl(), words);
    close(fd);
    if (status == 0)
        sha256_text(words, digest);
}

// Far above any real table; a huge file on the storage must not hold the identification up.
constexpr long TABLE_LIMIT = 1 << 20;

void look_up_version(const char* table_path, const char* digest)
{
    FILE* table = open_regular_stream(table_path, options.autorun);
    if (!table)
        return;
    BoundedReader reader{table, TABLE_LIMIT, false};
    char line[256];
    while (read_bounded_piece(reader, line, sizeof line)) {
        char listed[65];
        char version[64];
        int listed_end = 0;
        if (sscanf(line, "%64s%n", listed, &listed_end) != 1)
            continue;
        // A longer first word is no digest; read as "%64s %63s" its tail would become the version.
        char after = line[listed_end];
        if (after != '\0' && after != ' ' && !(after >= '\t' && after <= '\r'))
            continue;
        if (sscanf(line + listed_end, "%63s", version) != 1)
            continue;
        if (strcasecmp(listed, digest) == 0) {
            snprintf(firmware_version, sizeof firmware_version, "%s", version);
            break;
        }
    }
    if (reader.cut)
        log_problem(table_path, "firmware.txt: only the first %ld bytes are read", TABLE_LIMIT);
    fclose(table);
}

// The temporary file, opened for writing only when it is a new file or a regular file of its
// own: the name may be a symbolic link, a hard link to another file, a FIFO or a device, and
// none of them may be written through. Truncated only once that is known. -1 with errno set;
// EEXIST when something else holds the name.
int open_temporary(int folder, const char* name)
{
    struct stat before {};
    if (fstatat(folder, name, &before, AT_SYMLINK_NOFOLLOW) != 0) {
        if (errno != ENOENT)
            return -1;
        return openat(folder, name, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0666);
    }
    if (!S_ISREG(before.st_mode) || before.st_nlink != 1) {
        errno = EEXIST;
        return -1;
    }
    int fd = openat(folder, name, O_WRONLY | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY | O_CLOEXEC);
    if (fd < 0)
        return -1;
    struct stat after {};
    if (fstat(fd, &after) != 0 || !S_ISREG(after.st_mode) || after.st_nlink != 1 || after.st_dev != before.st_dev ||
        after.st_ino != before.st_ino) {
        close(fd);
        errno = EEXIST;
        return -1;
    }
    if (ftruncate(fd, 0) != 0) {
        int error = errno;
        close(fd);
        errno = error;
        return -1;
    }
    return fd;
}

constexpr char CACHE[] = "detected-firmware.txt";
constexpr char TEMPORARY[] = "detected-firmware.txt.tmp";

// One line, so the storage's owner learns why the cache is out of date.
void log_not_written(int error)
{
    if (error == EEXIST)
        log_line("%s: not written: %s is a link, a folder or a special file", CACHE, TEMPORARY);
    else
        log_line("%s: not written: %s", CACHE, strerror(error));
}

// The cache is replaced only by a rename of a complete file, so a run that dies at any point
// leaves the old cache intact. The data is synced before the rename: the device is often
// switched off soon after the menu, and a rename that reaches the disk before its data would
// leave an empty cache behind. Everything happens inside the gridlaunch folder opened once
// without following a link, so a linked folder cannot send the cache elsewhere. A storage
// without that folder has nowhere to keep the cache, which is no fault of its own.
void write_cache(const char* dir, const char* digest, const char* version)
{
    // The paths are only opened through the folder, but they still have to fit their buffers:
    // a storage root too deep for them gets no cache, as everywhere else.
    char folder_path[1100];
    char temporary_path[1100];
    if (format_path(folder_path, sizeof folder_path, "%s/gridlaunch", dir) != 0 ||
        format_path(temporary_path, sizeof temporary_path, "%s/%s", folder_path, TEMPORARY) != 0) {
        log_not_written(errno);
        return;
    }
    int folder = open(folder_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        int error = errno;
        struct stat st {};
        if (lstat(folder_path, &st) == 0 && S_ISLNK(st.st_mode))
            log_line("%s: not written: the gridlaunch folder is a symbolic link", CACHE);
        else if (error != ENOENT)
            log_not_written(error);
        return;
    }
    int fd = open_temporary(folder, TEMPORARY);
    FILE* f = fd >= 0 ? fdopen(fd, "w") : nullptr;
    if (!f) {
        log_not_written(errno);
        if (fd >= 0) {
            close(fd);
            unlinkat(folder, TEMPORARY, 0);
        }
        close(folder);
        return;
    }
    int error = 0;
    if (fprintf(f, "%s %s\n", digest, version) <= 0 || fflush(f) != 0)
        error = errno;
    // EINVAL: the file system cannot sync this file at all, which is no reason to keep the old cache.
    if (error == 0 && fsync(fileno(f)) != 0 && errno != EINVAL)
        error = errno;
    if (fclose(f) != 0 && error == 0)
        error = errno;
    // A rename can still be refused, by a folder under the cache's name for one: the temporary
    // file must not stay behind then either.
    if (error == 0 && renameat(folder, TEMPORARY, folder, CACHE) != 0)
        error = errno;
    if (error != 0) {
        unlinkat(folder, TEMPORARY, 0);
        log_not_written(error);
    }
    close(folder);
}

void* identification_thread(void*)
{
    identify_stock_firmware();
    return nullptr;
}

}  // namespace

void identify_stock_firmware()
{
    firmware_version[0] = '\0';
    char digest[65];
    digest_stock_binary(options.stock_bin, digest);
    if (digest[0] != '\0') {
        char table_path[1100];
        if (format_path(table_path, sizeof table_path, "%s/gridlaunch/firmware.txt", options.autorun) == 0)
            look_up_version(table_path, digest);
    }
    const char* version = firmware_version[0] ? firmware_version : "unknown";
    log_line("stock binary sha256 %s, firmware %s", digest[0] ? digest : "(unreadable)", version);
    if (digest[0] != '\0')
        write_cache(options.autorun, digest, version);
    firmware_identified.store(1, std::memory_order_release);
}

void check_firmware_table(const char* dir)
{
    char table_path[1100];
    if (format_path(table_path, sizeof table_path, "%s/gridlaunch/firmware.txt", dir) != 0)
        return;
    FILE* table = open_regular_stream(table_path, dir);
    if (!table)
        return;
    BoundedReader reader{table, TABLE_LIMIT, false};
    char line[256];
    int number = 0;
    bool continued = false;
    while (read_bounded_piece(reader, line, sizeof line)) {
        bool whole = strchr(line, '\n') != nullptr;
        if (continued) {
            continued = !whole;
            continue;
        }
        number++;
        continued = !whole;
        line[strcspn(line, "\r\n")] = '\0';
        const char* p = line + strspn(line, " \t\v\f");
        if (*p == '\0' || *p == '#')
            continue;
        size_t digits = strspn(p, "0123456789abcdefABCDEF");
        const char* version = p + digits + strspn(p + digits, " \t\v\f");
        bool digest = digits == 64 && (p[64] == ' ' || p[64] == '\t' || p[64] == '\v' || p[64] == '\f');
        size_t version_length = strcspn(version, " \t\v\f");
        if (digest && version_length > 0 && version_length < 64)
            continue;
        log_problem(table_path,
                    "firmware.txt line %d: \"%.*s\" is not a SHA-256 digest (64 hexadecimal digits), "
                    "a blank and a version",
                    number, 200, p);
    }
    if (reader.cut)
        log_problem(table_path, "firmware.txt: only the first %ld bytes are read", TABLE_LIMIT);
    fclose(table);
}

void start_firmware_identification()
{
    pthread_t thread;
    if (pthread_create(&thread, nullptr, identification_thread, nullptr) != 0) {
        firmware_identified.store(1, std::memory_order_release);
        return;
    }
    pthread_detach(thread);
}

const char* identified_firmware_version()
{
    return firmware_identified.load(std::memory_order_acquire) != 0 ? firmware_version : "";
}

const char* stock_firmware_label()
{
    static char label[160];
    const char* version = identified_firmware_version();
    if (stock_title_given)
        snprintf(label, sizeof label, "%s", catalogue.entries[0].title);
    else if (version[0] != '\0')
        snprintf(label, sizeof label, "AKAI firmware %s", version);
    else
        snprintf(label, sizeof label, "AKAI original firmware");
    return label;
}
