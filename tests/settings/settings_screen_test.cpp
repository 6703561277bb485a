// The settings screen's drawing: the fixed labels, every option in its
// three styles, and the whole screen after the first repaint.
#include "console/console_internal.h"
#include "settings/settings_screen_internal.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "console/console.h"
#include "screen_picture.h"
#include "support/system_fixture.h"

namespace {

using settings_test::differences;
using settings_test::Picture;
using settings_test::pictureOf;
using settings_test::screenNow;
using settings_test::Span;

// Foreground 7 on background 0, as cells stand after a clear. The high digit of an attribute holds
// the background and the low digit the foreground, so 0x7A further down is foreground 10 on
// background 7.
constexpr std::uint8_t cleared = 0x07;

// The tests compare whole screens with expected pictures, so a cell painted by mistake fails just
// as a wrong or missing one does.
class SettingsScreenTest : public testing_support::SystemFixture {
protected:
    // Every cell '#', so that any cell a drawing touches shows.
    static void fillWithMarks() {
        Console::clear();
        // Rows and columns count from 1. The position is set anew for every row, so the fill does
        // not depend on where the cursor goes after the eightieth character.
        for (int r = 1; r <= Console::rowCount; ++r) {
            Console::moveTo(r, 1);
            Console::write(std::string(80, '#'));
        }
    }
};

TEST_F(SettingsScreenTest, LabelsStandWhereAndHowTheyShouldAndSetOnlyForegrounds) {
    // The labels only ever set a foreground, so a background already in
    // force shows in every attribute they write.
    struct Case {
        const char* name;
        int background;
        // hot is expected for headings and hot-key letters, text for the remaining words. They
        // differ in the foreground, 10 against 2, and share the background of the case.
        std::uint8_t hot;
        std::uint8_t text;
    };
    const Case cases[] = {
        {"background 0", 0, 0x0A, 0x02},
        {"background 7 in force", 7, 0x7A, 0x72},
    };
    for (const Case& c : cases) {
        Console::reset();
        Console::clear();
        // Set after the clear, so untouched cells keep 0x07 in both cases and a background of 7
        // shows just where a label has written.
        Console::setColor(7, c.background);
        SettingsScreen::drawLabels();

        const Picture expected =
            pictureOf(' ', cleared,
                      {
                          {10, 58, "Version 5.0 (R)", c.text},
                          {14, 16, "APPLICATION PROGRAM:", c.hot},
                          {17, 16, "Intensive                              Intensive", c.text},
                          {19, 16, "QVX Image Control:    O", c.hot},
                          {19, 39, "ff              ", c.text},
                          {19, 55, "I", c.hot},
                          {19, 56, "nvoke", c.text},
                          {20, 16, "Resolution:           M", c.hot},
                          {20, 39, "aximum         ", c.text},
                          {20, 54, " 4", c.hot},
                          {20, 56, "0 Char Mode", c.text},
                          {21, 16, "Command Wardenloop:   S", c.hot},
                          {21, 39, "uspend         ", c.text},
                          {21, 54, " A", c.hot},
                          {21, 56, "ctivate", c.text},
                          {22, 16, "Program Type:         D", c.hot},
                          {22, 39, "os Loaded       Self-", c.text},
                          {22, 60, "B", c.hot},
                          {22, 61, "ooting", c.text},
                          {24, 26, "<< Tap Space Bar To Accept >>", c.hot},
                      });
        EXPECT_EQ(differences(expected, screenNow()), "") << "case=" << c.name;
        EXPECT_EQ(Console::state.foreground, 2) << "case=" << c.name;
        // The background must come through unchanged, because options painted plain later take
        // over whatever is in force.
        EXPECT_EQ(Console::state.background, c.background) << "case=" << c.name;
    }
}

// One run of an option's plain look in a single colour. The offset counts from the option's first
// column: Self-Booting starts at 55 and its B has offset 5, which puts the hot letter at column
// 60.
struct Piece {
    int offset;
    const char* text;
    bool hotKey;
};

// text and secondLine give the highlighted look, one attribute throughout, while plain splits the
// first line into runs of different colours. The two may differ in length: Suspend is seven
// characters highlighted but eight plain.
struct OptionCase {
    const char* name;
    Settings::Option option;
    int row;
    int column;
    const char* text;
    const char* secondLine;  // on row 17, nullptr for one-line options
    std::vector<Piece> plain;
};

// Options with two lines are padded to the same width on both, so a highlight forms an even block:
// "Computation" and "Intensive  " have 11 characters, "Graphics " and "Intensive" have 9. The
// labels write "Dos Loaded", and painting that option puts "DOS Loaded" over it.
const std::vector<OptionCase> optionCases = {
    {"computationIntensive",
     Settings::Option::computationIntensive,
     16,
     16,
     "Computation",
     "Intensive  ",
     {{0, "C", true}, {1, "omputation", false}}},
    {"normal",
     Settings::Option::normal,
     16,
     38,
     "Normal",
     nullptr,
     {{0, "N", true}, {1, "ormal", false}}},
    {"graphicsIntensive",
     Settings::Option::graphicsIntensive,
     16,
     55,
     "Graphics ",
     "Intensive",
     {{0, "G", true}, {1, "raphics ", false}}},
    {"off", Settings::Option::off, 19, 38, "Off", nullptr, {{0, "O", true}, {1, "ff", false}}},
    {"invoke",
     Settings::Option::invoke,
     19,
     55,
     "Invoke",
     nullptr,
     {{0, "I", true}, {1, "nvoke", false}}},
    {"maximum",
     Settings::Option::maximum,
     20,
     38,
     "Maximum",
     nullptr,
     {{0, "M", true}, {1, "aximum", false}}},
    {"fortyCharMode",
     Settings::Option::fortyCharMode,
     20,
     55,
     "40 Char Mode",
     nullptr,
     {{0, "4", true}, {1, "0 Char Mode", false}}},
    {"suspend",
     Settings::Option::suspend,
     21,
     38,
     "Suspend",
     nullptr,
     {{0, "S", true}, {1, "uspend ", false}}},
    {"activate",
     Settings::Option::activate,
     21,
     55,
     "Activate",
     nullptr,
     {{0, "A", true}, {1, "ctivate", false}}},
    {"dosLoaded",
     Settings::Option::dosLoaded,
     22,
     38,
     "DOS Loaded",
     nullptr,
     {{0, "D", true}, {1, "OS Loaded", false}}},
    {"selfBooting",
     Settings::Option::selfBooting,
     22,
     55,
     "Self-Booting",
     nullptr,
     {{0, "Self-", false}, {5, "B", true}, {6, "ooting", false}}},
};

TEST_F(SettingsScreenTest, EachOptionPaintsOnlyItsOwnTextsInEachStyle) {
    struct Style {
        const char* name;
        SettingsScreen::OptionStyle style;
        std::uint8_t attribute;  // of every cell in the highlighted styles
        int foregroundAfter;
        int backgroundAfter;
    };
    // Foreground 24 is 16 for blinking plus 8. The blink becomes the top bit of the attribute, so
    // on background 7 the byte is 0x80 + 0x70 + 0x08 = 0xF8. The attribute 0 for plain is not
    // read, since that style takes its colours from the pieces.
    const Style styles[] = {
        {"chosen", SettingsScreen::OptionStyle::chosen, 0x70, 0, 7},
        {"underCursor", SettingsScreen::OptionStyle::underCursor, 0xF8, 24, 7},
        {"plain", SettingsScreen::OptionStyle::plain, 0, 2, 0},
    };
    // The looks below are written out, not taken from the setting table, so
    // every option the table has must have one.
    for (const SettingTable::Row& setting : SettingTable::rows)
        for (int i = 0; i < SettingTable::optionCount(setting); ++i) {
            // An option added to the setting table without an entry in optionCases fails here and
            // is named by its number.
            const Settings::Option id = setting.options[i].id;
            EXPECT_TRUE(std::any_of(optionCases.begin(), optionCases.end(),
                                    [id](const OptionCase& c) { return c.option == id; }))
                << "no expected look for option " << static_cast<int>(id);
        }
    for (const OptionCase& c : optionCases) {
        for (const Style& s : styles) {
            // Plain sets no background of its own and would inherit the 7 left by the highlighted
            // style before it. The expected 0x0A and 0x02 hold for background 0.
            Console::reset();
            fillWithMarks();
            SettingsScreen::paintOption(c.option, s.style);

            // Starting from the marks means that a cell counts as unpainted unless an overlay
            // below claims it.
            Picture expected = pictureOf('#', cleared);
            if (s.style == SettingsScreen::OptionStyle::plain) {
                for (const Piece& p : c.plain)
                    settings_test::overlay(expected,
                                           {{c.row, c.column + p.offset, p.text,
                                             static_cast<std::uint8_t>(p.hotKey ? 0x0A : 0x02)}});
                // The second line has no hot letter, so in the plain style it is foreground 2 from
                // end to end.
                if (c.secondLine)
                    settings_test::overlay(expected, {{17, c.column, c.secondLine, 0x02}});
            } else {
                settings_test::overlay(expected, {{c.row, c.column, c.text, s.attribute}});
                if (c.secondLine)
                    settings_test::overlay(expected, {{17, c.column, c.secondLine, s.attribute}});
            }
            EXPECT_EQ(differences(expected, screenNow()), "")
                << "option=" << c.name << " style=" << s.name;
            // The colours left in force are part of the result, because the next option painted
            // plain keeps the background it finds.
            EXPECT_EQ(Console::state.foreground, s.foregroundAfter)
                << "option=" << c.name << " style=" << s.name;
            EXPECT_EQ(Console::state.background, s.backgroundAfter)
                << "option=" << c.name << " style=" << s.name;
        }
    }
}

TEST_F(SettingsScreenTest, PlainSuspendBlanksColumn45AndKeepsTheBackgroundInForce) {
    Console::clear();
    // "Suspend" covers columns 38 to 44, so the mark sits in the cell just past it and tells
    // whether a style writes there.
    Console::moveTo(21, 45);
    Console::write("#");
    Console::setColor(0, 7);  // as a chosen option before it leaves the colour
    SettingsScreen::paintOption(Settings::Option::suspend, SettingsScreen::OptionStyle::plain);
    EXPECT_EQ(Console::rowText(21, 38, 45), "Suspend ");
    // Plain changes the foreground alone: 10 for the hot letter and 2 for the rest, here both on
    // the background 7 set above.
    EXPECT_EQ(Console::cellAt(21, 38).attribute, 0x7A);
    EXPECT_EQ(Console::cellAt(21, 45).attribute, 0x72);
    EXPECT_EQ(Console::state.background, 7);

    // The plain paint has blanked the mark, so it is put back for the chosen style, which writes
    // seven characters and has to leave column 45 alone.
    Console::moveTo(21, 45);
    Console::write("#");
    SettingsScreen::paintOption(Settings::Option::suspend, SettingsScreen::OptionStyle::chosen);
    EXPECT_EQ(Console::rowText(21, 38, 45), "Suspend#");
}

TEST_F(SettingsScreenTest, FirstRepaintWithTheDefaultsShowsTheWholeSettingsScreen) {
    Console::clear();
    SettingsScreen::drawLabels();
    // With Space as the single key, run returns straight from the opening state, so the screen
    // compared below is the one the first repaint left.
    scriptKeys({" "});
    Settings::Record record;
    ASSERT_EQ(runToEnd([&] { SettingsScreen::run(record); }), std::nullopt);

    constexpr std::uint8_t hot = 0x0A, text = 0x02;
    // Options painted plain after a chosen one carry its background 7.
    constexpr std::uint8_t hotOn7 = 0x7A, textOn7 = 0x72;
    constexpr std::uint8_t chosen = 0x70, underCursor = 0xF8;
    // Computation is painted before the first highlight and keeps background 0; Graphics comes
    // after it and gets 7. Gaps between options still show the labels on background 0: Off
    // replaces columns 38 to 40 of row 19, and the 14 blanks from 41 to 54 belong to the label.
    const Picture expected = pictureOf(' ', cleared,
                                       {
                                           {10, 58, "Version 5.0 (R)", text},
                                           {14, 16, "APPLICATION PROGRAM:", hot},
                                           {16, 16, "C", hot},
                                           {16, 17, "omputation", text},
                                           {16, 38, "Normal", underCursor},
                                           {16, 55, "G", hotOn7},
                                           {16, 56, "raphics ", textOn7},
                                           {17, 16, "Intensive  ", text},
                                           {17, 27, std::string(28, ' '), text},
                                           {17, 55, "Intensive", textOn7},
                                           {19, 16, "QVX Image Control:    ", hot},
                                           {19, 38, "Off", chosen},
                                           {19, 41, std::string(14, ' '), text},
                                           {19, 55, "I", hotOn7},
                                           {19, 56, "nvoke", textOn7},
                                           {20, 16, "Resolution:           ", hot},
                                           {20, 38, "Maximum", chosen},
                                           {20, 45, std::string(9, ' '), text},
                                           {20, 54, " ", hot},
                                           {20, 55, "4", hotOn7},
                                           {20, 56, "0 Char Mode", textOn7},
                                           {21, 16, "Command Wardenloop:   ", hot},
                                           {21, 38, "Suspend", chosen},
                                           {21, 45, std::string(9, ' '), text},
                                           {21, 54, " ", hot},
                                           {21, 55, "A", hotOn7},
                                           {21, 56, "ctivate", textOn7},
                                           {22, 16, "Program Type:         ", hot},
                                           {22, 38, "DOS Loaded", chosen},
                                           {22, 48, std::string(7, ' '), text},
                                           {22, 55, "Self-", textOn7},
                                           {22, 60, "B", hotOn7},
                                           {22, 61, "ooting", textOn7},
                                           {24, 26, "<< Tap Space Bar To Accept >>", hot},
                                       });
    EXPECT_EQ(differences(expected, screenNow()), "");
    // These are the colours that the underCursor style leaves. An option painted plain would leave
    // foreground 2, so the repaint must not end on the colours of Self-Booting, although it stands
    // last on the screen.
    EXPECT_EQ(Console::state.foreground, 24);
    EXPECT_EQ(Console::state.background, 7);
}

}  // namespace
