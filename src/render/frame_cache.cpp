#include "render/frame_cache.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/vfs.h>
#include <unistd.h>

#include "base/files.h"
#include "base/log.h"
#include "base/write_all.h"
#include "entries/sha256.h"
#include "render/picture.h"

namespace {

static_assert(__BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__, "frames are stored as the CPU holds them");

constexpr char MAGIC[8] = {'G', 'L', 'F', 'R', 'A', 'M', 'E', '1'};
constexpr int PRUNE_NAMES = 4096;
// File systems whose inode numbers are made up at each mount, so they key nothing.
constexpr long MSDOS_MAGIC = 0x4d44;
constexpr long EXFAT_MAGIC = 0x2011BAB0;

struct FrameHeader {
    char magic[8];
    uint64_t size;
    int64_t mtime_sec;
    int64_t mtime_nsec;
    uint64_t inode;
    uint8_t unused[24];
};
static_assert(sizeof(FrameHeader) + sizeof(Picture) == FRAME_FILE_BYTES);

int cache_fd = -1;
bool inodes_kept = true;
bool writes_failed = false;
const char* cache_root = nullptr;

FrameHeader header_of(const FrameKey& key)
{
    FrameHeader h{};
    memcpy(h.magic, MAGIC, sizeof MAGIC);
    h.size = key.size;
    h.mtime_sec = key.mtime_sec;
    h.mtime_nsec = key.mtime_nsec;
    h.inode = key.inode;
    return h;
}

bool read_exactly(int fd, void* buffer, size_t size)
{
    auto* at = static_cast<uint8_t*>(buffer);
    while (size > 0) {
        ssize_t n = read(fd, at, size);
        if (n < 0 && errno == EINTR)
            continue;
        if (n <= 0)
            return false;
        at += n;
        size -= static_cast<size_t>(n);
    }
    return true;
}

void refuse_writes(const char* why)
{
    if (!writes_failed)
        log_line("pictures: frame cache in %s/gridlaunch/cache not written: %s", cache_root, why);
    writes_failed = true;
}

}  // namespace

