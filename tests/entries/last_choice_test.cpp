/*
 * Runs read_last_choice and save_last_choice against real files in a TempDir and checks the
 * result, the exact text on stderr and what is left on disk. The helpers read_choice and save pass
 * the "storage" folder inside the TempDir as the root and hold descriptor 2 in an FdCapture during
 * the call. A sibling folder, "outside", is where links lead: its contents must neither be read as
 * a choice nor be changed by a save. Log lines are compared whole, so a change to a message's
 * wording has to be made here too.
 */
#include <gtest/gtest.h>

#include <cstdio>
#include <fcntl.h>
#include <filesystem>
#include <string>
#include <sys/stat.h>
#include <tuple>
#include <unistd.h>
#include <utility>

#include "capture.h"
#include "entries/last_choice.h"
#include "fifo.h"
#include "tmpdir.h"

namespace {

// What a read gave: the outcome, the line and the log.
struct Read {
    ChoiceRead outcome;
    std::string line;
    std::string log;
};

// The captured text is taken while err is still alive, and line is copied into a string before its
// buffer goes away.
Read read_choice(const TempDir& dir)
{
    // The text put in beforehand shows whether the call sets the buffer: a test that expects ""
    // would see "left over" if it were not touched. 256 bytes hold the longest accepted line, 255
    // bytes, and its NUL.
    char line[256] = "left over";
    FdCapture err(2);
    ChoiceRead outcome = read_last_choice(dir.at("storage").c_str(), line);
    return {outcome, line, err.text()};
}

// Uses lstat, so a link is reported as "link" whatever it leads to, even when its target is gone.
// A failed lstat counts as "missing", which includes a path whose parent folder does not exist.
std::string type_of(const std::string& path)
{
    struct stat st {};
    if (lstat(path.c_str(), &st) != 0)
        return "missing";
    return S_ISLNK(st.st_mode) ? "link" : S_ISREG(st.st_mode) ? "file" : S_ISDIR(st.st_mode) ? "folder" : "special";
}

TEST(ReadLastChoice, OnlyTheFirstLineOfARegularFileThatIsNoLink)
{
    const std::string long255(255, 'a');
    struct Case {
        const char* name;
        std::string contents;  // written as last-choice.txt
        ChoiceRead outcome;
        std::string line;
        std::string log;  // after "gridlaunch-ui: STORAGE/gridlaunch/last-choice.txt"
    };
    // Only "\n" ends the line, and the end of the file serves as well. An empty file and an empty
    // first line both give found with "", so found alone does not mean there is an id. The last
    // three rows fix the limit: 255 bytes pass, 256 are refused with or without a line end.
    const Case cases[] = {
        {"one line", "shos\n", ChoiceRead::found, "shos", ""},
        {"two lines", "shos\nbashos\n", ChoiceRead::found, "shos", ""},
        {"no line end", "shos", ChoiceRead::found, "shos", ""},
        {"an empty line", "\nshos\n", ChoiceRead::found, "", ""},
        {"an empty file", "", ChoiceRead::found, "", ""},
        {"a CR stays", "shos\r\n", ChoiceRead::found, "shos\r", ""},
        {"255 bytes", long255 + "\n", ChoiceRead::found, long255, ""},
        {"256 bytes", long255 + "a\n", ChoiceRead::none, "", ": first line longer than 255 bytes, not read"},
        {"256 bytes, no end", long255 + "a", ChoiceRead::none, "", ": first line longer than 255 bytes, not read"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, so no file from the case before can answer for this one.
        TempDir dir;
        dir.write("storage/gridlaunch/last-choice.txt", c.contents);
        Read r = read_choice(dir);
        EXPECT_EQ(r.outcome, c.outcome);
        EXPECT_EQ(r.line, c.line);
        // An empty c.log means nothing at all may be logged, not even the prefix.
        EXPECT_EQ(r.log,
                  c.log.empty() ? "" : "gridlaunch-ui: " + dir.at("storage/gridlaunch/last-choice.txt") + c.log + "\n");
    }
}

// One folder goes through a series of states. Each step removes what it put under the choice's
// name, since the next symlink, mkdir or FIFO needs that name free.
TEST(ReadLastChoice, RefusesLinksAndSpecialFilesWithOneLine)
{
    TempDir dir;
    // Both outside files hold a readable choice, so following a link would show up as found with
    // "bashos".
    dir.write("outside/secret.txt", "bashos\n");
    dir.write("outside/gridlaunch/last-choice.txt", "bashos\n");
    const std::string storage = dir.mkdir("storage");
    const std::string choice = storage + "/gridlaunch/last-choice.txt";

    // Nothing there: nothing to say.
    Read r = read_choice(dir);
    EXPECT_EQ(r.outcome, ChoiceRead::none);
    EXPECT_EQ(r.log, "");
    // Now the folder exists and only the file is absent, which must be just as silent.
    dir.mkdir("storage/gridlaunch");
    r = read_choice(dir);
    EXPECT_EQ(r.outcome, ChoiceRead::none);
    EXPECT_EQ(r.log, "");

    // The target is a regular file, so a type check that followed the link would accept it.
    ASSERT_EQ(symlink(dir.at("outside/secret.txt").c_str(), choice.c_str()), 0);
    r = read_choice(dir);
    EXPECT_EQ(r.outcome, ChoiceRead::none);
    EXPECT_EQ(r.line, "");
    EXPECT_EQ(r.log, "gridlaunch-ui: " + choice + " is a symbolic link, not read\n");
    unlink(choice.c_str());

    dir.mkdir("storage/gridlaunch/last-choice.txt");
    r = read_choice(dir);
    EXPECT_EQ(r.outcome, ChoiceRead::none);
    EXPECT_EQ(r.log, "gridlaunch-ui: " + choice + " is not a regular file, not read\n");
    rmdir(choice.c_str());

    // A FIFO with a line in it, held open by a writer: the read neither waits nor takes the line.
    HeldFifo fifo(choice, "bashos\n");
    ASSERT_TRUE(fifo.ready());
    // The lambda assigns r by reference, so the checks below look at the read made while the FIFO
    // was held.
    EXPECT_TRUE(returns_while_held(fifo, [&] { r = read_choice(dir); }));
    EXPECT_EQ(r.outcome, ChoiceRead::none);
    EXPECT_EQ(r.line, "");
    EXPECT_EQ(r.log, "gridlaunch-ui: " + choice + " is not a regular file, not read\n");
    unlink(choice.c_str());

    // A gridlaunch folder that is a link, to a folder holding a choice: nothing is read there.
    rmdir((storage + "/gridlaunch").c_str());
    // The name is free only because the FIFO was unlinked first: rmdir removes empty folders only.
    // The outcome here is folder_linked and not none, so a caller can tell the two apart.
    ASSERT_EQ(symlink(dir.at("outside/gridlaunch").c_str(), (storage + "/gridlaunch").c_str()), 0);
    r = read_choice(dir);
    EXPECT_EQ(r.outcome, ChoiceRead::folder_linked);
    EXPECT_EQ(r.line, "");
    EXPECT_EQ(r.log, "gridlaunch-ui: " + storage + "/gridlaunch is a symbolic link: the last choice is not read\n");
}

// Saves id into dir's storage; the result and the log.
std::pair<int, std::string> save(const TempDir& dir, const std::string& id)
{
    FdCapture err(2);
    int result = save_last_choice(dir.at("storage").c_str(), id.c_str());
    return {result, err.text()};
}

// Every case must end in the same state: a regular file with the id and a newline, no temporary
// beside it, and the outside folder without new or changed choice files.
TEST(SaveLastChoice, ReplacesWhateverStandsUnderTheNamesWithoutWritingThroughIt)
{
    struct Case {
        const char* name;
        // A plain function pointer, so the lambdas capture nothing and work through the TempDir
        // alone. They return void because ASSERT_EQ needs that; a failed one leaves the lambda,
        // not the test.
        void (*prepare)(const TempDir&);
    };
    const Case cases[] = {
        {"a fresh storage",
         [](const TempDir& d) {
             d.mkdir("storage");
         }},
        {"no choice yet",
         [](const TempDir& d) {
             d.mkdir("storage/gridlaunch");
         }},
        {"an older choice",
         [](const TempDir& d) {
             // Longer than the new contents, so writing over it without truncating would leave a
             // tail behind.
             d.write("storage/gridlaunch/last-choice.txt", "bashos\nmore\n");
         }},
        {"a link to an outside file",
         [](const TempDir& d) {
             d.mkdir("storage/gridlaunch");
             ASSERT_EQ(symlink(d.at("outside/secret.txt").c_str(), d.at("storage/gridlaunch/last-choice.txt").c_str()),
                       0);
         }},
        {"a link to an outside folder",
         [](const TempDir& d) {
             d.mkdir("storage/gridlaunch");
             ASSERT_EQ(symlink(d.at("outside").c_str(), d.at("storage/gridlaunch/last-choice.txt").c_str()), 0);
         }},
        {"a FIFO under the name",
         [](const TempDir& d) {
             d.mkdir("storage/gridlaunch");
             ASSERT_EQ(mkfifo(d.at("storage/gridlaunch/last-choice.txt").c_str(), 0644), 0);
         }},
        {"a FIFO as the temporary",
         [](const TempDir& d) {
             d.mkdir("storage/gridlaunch");
             // No process reads this FIFO, so an ordinary blocking open for writing would wait
             // forever.
             ASSERT_EQ(mkfifo(d.at("storage/gridlaunch/last-choice.txt.new").c_str(), 0644), 0);
         }},
        {"a link to an outside FIFO as the temporary",
         [](const TempDir& d) {
             d.mkdir("storage/gridlaunch");
             ASSERT_EQ(mkfifo(d.at("outside/fifo").c_str(), 0644), 0);
             ASSERT_EQ(symlink(d.at("outside/fifo").c_str(), d.at("storage/gridlaunch/last-choice.txt.new").c_str()),
                       0);
         }},
        {"a link to an outside file as the temporary",
         [](const TempDir& d) {
             d.mkdir("storage/gridlaunch");
             ASSERT_EQ(symlink(d.at("outside/secret.txt").c_str(),
                               d.at("storage/gridlaunch/last-choice.txt.new").c_str()),
                       0);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        TempDir dir;
        // Comes before prepare, because some cases make a FIFO in the outside folder and need it
        // to exist.
        dir.write("outside/secret.txt", "bashos\n");
        c.prepare(dir);
        auto [result, log] = save(dir, "shos");
        EXPECT_EQ(result, 0);
        EXPECT_EQ(log, "");
        EXPECT_EQ(type_of(dir.at("storage/gridlaunch/last-choice.txt")), "file");
        EXPECT_EQ(read_file(dir.at("storage/gridlaunch/last-choice.txt")), "shos\n");
        EXPECT_EQ(type_of(dir.at("storage/gridlaunch/last-choice.txt.new")), "missing");
        EXPECT_EQ(read_file(dir.at("outside/secret.txt")), "bashos\n");
        // With the link to the outside folder, a save that went through it could leave a file
        // there under the id or the choice's name.
        EXPECT_EQ(type_of(dir.at("outside/shos")), "missing");
        EXPECT_EQ(type_of(dir.at("outside/last-choice.txt")), "missing");
    }
}

TEST(SaveLastChoice, RefusesWithOneLineAndLeavesTheStorageAsItWas)
{
    TempDir dir;
    const std::string storage = dir.mkdir("storage");
    const std::string choice = storage + "/gridlaunch/last-choice.txt";
    struct Case {
        std::string id;
        std::string log;
    };
    const std::string not_an_id =
        "gridlaunch-ui: the choice is empty, longer than 255 bytes or holds a control character: not saved\n";
    // 256 bytes is one past the limit; \033 is ESC and \177 is DEL, the control character above
    // the printable ASCII range. An octal escape ends after three digits, so the b after \033
    // stays a letter of its own.
    const Case ids[] = {
        {"", not_an_id},      {std::string(256, 'a'), not_an_id}, {"a\nb", not_an_id}, {"a\033b", not_an_id},
        {"a\177", not_an_id},
    };
    for (const Case& c : ids) {
        auto [result, log] = save(dir, c.id);
        EXPECT_EQ(result, -1);
        EXPECT_EQ(log, c.log);
        EXPECT_EQ(type_of(storage + "/gridlaunch"), "missing") << "made the folder for an id not saved";
    }
    // The longest id is saved.
    EXPECT_EQ(save(dir, std::string(255, 'z')).first, 0);
    EXPECT_EQ(read_file(choice), std::string(255, 'z') + "\n");

    unlink(choice.c_str());
    // The inner folder shows whether the refused save left the contents alone.
    dir.mkdir("storage/gridlaunch/last-choice.txt/inside");
    auto [result, log] = save(dir, "shos");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, "gridlaunch-ui: " + choice + " is a folder, the choice is not saved\n");
    EXPECT_EQ(type_of(choice + "/inside"), "folder");
    EXPECT_EQ(type_of(choice + ".new"), "missing");

    // A linked gridlaunch folder: nothing is written where it leads.
    dir.mkdir("outside");
    // The folder still holds last-choice.txt/inside, so it is removed with its whole tree to free
    // the name for the link.
    std::filesystem::remove_all(storage + "/gridlaunch");
    ASSERT_EQ(symlink(dir.at("outside").c_str(), (storage + "/gridlaunch").c_str()), 0);
    // Assigns to the result and log bound above, as the same names cannot be declared again in
    // this scope.
    std::tie(result, log) = save(dir, "shos");
    EXPECT_EQ(result, -1);
    EXPECT_EQ(log, "gridlaunch-ui: " + storage + "/gridlaunch is a symbolic link: the choice is not saved\n");
    EXPECT_EQ(type_of(dir.at("outside/last-choice.txt")), "missing");
    EXPECT_EQ(type_of(dir.at("outside/last-choice.txt.new")), "missing");

    // A storage that is not there gets no folder made in its place.
    TempDir other;
    // save() is fixed to "storage", so the call is written out here for a root that does not
    // exist. The pair is built before err is destroyed.
    std::tie(result, log) = [&] {
        FdCapture err(2);
        int r = save_last_choice(other.at("missing").c_str(), "shos");
        return std::pair<int, std::string>(r, err.text());
    }();
    EXPECT_EQ(result, -1);
    // The path in the message is the temporary's, since that is the file that could not be
    // written.
    EXPECT_EQ(log, "gridlaunch-ui: cannot write " + other.at("missing") +
                       "/gridlaunch/last-choice.txt.new (No such file or directory), the choice is not saved\n");
    EXPECT_EQ(type_of(other.at("missing")), "missing");
}

}  // namespace
