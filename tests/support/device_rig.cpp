#include "device_rig.h"

#include "device_stand_ins.h"

#include <cerrno>
#include <csignal>
#include <cstring>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/stat.h>
#include <unistd.h>

DeviceRig::DeviceRig(RigParts parts) : parts_(parts)
{
    // A test that stops reading a FIFO must see an error, not die.
    signal(SIGPIPE, SIG_IGN);

    storage = dir.mkdir("storage");
    dir.write("storage/gridlaunch/gridlaunch.txt", "MPC Stock\n");  // a fixed stock label
    dir.write("storage/mods/alpha/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/alpha/gridlaunch.txt", "Alpha\n");
    dir.write("storage/mods/beta/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/beta/gridlaunch.txt", "Beta\n");
    dir.write("storage/mods/gamma/autorun.sh", "#!/bin/sh\n");
    dir.write("storage/mods/gamma/gridlaunch.txt", "Gamma\n");

    snd = dir.mkdir("snd");
    cards = dir.at("cards");
    input_class = dir.mkdir("class");
    input_dir = dir.mkdir("input");
    fb = dir.at("fb");
    power_node = input_dir + "/event1";

    if (parts_.surface) {
        if (write_stand_in_cards(cards.c_str()) != 0)
            throw std::runtime_error("no card list");
        surface_ = std::make_unique<RawPty>();
        pts_path = surface_->slave_path();
        if (link_surface_node(snd.c_str(), pts_path.c_str()) != 0)
            throw std::runtime_error("no link to the pseudo-terminal");
    }
    if (parts_.power) {
        char node[512];
        if (make_power_key(input_class.c_str(), input_dir.c_str(), node, sizeof node) != 0 || node != power_node)
            throw std::runtime_error("no power key");
    }
    if (parts_.screen) {
        fb_reader_ = make_screen(fb.c_str());
        reader_ = std::thread([this] { collect_frames(); });
    }
}

DeviceRig::~DeviceRig()
{
    if (child_)
        child_->finish(0);
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    for (int fd : {power_writer_, fb_reader_})
        if (fd >= 0)
            close(fd);
}

std::vector<std::string> DeviceRig::menu_args(const std::vector<std::string>& extra) const
{
    std::vector<std::string> args{"--autorun",     storage,
                                  "--splash",      "off",
                                  "--beep",        "0",
                                  "--cards",       cards,
                                  "--snd",         snd,
                                  "--input-class", input_class,
                                  "--input-dir",   input_dir,
                                  "--fb",          fb,
                                  "--stock-bin",   dir.at("no-stock-bin"),
                                  "--state",       dir.at("state"),
                                  "--sys",         dir.at("sys"),
                                  "--codec-clock", dir.at("clk_rate")};
    args.insert(args.end(), extra.begin(), extra.end());
    return args;
}

void DeviceRig::start(const std::vector<std::string>& extra)
{
    std::vector<std::string> full{gridlaunch_binary()};
    std::vector<std::string> args = menu_args(extra);
    full.insert(full.end(), args.begin(), args.end());
    child_ = std::make_unique<ChildProcess>(full);

    if (parts_.surface)
        surface_sent = surface_->take(expected_surface_start().size(), PROMPT_SECONDS);
    if (parts_.power)
        child_->wait_for_log("power button: ", PROMPT_SECONDS);
}

void DeviceRig::send_midi(const std::vector<uint8_t>& bytes) const
{
    ASSERT_EQ(write(surface_->master(), bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
}

void DeviceRig::push() const
{
    ASSERT_EQ(send_encoder_push(surface_->master()), 0);
}

void DeviceRig::turn(int steps) const
{
    ASSERT_EQ(send_encoder_steps(surface_->master(), steps), 0);
}

void DeviceRig::press_power(double at_seconds)
{
    if (power_writer_ < 0)
        power_writer_ = open(power_node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    ASSERT_GE(power_writer_, 0) << "the program has not opened the power key";
    ASSERT_EQ(send_power_press(power_writer_, at_seconds), 0);
}

void DeviceRig::hang_up_surface()
{
    surface_->hang_up();
}

void DeviceRig::hang_up_power()
{
    if (power_writer_ < 0)
        power_writer_ = open(power_node.c_str(), O_WRONLY | O_NONBLOCK | O_CLOEXEC);
    close(power_writer_);
    power_writer_ = -1;
}

void DeviceRig::collect_frames()
{
    char buf[65536];
    for (;;) {
        pollfd p{fb_reader_, POLLIN, 0};
        poll(&p, 1, 20);
        ssize_t n = read(fb_reader_, buf, sizeof buf);
        if (n > 0) {
            std::lock_guard<std::mutex> hold(lock_);
            screen_bytes_.append(buf, static_cast<size_t>(n));
            continue;
        }
        // No writer (yet, or any more) reads as end of file: only the stop request ends this.
        if (stop_)
            return;
        if (n == 0)
            usleep(10000);
    }
}

ProcessResult DeviceRig::finish(double timeout_seconds)
{
    ProcessResult r = child_->finish(timeout_seconds);
    stop_ = true;
    if (reader_.joinable())
        reader_.join();
    return r;
}

std::vector<std::string> DeviceRig::frames()
{
    std::lock_guard<std::mutex> hold(lock_);
    std::vector<std::string> out;
    for (size_t at = 0; at + FRAME_BYTES <= screen_bytes_.size(); at += FRAME_BYTES)
        out.push_back(screen_bytes_.substr(at, FRAME_BYTES));
    return out;
}

size_t DeviceRig::frame_bytes()
{
    std::lock_guard<std::mutex> hold(lock_);
    return screen_bytes_.size();
}

bool DeviceRig::wait_for_frames(size_t n, double timeout_seconds)
{
    double deadline = monotonic_seconds() + timeout_seconds;
    while (frame_bytes() < n * FRAME_BYTES && monotonic_seconds() < deadline)
        usleep(10000);
    return frame_bytes() >= n * FRAME_BYTES;
}

std::string rendered_frame(const DeviceRig& rig, const std::string& name, int timeout)
{
    std::string out = rig.dir.at("render-" + std::to_string(timeout));
    if (!file_exists(out + "/off.ppm")) {
        mkdir(out.c_str(), 0755);
        std::vector<std::string> args = rig.menu_args({"--timeout", std::to_string(timeout), "--render", out});
        run_gridlaunch(args);
    }
    std::string ppm = file_exists(out + "/" + name) ? read_file(out + "/" + name) : std::string();
    const std::string header = "P6\n320 240\n255\n";
    if (ppm.size() != header.size() + 3 * 76800 || ppm.compare(0, header.size(), header) != 0)
        return "";
    std::string frame(FRAME_BYTES, '\0');
    for (size_t i = 0; i < 76800; i++) {
        const char* rgb = ppm.data() + header.size() + 3 * i;
        frame[4 * i] = rgb[2];
        frame[4 * i + 1] = rgb[1];
        frame[4 * i + 2] = rgb[0];
    }
    return frame;
}
