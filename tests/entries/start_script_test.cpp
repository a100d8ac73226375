#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <unistd.h>
#include <utility>
#include <vector>

#include "capture.h"
#include "entries/start_script.h"
#include "fifo.h"
#include "tmpdir.h"

namespace {

struct ScriptCase {
    const char* what;
    std::string json;                                        // contents of autorun.json; "-" for no file
    std::vector<std::string> files;                          // regular files to create
    std::vector<std::string> dirs;                           // folders to create
    std::vector<std::pair<std::string, std::string>> links;  // name -> target
    const char* expected;                                    // nullptr: no start script
};

const std::string NO_JSON = "-";

std::string long_path(size_t length)
{
    // Folder names stay below the 255-byte limit of one name.
    std::string p = std::string(250, 'a') + "/" + std::string(250, 'b') + "/";
    return p + std::string(length - p.size(), 'c');
}

void check(const ScriptCase& c)
{
    SCOPED_TRACE(c.what);
    TempDir dir;
    std::string folder = dir.mkdir("os");
    if (c.json != NO_JSON)
        dir.write("os/autorun.json", c.json);
    for (const std::string& f : c.files)
        dir.write("os/" + f, "#!/bin/sh\n");
    for (const std::string& d : c.dirs)
        dir.mkdir("os/" + d);
    for (const auto& [name, target] : c.links)
        ASSERT_EQ(symlink(target.c_str(), dir.at("os/" + name).c_str()), 0);

    char out[512];
    memset(out, '#', sizeof out);
    out[511] = '\0';
    const std::string untouched = out;
    int r = find_start_script(folder.c_str(), out);
    if (c.expected) {
        EXPECT_EQ(r, 0);
        EXPECT_EQ(std::string(out), c.expected);
    } else {
        EXPECT_EQ(r, -1);
        EXPECT_EQ(std::string(out), untouched) << "out must stay as it was";
    }
}

TEST(FindStartScript, JsonPathMemberAndFallBack)
{
    const ScriptCase cases[] = {
        {"path member", R"({"path": "start.sh"})", {"start.sh", "autorun.sh"}, {}, {}, "start.sh"},
        {"sub-folder and space", R"({"path":"bin/start os.sh"})", {"bin/start os.sh"}, {}, {}, "bin/start os.sh"},
        {"blanks and line breaks around the colon",
         "{\n  \"path\"\r\n\t :\n \v\f \"start.sh\"\n}",
         {"start.sh"},
         {},
         {},
         "start.sh"},
        {"plain text search, no JSON parse", R"(garbage "path":"start.sh" [[[)", {"start.sh"}, {}, {}, "start.sh"},
        {"only autorun.sh", NO_JSON, {"autorun.sh"}, {}, {}, "autorun.sh"},
        {"nothing at all", NO_JSON, {}, {}, {}, nullptr},
        {"empty folder with unusable json", R"({"name": "x"})", {}, {}, {}, nullptr},
        {"json without usable member",
         R"({"name": "x", "script": "start.sh"})",
         {"start.sh", "autorun.sh"},
         {},
         {},
         "autorun.sh"},
        {"absolute value", R"({"path": "/start.sh"})", {"start.sh", "autorun.sh"}, {}, {}, "autorun.sh"},
        {"climbing out", R"({"path": "../os/start.sh"})", {"start.sh", "autorun.sh"}, {}, {}, "autorun.sh"},
        {"two dots anywhere", R"({"path": "start..sh"})", {"start..sh", "autorun.sh"}, {}, {}, "autorun.sh"},
        {"one dot is fine", R"({"path": "./start.sh"})", {"start.sh"}, {}, {}, "./start.sh"},
        {"empty value", R"({"path": ""})", {"autorun.sh"}, {}, {}, "autorun.sh"},
        {"missing file, later member taken",
         R"({"path": "gone.sh", "x": {"y": [{"path": "real.sh"}]}})",
         {"real.sh"},
         {},
         {},
         "real.sh"},
        {"non-string values passed over",
         R"({"path": 5, "a": {"path": null}, "b": {"path": {"k": "x"}}, "c": {"path": "real.sh"}})",
         {"real.sh", "x"},
         {},
         {},
         "real.sh"},
        {"non-string values only",
         R"({"path": 5, "a": {"path": null}, "b": {"path": ["s.sh"]}})",
         {"s.sh"},
         {},
         {},
         nullptr},
        {"no colon after the name",
         R"({"path" "start.sh", "path": "real.sh"})",
         {"start.sh", "real.sh"},
         {},
         {},
         "real.sh"},
        {"path without quotes is no member", R"({path: "start.sh"})", {"start.sh"}, {}, {}, nullptr},
        {"value without its closing quote", R"({"path": "start.sh)", {"start.sh", "autorun.sh"}, {}, {}, "autorun.sh"},
        {"escaped quote ends at the backslash",
         R"({"path": "a\"b.sh"})",
         {"a\"b.sh", "autorun.sh"},
         {},
         {},
         "autorun.sh"},
        {"escaped quote names a\\ when it exists", R"({"path": "a\"b.sh"})", {"a\\"}, {}, {}, "a\\"},
        {"value naming a folder", R"({"path": "bin"})", {"autorun.sh"}, {"bin"}, {}, "autorun.sh"},
        {"text ends at the first NUL", std::string("{\0\"path\": \"start.sh\"}", 21), {"start.sh"}, {}, {}, nullptr},
        {"autorun.json is a folder", NO_JSON, {"autorun.sh"}, {"autorun.json"}, {}, "autorun.sh"},
        {"autorun.sh is a folder", NO_JSON, {}, {"autorun.sh"}, {}, nullptr},
        {"autorun.sh links to a file", NO_JSON, {"real.sh"}, {}, {{"autorun.sh", "real.sh"}}, "autorun.sh"},
        {"autorun.sh links nowhere", NO_JSON, {}, {}, {{"autorun.sh", "gone.sh"}}, nullptr},
        {"autorun.sh links to a folder", NO_JSON, {}, {"d"}, {{"autorun.sh", "d"}}, nullptr},
        {"path names a link to a file", R"({"path": "link.sh"})", {"real.sh"}, {}, {{"link.sh", "real.sh"}}, "link.sh"},
        {"path names a dangling link",
         R"({"path": "link.sh"})",
         {"autorun.sh"},
         {},
         {{"link.sh", "gone.sh"}},
         "autorun.sh"},
        // The answer is one line for the boot script: no line feed, no terminal escapes.
        {"line feed in the value", "{\"path\": \"a\nb.sh\"}", {"a\nb.sh", "autorun.sh"}, {}, {}, "autorun.sh"},
        {"escape byte in the value",
         "{\"path\": \"\x1b[2Jx.sh\"}",
         {"\x1b[2Jx.sh", "autorun.sh"},
         {},
         {},
         "autorun.sh"},
        {"tab in the value", "{\"path\": \"a\tb.sh\"}", {"a\tb.sh"}, {}, {}, nullptr},
        {"delete byte in the value", "{\"path\": \"a\x7f.sh\"}", {"a\x7f.sh"}, {}, {}, nullptr},
        {"UTF-8 in the value is fine",
         "{\"path\": \"d\xc3\xa9marrer.sh\"}",
         {"d\xc3\xa9marrer.sh"},
         {},
         {},
         "d\xc3\xa9marrer.sh"},
    };
    for (const ScriptCase& c : cases)
        check(c);
}

