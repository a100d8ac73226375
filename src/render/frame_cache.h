// Fitted pictures kept as raw frames in the storage's gridlaunch/cache folder, so that a later
// start reads one 300 KB frame instead of decoding its picture again. A frame is keyed by its
// picture's path under the storage, its size and modification time, and its inode where the file
// system keeps inodes from one mount to the next (not on FAT or exFAT); a picture that changes is
// decoded again. Anything in the folder that is not exactly a frame of a listed picture is
// ignored, replaced or removed, so deleting the folder is always safe. Nothing is opened through
// a link: the gridlaunch folder and the cache folder are opened without following one, and each
// frame is written as a new file and renamed into place. Used by one thread at a time.
#pragma once

#include <cstdint>

struct Picture;

// A frame file holds this header and the 76800 pixels of a Picture, little-endian.
inline constexpr long FRAME_FILE_BYTES = 64 + 307200;

struct FrameKey {
    char name[40];  // the frame's file name in the cache folder
    uint64_t size;
    int64_t mtime_sec;
    int64_t mtime_nsec;
    uint64_t inode;  // 0 where the file system makes inodes up at each mount
};

// Opens root's gridlaunch/cache for the calls below, making the cache folder when it is missing.
// False when there is no cache for this run: no gridlaunch folder (nothing logged), or a link, a
// file in the cache's place, a read-only or full storage (one line each).
bool frame_cache_open(const char* root);
// Whether the cache is open.
[[nodiscard]] bool frame_cache_ready();

// The key of the picture at path (under root) as it is now; false when it is no regular file.
[[nodiscard]] bool frame_cache_key(const char* path, FrameKey& key);

// The frame kept for key, or nullptr when the cache holds none that is exactly a frame of the
// picture as key describes it. The caller frees it.
[[nodiscard]] Picture* frame_cache_read(const FrameKey& key);

// Keeps picture as key's frame. The first write that fails (a full or read-only storage) is
// logged once, and nothing more is written in this run.
void frame_cache_write(const FrameKey& key, const Picture& picture);

// Removes from the cache folder every file that is no frame of keys (count of them), looking at
// no more than 4096 names; the cache stays at one frame per listed picture.
void frame_cache_prune(const FrameKey* keys, int count);

// Closes the cache; for the tests, which open it again.
void frame_cache_close();
