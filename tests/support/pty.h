// A raw pseudo-terminal standing in for a raw MIDI device: the test holds the master, the
// program opens the slave (usually through a symbolic link named like the device node).
#pragma once

#include <string>

class RawPty {
public:
    // Throws when no pseudo-terminal can be had. hold_slave keeps the slave open in this process,
    // so the raw settings last while the program opens and closes it; a test that counts the
    // processes holding the slave does without.
    explicit RawPty(bool hold_slave = true);
    ~RawPty();
    RawPty(const RawPty&) = delete;
    RawPty& operator=(const RawPty&) = delete;

    int master() const { return master_; }
    const std::string& slave_path() const { return slave_path_; }
    // Reads from the master until n bytes came, or nothing came for seconds.
    std::string take(size_t n, double seconds = 2) const;
    // The other side goes away, as an unplugged device does.
    void hang_up();

private:
    int master_ = -1;
    int slave_ = -1;
    std::string slave_path_;
};