TEST(FindStartScript, ValueLengthLimit)
{
    const std::string p511 = long_path(511);
    const std::string p512 = long_path(512);
    check({"511 bytes", "{\"path\": \"" + p511 + "\"}", {p511}, {}, {}, p511.c_str()});
    check({"512 bytes", "{\"path\": \"" + p512 + "\"}", {p512, "autorun.sh"}, {}, {}, "autorun.sh"});
    check({"512 bytes, then a short one",
           "{\"path\": \"" + p512 + "\", \"path\": \"s.sh\"}",
           {p512, "s.sh"},
           {},
           {},
           "s.sh"});
}

// A real autorun.json names one script: at most 16 "path" members are looked at, however many
// failing ones a file holds, and the file that holds more is logged once.
TEST(FindStartScript, AtMost16PathMembersAreLookedAt)
{
    auto members = [](int missing, const std::string& last) {
        std::string json = "{";
        for (int i = 0; i < missing; i++)
            json += "\"path\": \"missing" + std::to_string(i) + ".sh\", ";
        return json + "\"path\": \"" + last + "\"}";
    };
    auto repeat = [](const std::string& text, int times) {
        std::string all;
        for (int i = 0; i < times; i++)
            all += text;
        return all;
    };
    struct Case {
        const char* what;
        std::string json;
        const char* expected;
        std::string log;
    } cases[] = {
        {"the 16th member is taken", members(15, "real.sh"), "real.sh", ""},
        {"the 17th is not", members(16, "real.sh"), "autorun.sh",
         "gridlaunch-ui: OS/autorun.json: more than 16 \"path\" members, the rest ignored\n"},
        {"thousands of failing members", members(5000, "real.sh"), "autorun.sh",
         "gridlaunch-ui: OS/autorun.json: more than 16 \"path\" members, the rest ignored\n"},
        // Members that are no candidates (no string value) do not count.
        {"non-string members do not count",
         std::string("{").append(repeat("\"path\": 5, ", 20)).append(members(15, "real.sh"), 1), "real.sh", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TempDir dir;
        std::string folder = dir.mkdir("os");
        dir.write("os/autorun.json", c.json);
        dir.write("os/real.sh", "#!/bin/sh\n");
        dir.write("os/autorun.sh", "#!/bin/sh\n");
        char out[512] = "";
        FdCapture err(2);
        EXPECT_EQ(find_start_script(folder.c_str(), out), 0);
        err.restore();
        EXPECT_STREQ(out, c.expected);
        std::string log = err.text();
        const std::string where = folder + "/autorun.json";
        if (log.find(where) != std::string::npos)
            log.replace(log.find(where), where.size(), "OS/autorun.json");
        EXPECT_EQ(log, c.log);
    }
}

// Candidate paths live in 1200 bytes. One that does not fit is rejected, even where its first
// 1199 bytes happen to name a file: that file is not the script the member names.
TEST(FindStartScript, CandidatePathThatDoesNotFitIsRejected)
{
    TempDir dir;
    std::string relative = "os";
    for (char c : {'a', 'b', 'c', 'd', 'e'})
        relative.append("/").append(200, c);
    const std::string folder = dir.mkdir(relative);
    const std::string value = "s/" + std::string(200, 'n') + ".sh";
    ASSERT_GT(folder.size() + 1 + value.size(), 1199u);
    ASSERT_LT(folder.size() + 1 + 2, 1199u);
    // The file a cut path would name.
    const std::string cut = (folder + "/" + value).substr(0, 1199);
    dir.write(cut.substr(dir.path().size() + 1), "#!/bin/sh\n");
    dir.write(relative + "/autorun.json", "{\"path\": \"" + value + "\"}");

    char out[512] = "kept";
    EXPECT_EQ(find_start_script(folder.c_str(), out), -1);
    EXPECT_STREQ(out, "kept");
}

TEST(FindStartScript, ReadsOnlyTheFirst65535BytesOfTheJson)
{
    // The member's last byte is its closing quote.
    const std::string member = R"("path": "start.sh")";
    std::string inside = std::string(65535 - member.size(), ' ') + member;
    std::string beyond = std::string(65536 - member.size(), ' ') + member;
    check({"member ends at byte 65535", inside, {"start.sh"}, {}, {}, "start.sh"});
    check({"member's last byte cut off", beyond, {"start.sh"}, {}, {}, nullptr});
    check({"member's last byte cut off, autorun.sh", beyond, {"start.sh", "autorun.sh"}, {}, {}, "autorun.sh"});
}

// An autorun.json that is a FIFO is no file to read: the folder falls back to autorun.sh, and
// neither the catalogue at boot nor --script waits for a writer.
TEST(FindStartScript, AutorunJsonThatIsNoRegularFileCountsAsMissing)
{
    for (bool with_sh : {true, false}) {
        SCOPED_TRACE(with_sh ? "with autorun.sh" : "without autorun.sh");
        TempDir dir;
        std::string folder = dir.mkdir("os");
        dir.write("os/start.sh", "#!/bin/sh\n");
        if (with_sh)
            dir.write("os/autorun.sh", "#!/bin/sh\n");
        HeldFifo fifo(dir.at("os/autorun.json"), R"({"path": "start.sh"})");
        ASSERT_TRUE(fifo.ready());
        char out[512] = "kept";
        int r = 0;
        EXPECT_TRUE(returns_while_held(fifo, [&] { r = find_start_script(folder.c_str(), out); }));
        EXPECT_EQ(r, with_sh ? 0 : -1);
        EXPECT_STREQ(out, with_sh ? "autorun.sh" : "kept");
    }
}

TEST(FindStartScript, MissingFolderHasNoScript)
{
    TempDir dir;
    char out[512] = "kept";
    EXPECT_EQ(find_start_script(dir.at("missing").c_str(), out), -1);
    EXPECT_STREQ(out, "kept");
}

}  // namespace
