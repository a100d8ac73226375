#include "render/picture_loader.h"

#include <array>
#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <poll.h>
#include <pthread.h>
#include <strings.h>
#include <sys/eventfd.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/log.h"
#include "entries/catalogue.h"
#include "render/frame_cache.h"
#include "render/picture.h"

// How the loader, the menu and the program's end stay apart. Once the loader is started it is
// the only decoder: it owns everything it works with (its open file, its decoder blocks and the
// Picture it fills) and hands a picture over by storing it in the entry's slot and then marking
// the slot done with a release store; from then on it only reads it, to keep it in the frame
// cache, and never changes or frees it. The menu reads a
// slot only once it sees it done, and otherwise draws the template, so it never waits for a
// decode and no lock is shared with the loader. The main thread never waits for the loader at
// the end either: it stops it from taking another picture, draws the last screen, prints the
// result and, when the loader may still be running, leaves with _exit. So no stream clean-up,
// destructor or free runs on what the loader still reads or writes; the kernel ends both threads
// at once.

namespace {

// Above the menu's nice value of 0, so that a decode only uses the time the countdown, the beeps
// and input leave; a thread may always lower its own priority.
constexpr int LOADER_NICE = 10;

enum SlotState : int { UNTRIED, DECODING, DONE };

struct PictureSlot {
    std::atomic<int> state{UNTRIED};
    Picture* picture = nullptr;  // set before state becomes DONE, never changed afterwards
};

std::array<PictureSlot, MAX_ENTRIES> slots;

std::atomic<int> loader_started{0};  // once set, only the loader decodes
std::atomic<int> loader_centre{0};
std::atomic<int> loader_stop{0};
std::atomic<int> loader_running{0};
int ready_fd = -1;
const char* loader_cache_root = nullptr;       // nullptr: no frame cache
std::array<FrameKey, MAX_ENTRIES> frame_keys;  // the loader's own

Picture* load_entry(const BootEntry& e)
{
    Picture* p = load_picture(e.image_path);
    if (!p)
        log_line("image not usable: %s", e.image_path);
    return p;
}

// A raw frame costs what reading a cached one does: it is not cached.
bool is_raw(const char* path)
{
    const char* dot = strrchr(path, '.');
    return dot && strcasecmp(dot + 1, "raw") == 0;
}

// The loader's decode: from the frame cache when it holds the picture as it is now, else
// decoded; to_keep says whether the caller should then keep it in the cache.
Picture* load_entry_cached(int entry, bool& to_keep)
{
    const BootEntry& e = catalogue.entries[entry];
    FrameKey& key = frame_keys[static_cast<size_t>(entry)];
    to_keep = false;
    if (!frame_cache_ready() || is_raw(e.image_path) || !frame_cache_key(e.image_path, key))
        return load_entry(e);
    if (Picture* p = frame_cache_read(key))
        return p;
    Picture* p = load_entry(e);
    to_keep = p != nullptr;
    return p;
}

void signal_ready()
{
    if (ready_fd < 0)
        return;
    uint64_t one = 1;
    (void)!write(ready_fd, &one, sizeof one);
}

// The untried entry nearest to at, or -1 when every picture is done.
int nearest_untried(int at)
{
    int best = -1;
    int best_rank = 0;
    for (int i = 0; i < catalogue.count; i++) {
        if (catalogue.entries[i].image_path[0] == '\0' || slots[i].state.load(std::memory_order_relaxed) != UNTRIED)
            continue;
        int rank = picture_load_rank(i, at, catalogue.count);
        if (best < 0 || rank < best_rank) {
            best = i;
            best_rank = rank;
        }
    }
    return best;
}

void* loader_thread(void*)
{
    (void)setpriority(PRIO_PROCESS, static_cast<id_t>(gettid()), LOADER_NICE);
    frame_keys = {};
    // A storage without pictures to keep gets no cache folder.
    bool cacheable = false;
    for (int i = 0; i < catalogue.count; i++)
        cacheable = cacheable ||
                    (catalogue.entries[i].image_path[0] != '\0' && !is_raw(catalogue.entries[i].image_path));
    if (loader_cache_root && cacheable)
        (void)frame_cache_open(loader_cache_root);
    bool finished = false;
    while (!loader_stop.load(std::memory_order_acquire)) {
        int entry = nearest_untried(loader_centre.load(std::memory_order_relaxed));
        if (entry < 0) {
            finished = true;
            break;
        }
        PictureSlot& slot = slots[static_cast<size_t>(entry)];
        slot.state.store(DECODING, std::memory_order_relaxed);
        bool to_keep = false;
        slot.picture = load_entry_cached(entry, to_keep);
        slot.state.store(DONE, std::memory_order_release);
        signal_ready();
        // After the hand-over, so the menu never waits for the storage's sync; the picture is
        // only read from here on, as the menu reads it.
        if (to_keep)
            frame_cache_write(frame_keys[static_cast<size_t>(entry)], *slot.picture);
    }
    // Only once every picture has its key, so that no frame still wanted goes.
    if (finished)
        frame_cache_prune(frame_keys.data(), catalogue.count);
    frame_cache_close();
    loader_running.store(0, std::memory_order_release);
    // Wakes a wait for a picture the loader will now never bring.
    signal_ready();
    return nullptr;
}

bool has_picture_file(int entry)
{
    return catalogue.entries[entry].image_path[0] != '\0';
}

}  // namespace

