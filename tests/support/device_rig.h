// A device as gridlaunch-ui meets it at boot, built in a temporary folder on the stand-in devices
// the preview uses too (tools/stand-ins): storage with three OS folders, the control surface as a
// raw pseudo-terminal behind snd/midiC1D0, the power key as a FIFO behind an "rk805 pwrkey" input
// class entry, and the screen as a FIFO whose frames the rig collects.
#pragma once

#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "clock.h"
#include "proc_fd.h"
#include "process.h"
#include "pty.h"
#include "surface_bytes.h"
#include "tmpdir.h"

inline constexpr size_t FRAME_BYTES = 307200;

// Catalogue order of the rig's storage: ids of the stock entry and the three OS folders.
inline const char* const RIG_IDS[] = {"stock", "alpha", "beta", "gamma"};

struct RigParts {
    bool surface = true;
    bool power = true;
    bool screen = true;
};

class DeviceRig {
public:
    explicit DeviceRig(RigParts parts = {});
    ~DeviceRig();
    DeviceRig(const DeviceRig&) = delete;
    DeviceRig& operator=(const DeviceRig&) = delete;

    // The menu-mode command line without the binary: storage, device paths, --splash off.
    std::vector<std::string> menu_args(const std::vector<std::string>& extra) const;
    // Starts the menu and waits until it has opened what the rig offers: for the surface, the
    // lights-off message and the position request are read from the pseudo-terminal and kept.
    void start(const std::vector<std::string>& extra);
    ChildProcess& child() { return *child_; }

    void send_midi(const std::vector<uint8_t>& bytes) const;
    void push() const;
    // Steps in messages of at most 63.
    void turn(int steps) const;
    // One press record, then a release and a sync record, as the key driver sends them, stamped
    // at seconds of CLOCK_MONOTONIC as the kernel stamps them for the program: now, or when the
    // test says, for the program judges presses by their time stamps.
    void press_power(double at_seconds = -1.0);
    // The other side goes away: the pseudo-terminal master, or the FIFO's only writer.
    void hang_up_surface();
    void hang_up_power();

    // Waits for the end and stops the frame collection.
    ProcessResult finish(double timeout_seconds);
    // Whole frames received so far, and the bytes received in all.
    std::vector<std::string> frames();
    size_t frame_bytes();
    // Waits until at least n whole frames came.
    bool wait_for_frames(size_t n, double timeout_seconds);

    TempDir dir;
    std::string storage, cards, snd, input_class, input_dir, fb, power_node;
    std::string surface_sent;  // what the program wrote to the surface when it started
    std::string pts_path;

private:
    void collect_frames();
    RigParts parts_;
    std::unique_ptr<RawPty> surface_;
    int power_writer_ = -1;
    int fb_reader_ = -1;
    std::atomic<bool> stop_{false};
    std::mutex lock_;
    std::string screen_bytes_;
    std::thread reader_;
    std::unique_ptr<ChildProcess> child_;
};

// Runs --render on the rig's storage with the given --timeout; returns the snapshot named
// (for example "menu_1.ppm") as a 307200-byte frame in the device's BGR0 byte order, or ""
// when render mode wrote no such picture.
std::string rendered_frame(const DeviceRig& rig, const std::string& name, int timeout);
