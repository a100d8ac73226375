#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "capture.h"
#include "fifo.h"
#include "render/theme.h"
#include "tmpdir.h"

namespace {

constexpr uint32_t COLOUR_BEFORE = 0x123456;
constexpr int32_t OPACITY_BEFORE = 42;

std::string colour_message(const std::string& key, const std::string& value, const std::string& kept = "default kept")
{
    return "gridlaunch-ui: gridlaunch.conf: " + key + "=\"" + value + "\" is not a #RRGGBB colour, " + kept + "\n";
}

std::string opacity_message(const std::string& key, const std::string& value, const std::string& kept = "default kept")
{
    return "gridlaunch-ui: gridlaunch.conf: " + key + "=" + value + " is not 0-100, " + kept + "\n";
}

bool same_theme(const ThemeColours& a, const ThemeColours& b)
{
    static_assert(sizeof(ThemeColours) == 23 * 4, "no padding between the fields");
    return memcmp(&a, &b, sizeof a) == 0;
}

// Applies one piece to a theme whose field holds a known value; returns the log text.
std::string apply(const std::string& piece)
{
    FdCapture err(2);
    ThemeReading reading;
    apply_configuration_piece(piece.c_str(), reading);
    err.restore();
    return err.text();
}

struct ColourCase {
    std::string piece;
    uint32_t expected;  // COLOUR_BEFORE: kept
    std::string log;
};

TEST(ConfigurationPiece, ColourValues)
{
    const std::string long_value = std::string("#").append(200, 'A');
    const ColourCase cases[] = {
        {"TOP_BAR_LINE=#8a8a94\n", 0x8A8A94, ""},
        {"TOP_BAR_LINE=8A8A94\n", 0x8A8A94, ""},
        {"TOP_BAR_LINE='#8A8A94'\n", 0x8A8A94, ""},
        {"TOP_BAR_LINE=\"8a8a94\"\n", 0x8A8A94, ""},
        {"TOP_BAR_LINE='8a8A94'junk after the quote\n", 0x8A8A94, ""},
        {"TOP_BAR_LINE=#8a8a94", 0x8A8A94, ""},
        {"  \t TOP_BAR_LINE=#FF0000 # red\n", 0xFF0000, ""},
        {"TOP_BAR_LINE=#00ff00\r\n", 0x00FF00, ""},
        {"TOP_BAR_LINE=#000000\n", 0x000000, ""},
        // A quote that never closes runs to the end of the piece; without a newline it still fits.
        // The log shows the newline it holds escaped, so the message stays one line.
        {"TOP_BAR_LINE='#0000FF", 0x0000FF, ""},
        {"TOP_BAR_LINE=\"#0000FF\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "#0000FF\\x0a")},
        {"TOP_BAR_LINE=#fff\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "#fff")},
        {"TOP_BAR_LINE=##FF0000\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "##FF0000")},
        {"TOP_BAR_LINE=0xFF0000\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "0xFF0000")},
        {"TOP_BAR_LINE=#FF00000\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "#FF00000")},
        {"TOP_BAR_LINE=#GG0000\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "#GG0000")},
        {"TOP_BAR_LINE=#-12345\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "#-12345")},
        {"TOP_BAR_LINE= #FF0000\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "")},
        {"TOP_BAR_LINE=\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "")},
        {"TOP_BAR_LINE=", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "")},
        {"TOP_BAR_LINE=\"\"\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "")},
        {"TOP_BAR_LINE=\"#FF0000'\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "#FF0000'\\x0a")},
        {"TOP_BAR_LINE==#FF0000\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", "=#FF0000")},
        // Values are stored up to 127 characters.
        {"TOP_BAR_LINE=" + long_value + "\n", COLOUR_BEFORE, colour_message("TOP_BAR_LINE", long_value.substr(0, 127))},
        {"TOP_BAR_LINE='" + long_value + "'\n", COLOUR_BEFORE,
         colour_message("TOP_BAR_LINE", long_value.substr(0, 127))},
    };
    for (const ColourCase& c : cases) {
        SCOPED_TRACE("piece: " + c.piece);
        theme = ThemeColours{};
        theme.TOP_BAR_LINE = COLOUR_BEFORE;
        ThemeColours want = theme;
        want.TOP_BAR_LINE = c.expected;
        EXPECT_EQ(apply(c.piece), c.log);
        EXPECT_EQ(theme.TOP_BAR_LINE, c.expected);
        EXPECT_TRUE(same_theme(theme, want)) << "another field changed";
    }
    theme = ThemeColours{};
}

struct OpacityCase {
    std::string piece;
    int32_t expected;  // OPACITY_BEFORE: kept
    std::string log;
};

TEST(ConfigurationPiece, OpacityValues)
{
    const OpacityCase cases[] = {
        {"TOP_BAR_OPACITY=100\n", 100, ""},
        {"TOP_BAR_OPACITY=0\n", 0, ""},
        {"TOP_BAR_OPACITY=55 # comment\n", 55, ""},
        {"TOP_BAR_OPACITY=+7\n", 7, ""},
        {"TOP_BAR_OPACITY=-0\n", 0, ""},
        {"TOP_BAR_OPACITY=007\n", 7, ""},
        {"TOP_BAR_OPACITY=' 50'\n", 50, ""},
        {"TOP_BAR_OPACITY=\"\t60\"\n", 60, ""},
        {"TOP_BAR_OPACITY='50 '\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "50 ")},
        {"TOP_BAR_OPACITY=101\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "101")},
        {"TOP_BAR_OPACITY=-1\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "-1")},
        {"TOP_BAR_OPACITY=50%\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "50%")},
        {"TOP_BAR_OPACITY=\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "")},
        {"TOP_BAR_OPACITY=''\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "")},
        {"TOP_BAR_OPACITY=' '\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", " ")},
        {"TOP_BAR_OPACITY=abc\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "abc")},
        {"TOP_BAR_OPACITY=0x10\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "0x10")},
        {"TOP_BAR_OPACITY=4294967346\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "4294967346")},
        {"TOP_BAR_OPACITY=99999999999999999999999\n", OPACITY_BEFORE,
         opacity_message("TOP_BAR_OPACITY", "99999999999999999999999")},
        {"TOP_BAR_OPACITY=\"50\n", OPACITY_BEFORE, opacity_message("TOP_BAR_OPACITY", "50\\x0a")},
        // Cut to its first 127 characters, the value is 126 zeros and a 5.
        {"TOP_BAR_OPACITY=" + std::string(126, '0') + "50\n", 5, ""},
    };
    for (const OpacityCase& c : cases) {
        SCOPED_TRACE("piece: " + c.piece);
        theme = ThemeColours{};
        theme.TOP_BAR_OPACITY = OPACITY_BEFORE;
        ThemeColours want = theme;
        want.TOP_BAR_OPACITY = c.expected;
        EXPECT_EQ(apply(c.piece), c.log);
        EXPECT_EQ(theme.TOP_BAR_OPACITY, c.expected);
        EXPECT_TRUE(same_theme(theme, want)) << "another field changed";
    }
    theme = ThemeColours{};
}

TEST(ConfigurationPiece, BlankAndCommentLinesChangeNothingAndSayNothing)
{
    const std::string pieces[] =
        {"", "\n", "   \t\r\n", "# TOP_BAR_BG=#FF0000\n", "; TOP_BAR_BG=#FF0000\n", "  # indented comment\n"};
    for (const std::string& piece : pieces) {
        SCOPED_TRACE("piece: " + piece);
        theme = ThemeColours{};
        EXPECT_EQ(apply(piece), "");
        EXPECT_TRUE(same_theme(theme, ThemeColours{}));
    }
}

// Every other line that changes nothing says why, in one line that quotes it.
TEST(ConfigurationPiece, IgnoredLinesSayWhy)
{
    struct Case {
        std::string piece;
        std::string log;
    } cases[] = {
        {"top_bar_bg=#FF0000\n", "\"top_bar_bg=#FF0000\": keys are upper case: TOP_BAR_BG"},
        {"template_bg=#FF0000\n", "\"template_bg=#FF0000\": keys are upper case: TEMPLATE_BG"},
        {"Top_Bar_Bg=#FF0000\n", "\"Top_Bar_Bg=#FF0000\": keys are upper case: TOP_BAR_BG"},
        {"TOP_BAR_BGx=#FF0000\n",
         "\"TOP_BAR_BGx=#FF0000\": keys are upper case, and none is named like \"TOP_BAR_BGx\""},
        {"TOP_BAR_TITLE = #FF0000\n", "\"TOP_BAR_TITLE = #FF0000\": no blank may stand between the key and \"=\""},
        {"TOP_BAR_BG\t=#FF0000\n", "\"TOP_BAR_BG\\x09=#FF0000\": no blank may stand between the key and \"=\""},
        {"TEMPLATE_BG:#00FF00\n", "\"TEMPLATE_BG:#00FF00\": \":\" where \"=\" belongs"},
        {"TOP_BAR_BG\n", "\"TOP_BAR_BG\": no \"=\" after the key"},
        {"=#FF0000\n", "\"=#FF0000\": not KEY=value"},
        {"\xC3\x89TOP_BAR_BG=#FF0000\n", "\"\xC3\x89TOP_BAR_BG=#FF0000\": not KEY=value"},
        {"TOP_BAR_B\xC3\x89=#FF0000\n", "\"TOP_BAR_B\xC3\x89=#FF0000\": not KEY=value"},
        // Built by appending: GCC 12 warns of an overlap that is none in "..." + std::string.
        {std::string(64, 'K') + "=#FF0000\n",
         std::string("\"").append(64, 'K').append("=#FF0000\": a key longer than 63 characters")},
        {std::string(400, 'K') + "=#FF0000\n",
         std::string("\"").append(100, 'K').append("...\": a key longer than 63 characters")},
        // The key is compared with at most 63 characters: a long key with a valid key's start
        // never reaches that row.
        {"TOP_BAR_BG" + std::string(60, '_') + "=#FF0000\n",
         "\"TOP_BAR_BG" + std::string(60, '_') + "=#FF0000\": a key longer than 63 characters"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("piece: " + c.piece);
        theme = ThemeColours{};
        EXPECT_EQ(apply(c.piece), "gridlaunch-ui: gridlaunch.conf: " + c.log + ", line ignored\n");
        EXPECT_TRUE(same_theme(theme, ThemeColours{}));
    }
}

// A line of the KEY=value form whose key is none of the theme's is what a typing error makes:
// one line names the key, and nothing changes.
TEST(ConfigurationPiece, UnknownKeysAreNamedOncePerLine)
{
    struct Case {
        std::string piece;
        std::string key;
    } cases[] = {
        {"TOP_BAR_LIEN=#FF0000\n", "TOP_BAR_LIEN"},
        {"UNKNOWN_KEY=#FF0000\n", "UNKNOWN_KEY"},
        {"TOP_BAR_BG_=#FF0000\n", "TOP_BAR_BG_"},
        {"TOP_BAR=#FF0000\n", "TOP_BAR"},
        {"TOP_BAR_OPACITYX=500\n", "TOP_BAR_OPACITYX"},
        {"  \tPOPUP_SHADOW='#000000' # shade\n", "POPUP_SHADOW"},
        {"SPLASH_TIME=\n", "SPLASH_TIME"},
        {"9_LIVES=\"quoted \x1b[2J\"\n", "9_LIVES"},
        {std::string(63, 'K') + "=#FF0000\n", std::string(63, 'K')},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("piece: " + c.piece);
        theme = ThemeColours{};
        EXPECT_EQ(apply(c.piece), "gridlaunch-ui: gridlaunch.conf: unknown key \"" + c.key + "\", line ignored\n");
        EXPECT_TRUE(same_theme(theme, ThemeColours{}));
    }
}

TEST(ConfigurationPiece, EveryKeyReachesItsOwnField)
{
    struct Row {
        const char* key;
        uint32_t ThemeColours::*colour;
        int32_t ThemeColours::*opacity;
    };
    const Row rows[] = {
        {"TOP_BAR_BG", &ThemeColours::TOP_BAR_BG, nullptr},
        {"TOP_BAR_OPACITY", nullptr, &ThemeColours::TOP_BAR_OPACITY},
        {"TOP_BAR_LINE", &ThemeColours::TOP_BAR_LINE, nullptr},
        {"TOP_BAR_TITLE", &ThemeColours::TOP_BAR_TITLE, nullptr},
        {"TOP_BAR_COUNTDOWN", &ThemeColours::TOP_BAR_COUNTDOWN, nullptr},
        {"BOTTOM_BAR_BG", &ThemeColours::BOTTOM_BAR_BG, nullptr},
        {"BOTTOM_BAR_OPACITY", nullptr, &ThemeColours::BOTTOM_BAR_OPACITY},
        {"BOTTOM_BAR_LINE", &ThemeColours::BOTTOM_BAR_LINE, nullptr},
        {"BOTTOM_BAR_NAME", &ThemeColours::BOTTOM_BAR_NAME, nullptr},
        {"BOTTOM_BAR_INFO", &ThemeColours::BOTTOM_BAR_INFO, nullptr},
        {"BOTTOM_BAR_ARROWS", &ThemeColours::BOTTOM_BAR_ARROWS, nullptr},
        {"TEMPLATE_BG", &ThemeColours::TEMPLATE_BG, nullptr},
        {"TEMPLATE_TEXT", &ThemeColours::TEMPLATE_TEXT, nullptr},
        {"TEMPLATE_SUBTEXT", &ThemeColours::TEMPLATE_SUBTEXT, nullptr},
        {"POPUP_SHADE", &ThemeColours::POPUP_SHADE, nullptr},
        {"POPUP_SHADE_OPACITY", nullptr, &ThemeColours::POPUP_SHADE_OPACITY},
        {"POPUP_BG", &ThemeColours::POPUP_BG, nullptr},
        {"POPUP_BORDER", &ThemeColours::POPUP_BORDER, nullptr},
        {"POPUP_TITLE", &ThemeColours::POPUP_TITLE, nullptr},
        {"POPUP_TEXT", &ThemeColours::POPUP_TEXT, nullptr},
        {"POPUP_INFO", &ThemeColours::POPUP_INFO, nullptr},
        {"SWITCHOFF_BG", &ThemeColours::SWITCHOFF_BG, nullptr},
        {"SWITCHOFF_TEXT", &ThemeColours::SWITCHOFF_TEXT, nullptr},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.key);
        theme = ThemeColours{};
        ThemeColours want;
        std::string piece = std::string(row.key) + "=";
        if (row.colour) {
            piece += "#A1B2C3\n";
            want.*(row.colour) = 0xA1B2C3;
        } else {
            piece += "1\n";
            want.*(row.opacity) = 1;
        }
        EXPECT_EQ(apply(piece), "");
        EXPECT_TRUE(same_theme(theme, want));
        // An opacity is no colour and a colour no opacity.
        std::string wrong = std::string(row.key) + (row.colour ? "=50\n" : "=#A1B2C3\n");
        EXPECT_NE(apply(wrong), "");
        EXPECT_TRUE(same_theme(theme, want));
    }
    theme = ThemeColours{};
}

// Writes gridlaunch/gridlaunch.conf under a fresh storage root and loads it.
std::string load(const TempDir& dir, const std::string& contents)
{
    dir.write("gridlaunch/gridlaunch.conf", contents);
    theme = ThemeColours{};
    FdCapture err(2);
    load_configuration(dir.path().c_str());
    err.restore();
    return err.text();
}

// A theme file that spells out the default of every key changes nothing: the built-in theme is
// the one users start their own from.
TEST(ThemeColours, SpellingOutTheDefaultsChangesNothing)
{
    TempDir dir;
    const std::string log =
        load(dir, "TOP_BAR_BG=#000000\nTOP_BAR_LINE=#8A8A94\nTOP_BAR_TITLE=#FFFFFF\n"
                  "TOP_BAR_COUNTDOWN=#8A8A94\nBOTTOM_BAR_BG=#000000\nBOTTOM_BAR_LINE=#8A8A94\n"
                  "BOTTOM_BAR_NAME=#FFFFFF\nBOTTOM_BAR_INFO=#8A8A94\nBOTTOM_BAR_ARROWS=#E1E1E4\n"
                  "TEMPLATE_BG=#000000\nTEMPLATE_TEXT=#FF0000\nTEMPLATE_SUBTEXT=#AA0000\n"
                  "POPUP_SHADE=#000000\nPOPUP_BG=#18181C\nPOPUP_BORDER=#D62828\nPOPUP_TITLE=#FFFFFF\n"
                  "POPUP_TEXT=#E1E1E4\nPOPUP_INFO=#8A8A94\nSWITCHOFF_BG=#000000\nSWITCHOFF_TEXT=#FFFFFF\n"
                  "TOP_BAR_OPACITY=73\nBOTTOM_BAR_OPACITY=73\nPOPUP_SHADE_OPACITY=78\n");
    EXPECT_EQ(log, "");
    EXPECT_TRUE(same_theme(theme, ThemeColours{}));
    theme = ThemeColours{};
}

TEST(LoadConfiguration, LaterLinesReplaceEarlierOnes)
{
    TempDir dir;
    std::string log = load(dir, "TOP_BAR_BG=#111111\n"
                                "TOP_BAR_BG=#222222\n"
                                "POPUP_BG=#333333\n"
                                "POPUP_BG=#nothex\n"
                                "TOP_BAR_OPACITY=10\n"
                                "TOP_BAR_OPACITY=200\n"
                                "BOTTOM_BAR_OPACITY=20\n"
                                "BOTTOM_BAR_OPACITY=30");
    EXPECT_EQ(theme.TOP_BAR_BG, 0x222222u);
    EXPECT_EQ(theme.POPUP_BG, 0x333333u);
    EXPECT_EQ(theme.TOP_BAR_OPACITY, 10);
    EXPECT_EQ(theme.BOTTOM_BAR_OPACITY, 30);
    // The value kept is the earlier line's, and the line says so.
    EXPECT_EQ(log, colour_message("POPUP_BG", "#nothex", "previous value kept") +
                       opacity_message("TOP_BAR_OPACITY", "200", "previous value kept"));
    // A key no earlier line set keeps its default; a line that was refused sets nothing.
    log = load(dir, "POPUP_BG=#nothex\nPOPUP_BG=#nothex2\nPOPUP_BG=#444444\nPOPUP_BG=bad\n");
    EXPECT_EQ(theme.POPUP_BG, 0x444444u);
    EXPECT_EQ(log, colour_message("POPUP_BG", "#nothex") + colour_message("POPUP_BG", "#nothex2") +
                       colour_message("POPUP_BG", "bad", "previous value kept"));
    theme = ThemeColours{};
}

TEST(LoadConfiguration, ReadsLongLinesInPiecesOf511Bytes)
{
    TempDir dir;
    std::string first = "TOP_BAR_BG=#111111";
    // The second piece of this line starts exactly with a key.
    std::string line1 = first + std::string(511 - first.size(), ' ') + "POPUP_BG=#333333\n";
    // Here the cut falls one byte into the key, which then no longer names a row.
    std::string line2 = first + std::string(510 - first.size(), ' ') + "POPUP_TEXT=#444444\n";
    // A line of exactly 511 bytes with its newline is a single piece.
    std::string value = "TOP_BAR_LINE=#555555";
    std::string line3 = value + std::string(510 - value.size(), ' ') + "\n";
    std::string line4 = "SWITCHOFF_TEXT=#666666\n";
    ASSERT_EQ(line3.size(), 511u);
    std::string log = load(dir, line1 + line2 + line3 + line4);
    EXPECT_EQ(log, "gridlaunch-ui: gridlaunch.conf: unknown key \"OPUP_TEXT\", line ignored\n");
    EXPECT_EQ(theme.TOP_BAR_BG, 0x111111u);
    EXPECT_EQ(theme.POPUP_BG, 0x333333u);
    EXPECT_EQ(theme.POPUP_TEXT, 0xE1E1E4u);
    EXPECT_EQ(theme.TOP_BAR_LINE, 0x555555u);
    EXPECT_EQ(theme.SWITCHOFF_TEXT, 0x666666u);

    // A quoted value that reaches the cut includes the whole rest of the piece.
    std::string quoted = "TOP_BAR_TITLE=\"#777777" + std::string(600, ' ') + "\"\n";
    log = load(dir, quoted);
    EXPECT_EQ(theme.TOP_BAR_TITLE, 0xFFFFFFu);
    EXPECT_EQ(log, colour_message("TOP_BAR_TITLE", ("#777777" + std::string(600, ' ')).substr(0, 127)));
    theme = ThemeColours{};
}

TEST(LoadConfiguration, MissingFileKeepsTheDefaultsSilently)
{
    TempDir dir;
    theme = ThemeColours{};
    theme.POPUP_BG = COLOUR_BEFORE;
    FdCapture err(2);
    load_configuration(dir.path().c_str());
    load_configuration(dir.at("missing").c_str());
    dir.mkdir("gridlaunch/gridlaunch.conf");
    load_configuration(dir.path().c_str());
    err.restore();
    EXPECT_EQ(err.text(), "");
    EXPECT_EQ(theme.POPUP_BG, COLOUR_BEFORE);
    theme = ThemeColours{};
}

// A FIFO or a device in the configuration file's place is no configuration: it is passed over
// like a missing file, and the start-up does not wait for a writer or for an end that never comes.
TEST(LoadConfiguration, OnlyARegularFileIsRead)
{
    TempDir dir;
    dir.mkdir("gridlaunch");
    const std::string conf = dir.at("gridlaunch/gridlaunch.conf");
    HeldFifo fifo(conf, "TOP_BAR_BG=#FF0000\nPOPUP_BG=#nothex\n");
    ASSERT_TRUE(fifo.ready());
    theme = ThemeColours{};
    FdCapture err(2);
    EXPECT_TRUE(returns_while_held(fifo, [&] { load_configuration(dir.path().c_str()); }));
    err.restore();
    EXPECT_EQ(err.text(), "");
    EXPECT_TRUE(same_theme(theme, ThemeColours{}));
    theme = ThemeColours{};
}

// Only the first 64 KiB of the file are read, far above any real theme, and the cut is logged
// once; a line that the bound cuts short is not applied.
TEST(LoadConfiguration, ReadsAtMost64KiB)
{
    const std::string line = "TOP_BAR_BG=#123456\n";  // 19 bytes
    auto padding = [](size_t bytes) {
        std::string text(bytes, '#');
        for (size_t at = 100; at < bytes; at += 101)
            text[at] = '\n';
        if (bytes > 0)
            text.back() = '\n';
        return text;
    };
    struct Case {
        std::string text;
        uint32_t colour;
        bool cut;
    } cases[] = {
        {padding(65536 - 19) + line, 0x123456, false},
        {padding(65536 - 18) + line, 0x123456, true},  // whole but for its line feed; more follows it
        {padding(65536 - 12) + line, 0x000000, true},  // "TOP_BAR_BG=#" is no value to take
        {padding(65536 - 19) + line + "TOP_BAR_BG=#654321\n", 0x123456, true},
    };
    for (const Case& c : cases) {
        TempDir dir;
        std::string log = load(dir, c.text);
        EXPECT_EQ(theme.TOP_BAR_BG, c.colour);
        EXPECT_EQ(log, c.cut ? "gridlaunch-ui: gridlaunch.conf: only the first 65536 bytes are read\n" : "");
        theme = ThemeColours{};
    }
}

}  // namespace
