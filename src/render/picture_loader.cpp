#include "render/picture_loader.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <pthread.h>
#include <sys/resource.h>
#include <unistd.h>

#include "base/log.h"
#include "entries/catalogue.h"
#include "render/picture.h"

// How the loader and the program's end stay apart. The loader owns everything it works with:
// its open file, its decoder blocks and the Picture it fills. It hands a picture over only by
// storing it in the entry's picture_ahead under the decode lock, and from then on never touches
// it again; the menu takes it under the same lock. The main thread never waits for the loader at
// the end: it stops it from taking another picture, draws the last screen without waiting for
// the lock, prints the result and, when the loader may still be running, leaves with _exit. So
// no stream clean-up, destructor or free runs on what the loader still reads or writes; the
// kernel ends both threads at once.

namespace {

// Above the menu's nice value of 0, so that a decode only uses the time the countdown, the beeps
// and input leave; a thread may always lower its own priority.
constexpr int LOADER_NICE = 10;

// One decode at a time: the decoders' heap and their last-load records are unguarded, and the
// picture memory stays what one decode needs. The loader holds the lock from choosing an entry
// until its result is stored, so a menu cycle that gets the lock finds every entry either
// finished by the loader or not begun.
pthread_mutex_t decode_lock = PTHREAD_MUTEX_INITIALIZER;

std::atomic<int> loader_centre{0};
std::atomic<int> loader_stop{0};
std::atomic<int> loader_running{0};

Picture* load_entry(const BootEntry& e)
{
    Picture* p = load_picture(e.image_path);
    if (!p)
        log_line("image not usable: %s", e.image_path);
    return p;
}

// The untried entry nearest to at, or -1 when every picture is done. The menu marks an entry
// without a picture file tried without the lock, so that one's flag is never read here.
int nearest_untried(int at)
{
    int best = -1;
    int best_rank = 0;
    for (int i = 0; i < catalogue.count; i++) {
        const BootEntry& e = catalogue.entries[i];
        if (e.image_path[0] == '\0' || e.picture_ahead_tried || e.picture_tried)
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
    for (;;) {
        pthread_mutex_lock(&decode_lock);
        int entry = -1;
        if (!loader_stop.load(std::memory_order_acquire))
            entry = nearest_untried(loader_centre.load(std::memory_order_relaxed));
        if (entry < 0) {
            pthread_mutex_unlock(&decode_lock);
            break;
        }
        BootEntry& e = catalogue.entries[entry];
        e.picture_ahead = load_entry(e);
        e.picture_ahead_tried = 1;
        pthread_mutex_unlock(&decode_lock);
    }
    loader_running.store(0, std::memory_order_release);
    return nullptr;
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
    BootEntry& e = catalogue.entries[entry];
    if (e.picture_tried)
        return e.picture;
    if (e.image_path[0] == '\0') {
        e.picture_tried = 1;
        return nullptr;
    }
    // Once stopped, the loader's decode in progress is not waited for: the last screen shows
    // the template rather than hold up the result line.
    if (loader_stop.load(std::memory_order_acquire)) {
        if (pthread_mutex_trylock(&decode_lock) != 0)
            return nullptr;
    } else {
        pthread_mutex_lock(&decode_lock);
    }
    e.picture = e.picture_ahead_tried ? e.picture_ahead : load_entry(e);
    e.picture_tried = 1;
    pthread_mutex_unlock(&decode_lock);
    return e.picture;
}

bool picture_loader_start(int centre)
{
    loader_centre.store(centre, std::memory_order_relaxed);
    loader_running.store(1, std::memory_order_relaxed);
    pthread_t thread;
    int err = pthread_create(&thread, nullptr, loader_thread, nullptr);
    if (err != 0) {
        loader_running.store(0, std::memory_order_relaxed);
        log_line("pictures: no loader thread (%s), each picture loads when shown", strerror(err));
        return false;
    }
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
