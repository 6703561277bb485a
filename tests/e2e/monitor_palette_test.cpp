// The monochrome monitor's own look, chosen through KAVENTIR_MONITOR: the
// settings screen read back through a terminal emulator in colour, where
// high intensity and reverse video must differ by colour alone.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <string_view>
#include <vector>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"

namespace e2e {
namespace {

using harness::Colour;

using harness::describe;

// What a cell shows: the colour of its character and of the cell, after
// reverse video.
struct Shown {
    Colour glyph, cell;
};

Shown shownAt(const Screen& screen, int row, int column) {
    const Look& pen = screen.at(row, column).pen;
    return pen.reverse ? Shown{pen.background, pen.foreground}
                       : Shown{pen.foreground, pen.background};
}

struct Monitor {
    const char* name;
    std::vector<std::string> environment;
    Colour normal, bright, black;
    // The terminal fills erased cells with its own colours (GNU screen).
    bool noBackgroundErase = false;
};

// The first erase (ED, EL, ECH) written while a background colour is in
// force, or empty: where erased cells do not take the background, no cell
// may be left to one.
std::string eraseInColour(std::string_view bytes) {
    bool coloured = false;
    for (std::size_t i = 0; i + 1 < bytes.size(); ++i) {
        if (bytes[i] != '\x1b' || bytes[i + 1] != '[') continue;
        std::size_t end = i + 2;
        while (end < bytes.size() && !(bytes[end] >= 0x40 && bytes[end] <= 0x7E)) ++end;
        if (end == bytes.size()) break;
        const std::string_view parameters = bytes.substr(i + 2, end - i - 2);
        if (bytes[end] == 'm') {
            std::vector<int> numbers;
            for (std::size_t at = 0; at <= parameters.size();) {
                const std::size_t next = std::min(parameters.find(';', at), parameters.size());
                numbers.push_back(
                    next == at ? 0 : std::stoi(std::string(parameters.substr(at, next - at))));
                at = next + 1;
            }
            for (std::size_t k = 0; k < numbers.size(); ++k) {
                const int n = numbers[k];
                if (n == 0 || n == 49) coloured = false;
                else if ((n >= 40 && n <= 47) || (n >= 100 && n <= 107)) coloured = true;
                if ((n == 38 || n == 48) && k + 1 < numbers.size()) {
                    if (n == 48) coloured = true;
                    k += numbers[k + 1] == 5 ? 2 : 4;
                }
            }
        } else if (coloured && std::string_view("JKX").find(bytes[end]) != std::string_view::npos) {
            return "offset " + std::to_string(i) + ": " + std::string(bytes.substr(i, end + 1 - i));
        }
        i = end;
    }
    return {};
}

// Where the screen's colours differ from what the model's looks give in
// the monitor's colours: the first such cell, or empty.
std::string colourDifference(const Screen& shown, const Picture& model, const Monitor& m) {
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const ScreenCell& want = model.at(r, c);
            const Colour phosphor = want.pen.bold ? m.bright : m.normal;
            const Shown expected =
                want.pen.reverse ? Shown{m.black, phosphor} : Shown{phosphor, m.black};
            const Shown got = shownAt(shown, r, c);
            // A blank's character colour shows nothing. A full block is drawn
            // as a blank in its colour (some terminals draw the glyph with
            // gaps): its character's colour fills the cell.
            const bool blockAsBlank = want.glyph == U'\u2588' && shown.at(r, c).glyph == U' ';
            const bool glyphShows = want.glyph == U' ' || got.glyph == expected.glyph;
            const bool same =
                blockAsBlank ? got.cell == expected.glyph : got.cell == expected.cell && glyphShows;
            if (!same)
                return "row " + std::to_string(r) + " col " + std::to_string(c) + " ('" +
                       utf8(want.glyph) + "', " + harness::describe(want.pen) +
                       "): " + describe(got.glyph) + " on " + describe(got.cell) + " instead of " +
                       describe(expected.glyph) + " on " + describe(expected.cell);
        }
    return {};
}

class MonitorPalette : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(ProductDirectory::demoFilesPresent())
            << "demo/ lacks the product's stand-in files";
    }
};