int picture_load_rank(int entry, int centre, int count)
{
    int after = ((entry - centre) % count + count) % count;
    if (after == 0)
        return 0;
    int before = count - after;
    return after <= before ? 2 * after - 1 : 2 * before;
}

Picture* entry_picture(int entry)
{
    PictureSlot& slot = slots[static_cast<size_t>(entry)];
    if (slot.state.load(std::memory_order_acquire) == DONE)
        return slot.picture;
    if (!has_picture_file(entry))
        return nullptr;
    // The loader's to decode, or left undecoded because the loader was stopped: the template.
    if (loader_started.load(std::memory_order_acquire))
        return nullptr;
    slot.picture = load_entry(catalogue.entries[entry]);
    slot.state.store(DONE, std::memory_order_release);
    return slot.picture;
}

bool entry_picture_pending(int entry)
{
    if (!has_picture_file(entry) || !loader_started.load(std::memory_order_acquire))
        return false;
    // The running flag first: once it reads 0, every picture the loader finished reads done.
    if (!loader_running.load(std::memory_order_acquire))
        return false;
    return slots[static_cast<size_t>(entry)].state.load(std::memory_order_acquire) != DONE;
}

bool picture_wait(int entry, double seconds)
{
    const double until = now_seconds() + seconds;
    while (entry_picture_pending(entry)) {
        double left = until - now_seconds();
        if (left <= 0)
            return false;
        int ms = static_cast<int>(left * 1000) + 1;
        if (ready_fd < 0) {
            usleep(static_cast<useconds_t>(ms < 10 ? ms : 10) * 1000);
            continue;
        }
        pollfd p{ready_fd, POLLIN, 0};
        if (poll(&p, 1, ms) > 0)
            picture_ready_clear();
    }
    return true;
}

int picture_ready_fd()
{
    return ready_fd;
}

void picture_ready_clear()
{
    uint64_t count;
    if (ready_fd >= 0)
        (void)!read(ready_fd, &count, sizeof count);
}

bool picture_loader_start(int centre, const char* cache_root)
{
    loader_cache_root = cache_root;
    if (ready_fd < 0)
        ready_fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
    loader_centre.store(centre, std::memory_order_relaxed);
    loader_running.store(1, std::memory_order_relaxed);
    loader_started.store(1, std::memory_order_release);
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, loader_thread, nullptr);
    if (err != 0) {
        loader_running.store(0, std::memory_order_relaxed);
        loader_started.store(0, std::memory_order_release);
        log_line("pictures: no loader thread (%s), each picture loads when shown", strerror(err));
        return false;
    }
    // Named, so that ps and top tell the decoding thread from the menu.
    (void)pthread_setname_np(thread, "pictures");
    pthread_detach(thread);
    return true;
}

void picture_loader_follow(int centre)
{
    loader_centre.store(centre, std::memory_order_relaxed);
}

void picture_loader_stop()
{
    loader_stop.store(1, std::memory_order_release);
}

bool picture_loader_running()
{
    return loader_running.load(std::memory_order_acquire) != 0;
}

void entry_pictures_reset()
{
    for (PictureSlot& slot : slots) {
        free(slot.picture);
        slot.picture = nullptr;
        slot.state.store(UNTRIED, std::memory_order_relaxed);
    }
    loader_started.store(0, std::memory_order_relaxed);
    loader_stop.store(0, std::memory_order_relaxed);
    picture_ready_clear();
}

void entry_picture_set(int entry, Picture* picture)
{
    PictureSlot& slot = slots[static_cast<size_t>(entry)];
    free(slot.picture);
    slot.picture = picture;
    slot.state.store(DONE, std::memory_order_release);
}
