// --surface-busy against real holders of a pseudo-terminal standing in for the raw MIDI port.
#include <gtest/gtest.h>

#include <csignal>
#include <fcntl.h>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include "process.h"
#include "pty.h"
#include "tmpdir.h"

namespace {

struct BusyTree {
    TempDir dir;
    std::string cards = dir.at("cards");
    std::string snd = dir.mkdir("snd");
    RawPty port{false};
    std::string pts = port.slave_path();

    explicit BusyTree(
        const char* card_list = " 0 [Codec          ]: codec - c\n 1 [Surface        ]: USB-Audio - MPC\n")
    {
        dir.write("cards", card_list);
    }
    std::string node(int d) const { return snd + "/midiC1D" + std::to_string(d); }
    void link_node(int d) const { ASSERT_EQ(symlink(pts.c_str(), node(d).c_str()), 0); }
    ProcessResult probe() const { return run_gridlaunch({"--surface-busy", "--cards", cards, "--snd", snd}); }
};

// A process named "sleep" that holds path open on one or more descriptors; ended by the
// destructor.
struct Holder {
    pid_t pid = -1;
    explicit Holder(const std::string& path, int descriptors = 1)
    {
        pid = fork();
        if (pid == 0) {
            for (int i = 0; i < descriptors; i++)
                if (open(path.c_str(), O_RDWR | O_NOCTTY) < 0)
                    _exit(1);
            execl("/bin/sleep", "sleep", "60", static_cast<char*>(nullptr));
            _exit(1);
        }
        // Ready once the exec has happened: the name is then "sleep" and the node is open.
        std::string comm = "/proc/" + std::to_string(pid) + "/comm";
        for (int i = 0; i < 500; i++) {
            if (file_exists(comm) && read_file(comm) == "sleep\n")
                break;
            usleep(10000);
        }
    }
    ~Holder()
    {
        kill(pid, SIGKILL);
        waitpid(pid, nullptr, 0);
    }
};

TEST(SurfaceBusy, NoSurfaceCardOrNoNodeGivesTwo)
{
    {
        BusyTree tree(" 0 [Codec          ]: codec - c\n");
        tree.link_node(0);
        Holder holder(tree.pts);
        ProcessResult r = tree.probe();
        EXPECT_EQ(r.status, 2) << "no card, even with a holder";
        EXPECT_EQ(r.out, "");
    }
    {
        BusyTree tree;
        ProcessResult r = tree.probe();
        EXPECT_EQ(r.status, 2);
        EXPECT_EQ(r.out, "");
    }
    {
        BusyTree tree;
        ProcessResult r = run_gridlaunch({"--surface-busy", "--cards", tree.dir.at("none"), "--snd", tree.snd});
        EXPECT_EQ(r.status, 2);
    }
}

TEST(SurfaceBusy, NobodyHoldingTheNodeGivesOne)
{
    BusyTree tree;
    tree.link_node(0);
    ProcessResult r = tree.probe();
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
    EXPECT_EQ(r.err, "") << "the probe logs nothing";
}

TEST(SurfaceBusy, NamesTheHolderOfAnyNodeWhateverPathItOpened)
{
    BusyTree tree;
    tree.link_node(1);  // only the second device of the card exists
    {
        Holder holder(tree.node(1));
        ProcessResult r = tree.probe();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::to_string(holder.pid) + " sleep\n");
        EXPECT_EQ(r.err, "");
    }
    {
        Holder holder(tree.pts);  // the device itself, not the link in the sound folder
        ProcessResult r = tree.probe();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::to_string(holder.pid) + " sleep\n");
    }
    {
        Holder first(tree.pts);
        Holder second(tree.node(1));
        ProcessResult r = tree.probe();
        EXPECT_EQ(r.status, 0);
        EXPECT_TRUE(r.out == std::to_string(first.pid) + " sleep\n" || r.out == std::to_string(second.pid) + " sleep\n")
            << "one line, for one of the two: " << r.out;
    }
    {
        Holder holder(tree.pts, 2);
        ProcessResult r = tree.probe();
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.out, std::to_string(holder.pid) + " sleep\n") << "one line for the process";
    }
}

TEST(SurfaceBusy, TheProbesOwnDescriptorsNeverCount)
{
    BusyTree tree;
    tree.link_node(0);
    // The shell opens the node on descriptor 3 and then becomes the probe, keeping it.
    ProcessResult r = ChildProcess({"/bin/sh", "-c",
                                    "exec 3<>\"$1\"; exec \"$0\" --surface-busy --cards \"$2\" --snd \"$3\"",
                                    gridlaunch_binary(), tree.pts, tree.cards, tree.snd})
                          .finish(PROMPT_SECONDS);
    EXPECT_EQ(r.status, 1);
    EXPECT_EQ(r.out, "");
}

}  // namespace