bool frame_cache_open(const char* root)
{
    frame_cache_close();
    char folder_path[1100];
    if (format_path(folder_path, sizeof folder_path, "%s/gridlaunch", root) != 0)
        return false;
    int folder = open(folder_path, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (folder < 0) {
        if (errno != ENOENT)
            log_line("pictures: no frame cache: %s is %s", folder_path,
                     errno == ELOOP || errno == ENOTDIR ? "a link or no folder" : strerror(errno));
        return false;
    }
    if (mkdirat(folder, "cache", 0755) != 0 && errno != EEXIST) {
        log_line("pictures: no frame cache: %s/cache cannot be made (%s)", folder_path, strerror(errno));
        close(folder);
        return false;
    }
    cache_fd = openat(folder, "cache", O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    int error = errno;
    close(folder);
    if (cache_fd < 0) {
        log_line("pictures: no frame cache: %s/cache is %s", folder_path,
                 error == ELOOP || error == ENOTDIR ? "a link or no folder" : strerror(error));
        return false;
    }
    struct statfs fs {};
    inodes_kept = fstatfs(cache_fd, &fs) != 0 || (fs.f_type != MSDOS_MAGIC && fs.f_type != EXFAT_MAGIC);
    writes_failed = false;
    cache_root = root;
    return true;
}

bool frame_cache_ready()
{
    return cache_fd >= 0;
}

bool frame_cache_key(const char* path, FrameKey& key)
{
    key = FrameKey{};
    struct stat st {};
    if (!cache_root || stat(path, &st) != 0 || !S_ISREG(st.st_mode))
        return false;
    // Named by the path under the storage, so that the same storage mounted elsewhere keeps it.
    const char* relative = path;
    size_t root_length = strlen(cache_root);
    if (strncmp(path, cache_root, root_length) == 0 && path[root_length] == '/')
        relative = path + root_length + 1;
    Sha256 digest;
    sha256_init(digest, sha256_best_impl());
    sha256_update(digest, relative, strlen(relative));
    Sha256Words words = sha256_finish(digest);
    snprintf(key.name, sizeof key.name, "%08x%08x%08x%08x.frame", words[0], words[1], words[2], words[3]);
    key.size = static_cast<uint64_t>(st.st_size);
    key.mtime_sec = st.st_mtim.tv_sec;
    key.mtime_nsec = st.st_mtim.tv_nsec;
    key.inode = inodes_kept ? st.st_ino : 0;
    return true;
}

Picture* frame_cache_read(const FrameKey& key)
{
    if (cache_fd < 0 || key.name[0] == '\0')
        return nullptr;
    // Not following a link, and opening nothing but a regular file: a FIFO or a device put in
    // the frame's place is never opened.
    int fd = open_regular_at(cache_fd, key.name);
    if (fd < 0)
        return nullptr;
    struct stat st {};
    FrameHeader stored{};
    const FrameHeader wanted = header_of(key);
    Picture* picture = nullptr;
    if (fstat(fd, &st) == 0 && st.st_size == FRAME_FILE_BYTES && read_exactly(fd, &stored, sizeof stored) &&
        memcmp(&stored, &wanted, sizeof stored) == 0) {
        picture = static_cast<Picture*>(malloc(sizeof(Picture)));
        if (picture && !read_exactly(fd, picture->pixels, sizeof picture->pixels)) {
            free(picture);
            picture = nullptr;
        }
    }
    close(fd);
    if (picture)
        for (uint32_t& p : picture->pixels)
            p &= 0xFFFFFF;
    return picture;
}

void frame_cache_write(const FrameKey& key, const Picture& picture)
{
    if (cache_fd < 0 || writes_failed || key.name[0] == '\0')
        return;
    char temporary[48];
    snprintf(temporary, sizeof temporary, "%s.new", key.name);
    // Whatever holds the temporary name (a file left by a run that was cut short, a link, a
    // FIFO) goes; the exclusive create then makes sure the file written is a new one.
    (void)unlinkat(cache_fd, temporary, 0);
    int fd = openat(cache_fd, temporary, O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
    if (fd < 0) {
        refuse_writes(strerror(errno));
        return;
    }
    const FrameHeader header = header_of(key);
    int error = 0;
    if (write_all(fd, &header, sizeof header) != 0 || write_all(fd, picture.pixels, sizeof picture.pixels) != 0)
        error = errno;
    // The device is often switched off soon after the menu: a rename that reached the disk
    // before the data would leave a frame of the right size and the wrong pixels.
    if (error == 0 && fsync(fd) != 0 && errno != EINVAL)
        error = errno;
    if (close(fd) != 0 && error == 0)
        error = errno;
    if (error == 0 && renameat(cache_fd, temporary, cache_fd, key.name) != 0)
        error = errno;
    if (error != 0) {
        (void)unlinkat(cache_fd, temporary, 0);
        refuse_writes(strerror(error));
    }
}

void frame_cache_prune(const FrameKey* keys, int count)
{
    if (cache_fd < 0)
        return;
    int listing = openat(cache_fd, ".", O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    DIR* dir = listing >= 0 ? fdopendir(listing) : nullptr;
    if (!dir) {
        if (listing >= 0)
            close(listing);
        return;
    }
    int looked = 0;
    while (dirent* e = readdir(dir)) {
        if (++looked > PRUNE_NAMES)
            break;
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        bool kept = false;
        for (int i = 0; i < count && !kept; i++)
            kept = keys[i].name[0] != '\0' && strcmp(keys[i].name, e->d_name) == 0;
        // A folder under any name stays: unlinkat without AT_REMOVEDIR leaves it.
        if (!kept)
            (void)unlinkat(cache_fd, e->d_name, 0);
    }
    closedir(dir);
}

void frame_cache_close()
{
    if (cache_fd >= 0)
        close(cache_fd);
    cache_fd = -1;
    cache_root = nullptr;
}
