#include "entries/last_choice.h"

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/write_all.h"

namespace {

constexpr char CHOICE[] = "last-choice.txt";
constexpr char TEMPORARY[] = "last-choice.txt.new";

// A racer that keeps putting something under the temporary name gets this many clean-ups.
constexpr int CREATE_TRIES = 3;

// The gridlaunch folder of storage, opened without following a link (-1 with errno ELOOP when
// it is one; ENOTDIR when it is anything else but a folder); folder receives its path.
int open_choice_folder(const char* storage, char (&folder)[1024])
{
    if (format_path(folder, sizeof folder, "%s/gridlaunch", storage) != 0)
        return -1;
    int fd = open(folder, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0 && errno == ENOTDIR) {
        // With O_DIRECTORY, a link to a folder may be reported as no folder.
        struct stat st {};
        if (lstat(folder, &st) == 0 && S_ISLNK(st.st_mode))
            errno = ELOOP;
        else
            errno = ENOTDIR;
    }
    return fd;
}

// Reads up to size bytes of a regular file; the count, or -1.
ssize_t read_head(int fd, char* buffer, size_t size)
{
    size_t got = 0;
    while (got < size) {
        ssize_t n = read(fd, buffer + got, size - got);
        if (n < 0 && errno == EINTR)
            continue;
        if (n < 0)
            return -1;
        if (n == 0)
            break;
        got += static_cast<size_t>(n);
    }
    return static_cast<ssize_t>(got);
}

bool usable_id(const char* id)
{
    size_t n = strlen(id);
    if (n == 0 || n > 255)
        return false;
    for (size_t i = 0; i < n; i++)
        if (static_cast<unsigned char>(id[i]) < 0x20 || id[i] == 0x7F)
            return false;
    return true;
}

// A new file under the temporary name, created where nothing is: O_EXCL never opens what a
// racer put there, a FIFO or a link included, so it is removed and the creation tried again.
int create_temporary(int folder)
{
    for (int i = 0;; i++) {
        if (unlinkat(folder, TEMPORARY, 0) != 0 && errno != ENOENT)
            return -1;
        int fd = openat(folder, TEMPORARY, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
        if (fd >= 0 || errno != EEXIST || i + 1 == CREATE_TRIES)
            return fd;
    }
}

}  // namespace

ChoiceRead read_last_choice(const char* storage, char (&out)[256])
{
    out[0] = '\0';
    char folder_path[1024];
    int folder = open_choice_folder(storage, folder_path);
    if (folder < 0) {
        if (errno == ELOOP) {
            log_line("%s/gridlaunch is a symbolic link: the last choice is not read", storage);
            return ChoiceRead::folder_linked;
        }
        if (errno != ENOENT)
            log_line("%s/gridlaunch: %s, the last choice is not read", storage, strerror(errno));
        return ChoiceRead::none;
    }
    char path[1100];
    (void)format_path(path, sizeof path, "%s/%s", folder_path, CHOICE);
    int fd = open_regular_at(folder, CHOICE);
    int error = errno;
    close(folder);
    if (fd < 0) {
        if (error == ELOOP)
            log_line("%s is a symbolic link, not read", path);
        else if (error == EINVAL)
            log_line("%s is not a regular file, not read", path);
        else if (error != ENOENT)
            log_line("%s: %s, not read", path, strerror(error));
        return ChoiceRead::none;
    }
    char head[256];
    ssize_t got = read_head(fd, head, sizeof head);
    error = errno;
    close(fd);
    if (got < 0) {
        log_line("%s: %s, not read", path, strerror(error));
        return ChoiceRead::none;
    }
    const char* end = static_cast<const char*>(memchr(head, '\n', static_cast<size_t>(got)));
    if (!end && got == static_cast<ssize_t>(sizeof head)) {
        log_line("%s: first line longer than 255 bytes, not read", path);
        return ChoiceRead::none;
    }
    size_t length = end ? static_cast<size_t>(end - head) : static_cast<size_t>(got);
    memcpy(out, head, length);
    out[length] = '\0';
    return ChoiceRead::found;
}

int save_last_choice(const char* storage, const char* id)
{
    if (!usable_id(id)) {
        log_line("the choice is empty, longer than 255 bytes or holds a control character: not saved");
        return -1;
    }
    char folder_path[1024];
    char path[1100];
    char temporary_path[1100];
    if (format_path(folder_path, sizeof folder_path, "%s/gridlaunch", storage) != 0 ||
        format_path(path, sizeof path, "%s/%s", folder_path, CHOICE) != 0 ||
        format_path(temporary_path, sizeof temporary_path, "%s/%s", folder_path, TEMPORARY) != 0) {
        log_line("%s/gridlaunch: %s, the choice is not saved", storage, strerror(errno));
        return -1;
    }
    int folder = open_choice_folder(storage, folder_path);
    if (folder < 0 && errno == ENOENT && mkdir(folder_path, 0755) == 0)
        folder = open_choice_folder(storage, folder_path);
    if (folder < 0) {
        if (errno == ELOOP)
            log_line("%s is a symbolic link: the choice is not saved", folder_path);
        else
            log_line("cannot write %s (%s), the choice is not saved", temporary_path, strerror(errno));
        return -1;
    }
    struct stat st {};
    if (fstatat(folder, CHOICE, &st, AT_SYMLINK_NOFOLLOW) == 0 && S_ISDIR(st.st_mode)) {
        log_line("%s is a folder, the choice is not saved", path);
        close(folder);
        return -1;
    }
    int error = 0;
    int fd = create_temporary(folder);
    if (fd < 0) {
        log_line("cannot write %s (%s), the choice is not saved", temporary_path, strerror(errno));
        close(folder);
        return -1;
    }
    char line[257];
    snprintf(line, sizeof line, "%s\n", id);
    if (write_all(fd, line, strlen(line)) != 0)
        error = errno;
    // EINVAL: a file system that cannot sync this file at all.
    if (error == 0 && fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error != 0) {
        log_line("cannot write %s (%s), the choice is not saved", temporary_path, strerror(error));
        unlinkat(folder, TEMPORARY, 0);
        close(folder);
        return -1;
    }
    // A rename replaces whatever stands under the name, a link or a FIFO, without following it;
    // only a folder put there since the look above refuses it.
    if (renameat(folder, TEMPORARY, folder, CHOICE) != 0) {
        log_line("cannot rename %s to %s (%s), the choice is not saved", temporary_path, path, strerror(errno));
        unlinkat(folder, TEMPORARY, 0);
        close(folder);
        return -1;
    }
    close(folder);
    return 0;
}
