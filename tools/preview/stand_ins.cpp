/*
 * Builds a private temporary folder holding the cards, MIDI port, power key and screen that the
 * menu is run against, and plays the hardware's side of them. The descriptors and paths live in
 * StandIns: build fills them, the send functions write through them, and stand_ins_remove closes
 * and deletes them. A lock held on a file in the folder marks it as in use, which is how
 * stand_ins_remove_stale tells a live preview's folder from an abandoned one.
 */
#include "stand_ins.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <ftw.h>
#include <initializer_list>
#include <sys/file.h>
#include <sys/stat.h>
#include <termios.h>
#include <unistd.h>

#include "device_stand_ins.h"
#include "input/surface_protocol.h"

namespace {

int make_dir(char* out, size_t size, const char* dir, const char* name)
{
    if (join(out, size, dir, name) != 0)
        return -1;
    return mkdir(out, 0755);
}

// Callback for nftw; a nonzero result from remove ends the walk early.
int remove_entry(const char* path, const struct stat*, int, FTW*)
{
    return remove(path);
}

constexpr char FOLDER_PREFIX[] = "gridlaunch-preview.";
constexpr double LOCKLESS_AGE = 60;  // a folder is given its lock at once; one without is old

const char* temporary_root()
{
    const char* tmp = getenv("TMPDIR");
    return tmp && *tmp ? tmp : "/tmp";
}

// Empties the folder open as dir, descending only into real folders: a link is removed, never
// followed.
void empty_folder(int dir)
{
    // closedir also closes the descriptor given to fdopendir, so the listing gets a duplicate and
    // dir stays open for the caller.
    int listing_fd = dup(dir);
    DIR* listing = listing_fd >= 0 ? fdopendir(listing_fd) : nullptr;
    if (!listing) {
        if (listing_fd >= 0)
            close(listing_fd);
        return;
    }
    while (dirent* e = readdir(listing)) {
        if (strcmp(e->d_name, ".") == 0 || strcmp(e->d_name, "..") == 0)
            continue;
        struct stat st {};
        if (fstatat(dir, e->d_name, &st, AT_SYMLINK_NOFOLLOW) != 0)
            continue;
        if (S_ISDIR(st.st_mode)) {
            // O_NOFOLLOW makes the open fail if the entry became a link after the fstatat above.
            int sub = openat(dir, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
            if (sub >= 0) {
                empty_folder(sub);
                close(sub);
            }
            unlinkat(dir, e->d_name, AT_REMOVEDIR);
        } else {
            unlinkat(dir, e->d_name, 0);
        }
    }
    closedir(listing);
}

// Whether the folder open as dir (its status st) belongs to no running preview.
bool left_behind(int dir, const struct stat& st)
{
    // O_NONBLOCK keeps the open from hanging should the entry be a FIFO.
    int lock = openat(dir, "lock", O_RDONLY | O_NOFOLLOW | O_NONBLOCK | O_CLOEXEC);
    // With no lock file, a folder last changed 30 seconds ago is kept and one changed 90 seconds
    // ago is stale. Failures other than ENOENT count as in use.
    if (lock < 0)
        return errno == ENOENT && difftime(time(nullptr), st.st_mtime) > LOCKLESS_AGE;
    struct stat ls {};
    // Getting the lock proves that nobody else holds it. Closing the descriptor gives it up again.
    bool stale = fstat(lock, &ls) == 0 && S_ISREG(ls.st_mode) && flock(lock, LOCK_EX | LOCK_NB) == 0;
    close(lock);
    return stale;
}

// Stops at the first failure and leaves what was made so far recorded in s, for stand_ins_create
// to undo.
int build(StandIns& s)
{
    if (join(s.root, sizeof s.root, temporary_root(), "gridlaunch-preview.XXXXXX") != 0)
        return -1;
    if (!mkdtemp(s.root)) {
        // An empty root tells stand_ins_remove that there is no tree to delete.
        s.root[0] = '\0';
        return -1;
    }
    char path[300];
    if (join(path, sizeof path, s.root, "lock") != 0)
        return -1;
    // The descriptor stays open in s because closing it drops the lock. The kernel also drops it
    // when the process dies, so a crash leaves a folder that can be recognised as stale.
    s.lock = open(path, O_RDONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0600);
    if (s.lock < 0 || flock(s.lock, LOCK_EX | LOCK_NB) != 0)
        return -1;
    if (join(s.cards, sizeof s.cards, s.root, "cards") != 0 || write_stand_in_cards(s.cards) != 0)
        return -1;

    // Without O_NONBLOCK the read loop in answer_surface would wait forever once the port is
    // empty.
    s.midi_master = posix_openpt(O_RDWR | O_NOCTTY | O_NONBLOCK | O_CLOEXEC);
    if (s.midi_master < 0 || grantpt(s.midi_master) != 0 || unlockpt(s.midi_master) != 0)
        return -1;
    const char* slave = ptsname(s.midi_master);
    if (!slave)
        return -1;
    // Kept open so that the terminal keeps its raw settings and the master does not see a hang-up
    // while the menu is not running.
    s.midi_slave = open(slave, O_RDWR | O_NOCTTY | O_CLOEXEC);
    termios t{};
    if (s.midi_slave < 0 || tcgetattr(s.midi_slave, &t) != 0)
        return -1;
    // In the default mode the terminal would echo bytes back, translate some of them and hold
    // input until a line end, which breaks binary MIDI.
    cfmakeraw(&t);
    if (tcsetattr(s.midi_slave, TCSANOW, &t) != 0)
        return -1;
    if (make_dir(s.snd, sizeof s.snd, s.root, "snd") != 0 ||
        join(s.midi_link, sizeof s.midi_link, s.snd, "midiC1D0") != 0 || link_surface_node(s.snd, slave) != 0)
        return -1;

    if (make_dir(s.input_class, sizeof s.input_class, s.root, "class") != 0 ||
        make_dir(s.input_dir, sizeof s.input_dir, s.root, "input") != 0 ||
        make_power_key(s.input_class, s.input_dir, s.power_node, sizeof s.power_node) != 0)
        return -1;
    // Read and write ends in one: writes never wait for the menu, and the menu never sees the
    // key hang up between two runs.
    s.power_writer = open(s.power_node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (s.power_writer < 0)
        return -1;

    if (join(s.fb, sizeof s.fb, s.root, "fb") != 0)
        return -1;
    s.fb_reader = make_screen(s.fb);
    return s.fb_reader < 0 ? -1 : 0;
}

}  // namespace

void stand_ins_remove_stale()
{
    int tmp = open(temporary_root(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (tmp < 0)
        return;
    int listing_fd = dup(tmp);
    DIR* listing = listing_fd >= 0 ? fdopendir(listing_fd) : nullptr;
    while (dirent* e = listing ? readdir(listing) : nullptr) {
        // The prefix has 19 characters and mkdtemp fills in 6 more, so only names of exactly 25
        // characters pass.
        if (strncmp(e->d_name, FOLDER_PREFIX, sizeof FOLDER_PREFIX - 1) != 0 ||
            strlen(e->d_name) != sizeof FOLDER_PREFIX - 1 + 6)
            continue;
        struct stat named {};
        if (fstatat(tmp, e->d_name, &named, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISDIR(named.st_mode) ||
            named.st_uid != getuid())
            continue;
        int dir = openat(tmp, e->d_name, O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
        struct stat opened {};
        // The folder opened must be the one looked at: a racer may have swapped the name.
        if (dir >= 0 && fstat(dir, &opened) == 0 && opened.st_ino == named.st_ino && opened.st_dev == named.st_dev &&
            left_behind(dir, opened)) {
            empty_folder(dir);
            if (unlinkat(tmp, e->d_name, AT_REMOVEDIR) == 0)
                fprintf(stderr, "gridlaunch-preview: removed %s/%s, left by a preview that no longer runs\n",
                        temporary_root(), e->d_name);
        }
        if (dir >= 0)
            close(dir);
    }
    if (listing)
        closedir(listing);
    else if (listing_fd >= 0)
        close(listing_fd);
    close(tmp);
}

// The descriptors in s must be negative beforehand: after a failed build, stand_ins_remove closes
// each one that is not. errno is saved because that cleanup can change it.
int stand_ins_create(StandIns& s)
{
    if (build(s) == 0)
        return 0;
    int saved = errno;
    stand_ins_remove(s);
    errno = saved;
    return -1;
}

void stand_ins_remove(StandIns& s)
{
    for (int* fd : {&s.midi_master, &s.midi_slave, &s.fb_reader, &s.power_writer, &s.lock}) {
        // Resetting each descriptor to -1, and root to empty below, makes a second call harmless.
        if (*fd >= 0)
            close(*fd);
        *fd = -1;
    }
    // The tree holds only what build made: no link is followed (FTW_PHYS).
    if (s.root[0])
        nftw(s.root, remove_entry, 8, FTW_DEPTH | FTW_PHYS);
    s.root[0] = '\0';
}

int send_encoder_steps(const StandIns& s, int steps)
{
    return send_encoder_steps(s.midi_master, steps);
}

int send_encoder_push(const StandIns& s)
{
    // The release is sent only if the push was written.
    return send_encoder_push(s.midi_master) == 0 && send_encoder_release(s.midi_master) == 0 ? 0 : -1;
}

int send_volume_change(StandIns& s, int delta)
{
    // Clamps to 0..127: 120 with a delta of 10 gives 127, and 5 with -10 gives 0. The new value is
    // stored even if sending fails, and later position requests are answered with it.
    s.volume = s.volume + delta > 127 ? 127 : s.volume + delta < 0 ? 0 : s.volume + delta;
    return send_main_volume(s.midi_master, s.volume);
}

int send_power_press(const StandIns& s)
{
    return send_power_press(s.power_writer);
}

void stand_ins_reset(StandIns& s)
{
    // Discards MIDI input the menu has not read. This comes before answer_surface, or the flush
    // would also throw away the fresh answer.
    tcflush(s.midi_slave, TCIFLUSH);
    uint8_t bytes[65536];
    // The descriptor is open for reading too, so it can take back key events that no menu
    // consumed.
    while (read(s.power_writer, bytes, sizeof bytes) > 0) {
    }
    while (read(s.fb_reader, bytes, sizeof bytes) > 0) {
    }
    answer_surface(s);
}

void answer_surface(StandIns& s)
{
    uint8_t bytes[512];
    for (;;) {
        ssize_t n = read(s.midi_master, bytes, sizeof bytes);
        // An empty port also ends here, as a failed non-blocking read.
        if (n <= 0)
            return;
        for (ssize_t i = 0; i < n; i++) {
            // Shifts the window by one byte and appends the new one. As tail lives in s, a request
            // with two bytes at the end of one read and the rest in the next still matches.
            memmove(s.tail, s.tail + 1, sizeof s.tail - 1);
            s.tail[sizeof s.tail - 1] = bytes[i];
            if (memcmp(s.tail, SURFACE_POSITION_REQUEST, sizeof SURFACE_POSITION_REQUEST) == 0)
                (void)send_main_volume(s.midi_master, s.volume);
        }
    }
}
