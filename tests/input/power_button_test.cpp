/*
 * Checks the power button: decoding raw input event records, dropping presses that follow too
 * soon, and finding the device by its name. Records are built with chosen time stamps and sent
 * through a pipe in place of the key, so no test has to wait for time to pass. The caller owns the
 * time of the last accepted press and passes it to each read, which judges new presses by it and
 * updates it. Finding the device runs on two temporary directories, one with name files and one
 * with nodes, both set through the global options.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <fcntl.h>
#include <linux/input.h>
#include <poll.h>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

#include "base/options.h"
#include "capture.h"
#include "device_pipe.h"
#include "input/input_cycle.h"
#include "input/power_button.h"
#include "saved_options.h"
#include "tmpdir.h"

namespace {

// The part of an input event that follows its time stamp.
struct Record {
    uint16_t type;
    uint16_t code;
    int32_t value;
};

// For EV_KEY the kernel reports 1 for down, 0 for up and 2 for auto-repeat; just the 1 counts as a
// press.
constexpr Record PRESS{EV_KEY, KEY_POWER, 1};
constexpr Record RELEASE{EV_KEY, KEY_POWER, 0};
constexpr Record REPEAT{EV_KEY, KEY_POWER, 2};
constexpr Record SYNC{EV_SYN, SYN_REPORT, 0};

// Records laid out as the kernel writes them: 16 bytes of time stamp (seconds and microseconds),
// type, code, value; all stamped at the same second and microsecond.
std::vector<uint8_t> records(std::initializer_list<Record> list, size_t extra = 0, int64_t seconds = 0x11,
                             int64_t microseconds = 0)
{
    // The extra bytes are zeros after the last whole record: one record and 6 extra give 30 bytes.
    std::vector<uint8_t> bytes(list.size() * 24 + extra, 0);
    uint8_t* one = bytes.data();
    for (const Record& r : list) {
        // Fixed offsets make 8 + 8 + 2 + 2 + 4 = 24 bytes, whatever size input_event has on the
        // machine that builds the tests.
        memcpy(one, &seconds, 8);
        memcpy(one + 8, &microseconds, 8);
        memcpy(one + 16, &r.type, 2);
        memcpy(one + 18, &r.code, 2);
        memcpy(one + 20, &r.value, 4);
        one += 24;
    }
    return bytes;
}

struct DecodeCase {
    const char* name;
    std::vector<uint8_t> bytes;
    bool press;
};

TEST(DecodePowerEvents, FindsPressRecordsOnly)
{
    std::vector<uint8_t> cut_press = records({SYNC, PRESS});
    // 47 of 48 bytes: the SYNC record is whole, the press after it lacks its last byte and must
    // not count.
    cut_press.resize(47);
    std::vector<uint8_t> almost = records({PRESS});
    almost.resize(23);
    const DecodeCase cases[] = {
        {"a press", records({PRESS}), true},
        {"press, release and repeat", records({PRESS, SYNC, RELEASE, REPEAT}), true},
        {"release", records({RELEASE, SYNC}), false},
        {"auto-repeat", records({REPEAT}), false},
        {"another key", records({{EV_KEY, KEY_VOLUMEUP, 1}}), false},
        {"another type with the power code", records({{EV_SW, KEY_POWER, 1}}), false},
        {"a press as the last of several records", records({SYNC, RELEASE, SYNC, PRESS}), true},
        {"30 bytes: one record and 6 extra", records({PRESS}, 6), true},
        {"a press cut short", cut_press, false},
        {"fewer than 24 bytes", almost, false},
        {"nothing", {}, false},
    };
    // In the empty row data() may be null, so the decoder has to go by the length before it looks
    // at a byte.
    for (const DecodeCase& c : cases)
        EXPECT_EQ(decode_power_events(c.bytes.data(), c.bytes.size()), c.press) << c.name;
}

// The power key as a pipe: the key's descriptor is the read end.
struct KeyHolder {
    PowerKey key;
};
// KeyHolder comes first so that key is already built when DevicePipe is given its fd.
struct PowerPipe : KeyHolder, DevicePipe {
    PowerPipe() : DevicePipe(key.fd) {}
};

// Presses are judged by their own time stamps, so the tests say when each one happened.
std::vector<uint8_t> concat(std::initializer_list<std::vector<uint8_t>> parts)
{
    // The order of the parts is kept, because each press is judged against the accepted one before
    // it.
    std::vector<uint8_t> out;
    for (const auto& p : parts)
        for (uint8_t b : p)
            out.push_back(b);
    return out;
}

TEST(ReadPowerButton, AcceptsAPressOnlyMoreThanFourTenthsAfterTheLastOne)
{
    PowerPipe button;
    // Stands for no press so far: the stamps used here lie far more than 0.4 s after -10.
    double last = -10.0;

    button.send(records({PRESS, SYNC, RELEASE, SYNC}, 0, 100, 0));
    InputCycle first;
    read_power_button(button.key, POLLIN, first, last);
    EXPECT_TRUE(first.power_pressed) << "the first press is always taken";
    EXPECT_EQ(last, 100.0) << "the press's own time stamp";

    button.send(records({PRESS}, 0, 100, 200000));
    InputCycle bounce;
    read_power_button(button.key, POLLIN, bounce, last);
    EXPECT_FALSE(bounce.power_pressed) << "a press 0.2 s after an accepted one is dropped";
    EXPECT_EQ(last, 100.0) << "a dropped press does not move the reference";

    // In one read: a press, a bounce 0.3 s later, a press 0.5 s after the first.
    button.send(concat({records({PRESS, RELEASE}, 0, 101, 0), records({PRESS, RELEASE}, 0, 101, 300000),
                        records({PRESS}, 0, 101, 500000)}));
    // 101.0 is 1 s after the accepted 100.0 and is taken, 101.3 is dropped, and 101.5 is taken
    // because it is measured from 101.0. Measured from the dropped 101.3 it would be just 0.2 s
    // away and would be lost.
    InputCycle three_in_one_read;
    read_power_button(button.key, POLLIN, three_in_one_read, last);
    EXPECT_TRUE(three_in_one_read.power_pressed);
    EXPECT_EQ(last, 101.5) << "the last accepted press of the read";

    // Read late, long after they happened: presses 0.1 s apart are still one press.
    last = 200.0;
    button.send(concat({records({PRESS}, 0, 201, 0), records({PRESS}, 0, 201, 100000)}));
    // 201.0 is 1 s after the reference and is taken; 201.1 comes 0.1 s later and is dropped, so
    // last stays at 201.0.
    InputCycle read_late;
    read_power_button(button.key, POLLIN, read_late, last);
    EXPECT_TRUE(read_late.power_pressed);
    EXPECT_EQ(last, 201.0);

    // A clock set back since the last press: the press counts and becomes the reference.
    last = 5000.0;
    // 30 - 5000 is negative, so a bare test for more than 0.4 s would refuse presses until the
    // clock had passed 5000.4.
    button.send(records({PRESS}, 0, 30, 0));
    InputCycle set_back;
    read_power_button(button.key, POLLIN, set_back, last);
    EXPECT_TRUE(set_back.power_pressed);
    EXPECT_EQ(last, 30.0);

    button.send(records({RELEASE, REPEAT}, 0, 900, 0));
    InputCycle no_press;
    // Set back so that a release or repeat wrongly taken for a press would be accepted and would
    // show in both checks.
    last = -10.0;
    read_power_button(button.key, POLLIN, no_press, last);
    EXPECT_FALSE(no_press.power_pressed);
    EXPECT_EQ(last, -10.0);
}

// Two presses 0.3 s apart count once, 0.5 s apart twice: the last accepted press is at 100 s, the
// next one's stamp that much later.
TEST(ReadPowerButton, TheDebounceIsFourTenthsOfASecond)
{
    // The closest rows are 0.39 s and 0.41 s, so the result does not hang on how a difference of
    // exactly 0.4 s rounds in floating point.
    const struct {
        int64_t seconds, microseconds;
        bool accepted;
        double last_after;
    } cases[] = {{100, 300000, false, 100.0},
                 {100, 390000, false, 100.0},
                 {100, 410000, true, 100.41},
                 {100, 500000, true, 100.5},
                 {110, 0, true, 110.0}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.microseconds);
        PowerPipe button;
        button.send(records({PRESS, SYNC}, 0, c.seconds, c.microseconds));
        double last = 100.0;
        InputCycle cycle;
        read_power_button(button.key, POLLIN, cycle, last);
        EXPECT_EQ(cycle.power_pressed, c.accepted);
        // Allows for the last bits: seconds plus microseconds need not add up to exactly the
        // double nearest to 100.41.
        EXPECT_DOUBLE_EQ(last, c.last_after);
    }
}

TEST(ReadPowerButton, IgnoresPartRecordsAndEventsWithoutInput)
{
    PowerPipe button;
    double last = -10.0;
    std::vector<uint8_t> short_read = records({PRESS});
    // One byte short of a record, so the read brings data but no event.
    short_read.resize(23);
    button.send(short_read);
    InputCycle cycle;
    read_power_button(button.key, POLLIN, cycle, last);
    EXPECT_FALSE(cycle.power_pressed);

    button.send(records({PRESS}));
    // A whole press is waiting, but POLLOUT alone leads to no read and no close.
    read_power_button(button.key, POLLOUT, cycle, last);
    EXPECT_FALSE(cycle.power_pressed);
    EXPECT_EQ(button.key.fd, button.read_end);
}

TEST(ReadPowerButton, AHangUpWithNothingToReadClosesTheDevice)
{
    PowerPipe button;
    double last = -10.0;
    InputCycle cycle;
    read_power_button(button.key, POLLIN, cycle, last);  // empty, no hang-up: kept
    EXPECT_EQ(button.key.fd, button.read_end);

    // Carries the default stamp of 0x11 = 17 s, well after -10, so the debounce lets it through.
    button.send(records({PRESS}));
    button.hang_up();
    read_power_button(button.key, POLLIN | POLLHUP, cycle, last);
    EXPECT_TRUE(cycle.power_pressed);
    EXPECT_EQ(button.key.fd, button.read_end);
    // Nothing is left to read and the hang-up stands, so this call closes the device and sets fd
    // to -1.
    read_power_button(button.key, POLLHUP, cycle, last);
    EXPECT_EQ(button.key.fd, -1);
}

// A class directory, a node directory and the key under test; the two paths are members because
// the options are set from their c_str().
struct InputTree {
    TempDir dir;
    SavedOptions saved;
    std::string class_dir;
    std::string node_dir;
    InputTree()
    {
        class_dir = dir.mkdir("class");
        node_dir = dir.mkdir("dev");
        options.input_class = class_dir.c_str();
        options.input_dir = node_dir.c_str();
    }
    ~InputTree() { close_power_button(key); }
    PowerKey key;
    // With node false the entry has a name but nothing to open, as for a device whose node is
    // missing.
    void device(const std::string& entry, const std::string& name, bool node) const
    {
        dir.write("class/" + entry + "/device/name", name);
        if (node)
            dir.write("dev/" + entry, "");
    }
    bool opened(const std::string& entry) const
    {
        struct stat a {};
        struct stat b {};
        // Equal inode numbers show which file the descriptor refers to, which a check of fd alone
        // could not tell.
        return key.fd >= 0 && fstat(key.fd, &a) == 0 && stat((node_dir + "/" + entry).c_str(), &b) == 0 &&
               a.st_ino == b.st_ino;
    }
};

TEST(OpenPowerButton, OpensTheEventNodeNamedRk805Pwrkey)
{
    InputTree tree;
    // The name is right and the node exists, but the entry is not an event one, so it has to be
    // passed over.
    tree.device("input0", "rk805 pwrkey\n", true);
    tree.device("event0", "gpio-keys\n", true);
    // The spaces and the newline after the name are trimmed before it is compared.
    tree.device("event1", "rk805 pwrkey  \n", true);
    FdCapture log(2);
    open_power_button(tree.key);
    EXPECT_EQ(log.text(), "gridlaunch-ui: power button: " + tree.node_dir + "/event1\n");
    EXPECT_TRUE(tree.opened("event1"));
    int flags = fcntl(tree.key.fd, F_GETFL);
    EXPECT_EQ(flags & O_ACCMODE, O_RDONLY);
    EXPECT_TRUE(flags & O_NONBLOCK);
    EXPECT_TRUE(fcntl(tree.key.fd, F_GETFD) & FD_CLOEXEC);
}

TEST(OpenPowerButton, NamesMustMatchExactlyAndFailuresAreSilent)
{
    struct NameCase {
        const char* name;
        bool opens;
    };
    // A byte-order mark and white space around the name are dropped; letter case, a doubled inner
    // space or an extra character still make it another name.
    const NameCase cases[] = {
        {"rk805 pwrkey", true},
        {"rk805 pwrkey\n", true},
        {"\xEF\xBB\xBF rk805 pwrkey \r\n", true},
        {"RK805 PWRKEY\n", false},
        {"rk805  pwrkey\n", false},
        {"rk805 pwrkey2\n", false},
        {"", false},
    };
    for (const NameCase& c : cases) {
        InputTree tree;
        tree.device("event3", c.name, true);
        FdCapture log(2);
        open_power_button(tree.key);
        EXPECT_EQ(tree.opened("event3"), c.opens) << c.name;
        // The log must hold text exactly when the device was opened; a name that does not match
        // leaves no message.
        EXPECT_EQ(log.text().empty(), !c.opens) << c.name;
    }
    {
        InputTree tree;
        // The name matches, so the search gets as far as opening the node, and that failure must
        // stay silent too.
        tree.device("event2", "rk805 pwrkey\n", false);
        FdCapture log(2);
        open_power_button(tree.key);
        EXPECT_EQ(tree.key.fd, -1) << "the node is missing";
        EXPECT_EQ(log.text(), "");
    }
    {
        InputTree tree;
        std::string missing = tree.dir.at("no-class");
        // Replaces the path the tree has just set, so the class directory itself cannot be opened.
        options.input_class = missing.c_str();
        FdCapture log(2);
        open_power_button(tree.key);
        EXPECT_EQ(tree.key.fd, -1);
        EXPECT_EQ(log.text(), "");
    }
}

}  // namespace