TEST_F(MonitorPalette, FacesShadowsAndOptionsDifferInThePhosphorsColoursOnBlack) {
    using Kind = Colour::Kind;
    const Colour black16{Kind::indexed, 0}, black256{Kind::indexed, 16}, blackRgb{Kind::rgb, 0};
    const Monitor monitors[] = {
        {"green in the basic colours",
         {"KAVENTIR_MONITOR=green", "TERM=xterm"},
         {Kind::indexed, 2},
         {Kind::indexed, 10},
         black16},
        {"amber in 256 colours",
         {"KAVENTIR_MONITOR=Amber", "TERM=xterm-256color"},
         {Kind::indexed, 136},
         {Kind::indexed, 214},
         black256},
        {"white in RGB",
         {"KAVENTIR_MONITOR=WHITE", "TERM=xterm-256color", "COLORTERM=truecolor"},
         {Kind::rgb, 0xA8A8A8},
         {Kind::rgb, 0xFFFFFF},
         blackRgb},
        // GNU screen erases in its own colours and reads RGB as separate
        // attributes, whatever COLORTERM the terminal around it left.
        {"green inside GNU screen",
         {"KAVENTIR_MONITOR=green", "TERM=screen", "COLORTERM=truecolor"},
         {Kind::indexed, 2},
         {Kind::indexed, 10},
         black16,
         true},
        {"amber inside GNU screen in 256 colours",
         {"KAVENTIR_MONITOR=amber", "TERM=screen-256color", "COLORTERM=truecolor"},
         {Kind::indexed, 136},
         {Kind::indexed, 214},
         black256,
         true},
    };
    // On the first screen the cursor stands on the chosen first value:
    // chosen options, the cursor, plain options with their bright hot keys.
    const Picture model = settingsPicture(defaults);
    for (const Monitor& m : monitors) {
        ProductDirectory product;
        LaunchOptions options;
        options.environment = m.environment;
        Session session(product, options);
        ASSERT_TRUE(session.reachSettings())
            << "case=" << m.name << ": " << describe(session.outcome());
        std::string difference;
        session.waitForScreen(
            [&](const Screen& s) { return (difference = colourDifference(s, model, m)).empty(); });
        EXPECT_EQ(difference, "") << "case=" << m.name << "\n" << session.screen().dump();
        // Between frames the terminal's own colours are in force.
        const Look pen = session.pen();
        EXPECT_TRUE(pen.foreground == Colour{} && pen.background == Colour{})
            << "case=" << m.name << ": a frame ended in " << describe(pen.foreground) << " on "
            << describe(pen.background);
        session.type(keys::escape);
        ASSERT_TRUE(session.waitForExit()) << "case=" << m.name;
        expectTerminalPutBack(session, m.name);
        if (m.noBackgroundErase) {
            EXPECT_EQ(eraseInColour(session.raw()), "") << "case=" << m.name;
            EXPECT_EQ(session.raw().find("8;2;"), std::string::npos)
                << "case=" << m.name << ": RGB";
        }
    }
}

// An unknown monitor is ignored: the terminal's own colours stay.
TEST_F(MonitorPalette, AnUnknownMonitorLeavesTheTerminalsColours) {
    ProductDirectory product;
    LaunchOptions options;
    options.environment = {"KAVENTIR_MONITOR=blue", "TERM=xterm-256color", "COLORTERM=truecolor"};
    Session session(product, options);
    ASSERT_TRUE(session.reachSettings()) << describe(session.outcome());
    const Picture want = settingsPicture(defaults);
    ASSERT_TRUE(session.waitForScreen([&](const Screen& s) { return bool(matches(s, want)); }))
        << matches(session.screen(), want).message();
    const Screen shown = session.screen();
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            ASSERT_TRUE(shownAt(shown, r, c).glyph == Colour{} &&
                        shownAt(shown, r, c).cell == Colour{})
                << "row " << r << " col " << c << " is coloured";
}

}  // namespace
}  // namespace e2e
