// The monochrome monitor's own look, chosen through KAVENTIR_MONITOR: the
// settings screen read back through a terminal emulator in colour, where
// high intensity and reverse video must differ by colour alone.
#include <gtest/gtest.h>
#include <vterm.h>

#include <memory>
#include <string>

#include "e2e/expected_screens.h"
#include "e2e/terminal_session.h"

namespace e2e {
namespace {

// A colour as a terminal emulator keeps it.
struct Colour {
    enum Kind { standard, indexed, rgb } kind = standard;
    unsigned value = 0;  // palette index or 0xRRGGBB
    bool operator==(const Colour&) const = default;
};

std::string describe(const Colour& c) {
    if (c.kind == Colour::standard) return "the terminal's own";
    char text[24];
    std::snprintf(text, sizeof text, c.kind == Colour::indexed ? "index %u" : "#%06X", c.value);
    return text;
}

Colour colourOf(const VTermColor& c, bool foreground) {
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {Colour::indexed, c.indexed.idx};
    return {Colour::rgb, (unsigned{c.rgb.red} << 16) | (unsigned{c.rgb.green} << 8) | c.rgb.blue};
}

// What a cell shows: the colour of its character and of the cell, after
// reverse video.
struct Shown {
    Colour glyph, cell;
};

// Everything the terminal received, replayed into an emulator that keeps
// colours.
class ColourScreen {
public:
    explicit ColourScreen(const std::string& bytes)
        : vt_(vterm_new(25, 80), vterm_free) {
        vterm_set_utf8(vt_.get(), 1);
        screen_ = vterm_obtain_screen(vt_.get());
        vterm_screen_reset(screen_, 1);
        vterm_input_write(vt_.get(), bytes.data(), bytes.size());
    }
    Shown at(int row, int column) const {
        VTermScreenCell cell{};
        vterm_screen_get_cell(screen_, VTermPos{row - 1, column - 1}, &cell);
        Shown s{colourOf(cell.fg, true), colourOf(cell.bg, false)};
        if (cell.attrs.reverse) std::swap(s.glyph, s.cell);
        return s;
    }
    // The colours the next character would be written in.
    Shown pen() const {
        VTermState* state = vterm_obtain_state(vt_.get());
        VTermValue fg{}, bg{};
        vterm_state_get_penattr(state, VTERM_ATTR_FOREGROUND, &fg);
        vterm_state_get_penattr(state, VTERM_ATTR_BACKGROUND, &bg);
        return {colourOf(fg.color, true), colourOf(bg.color, false)};
    }

private:
    std::unique_ptr<VTerm, void (*)(VTerm*)> vt_;
    VTermScreen* screen_ = nullptr;
};

struct Monitor {
    const char* name;
    std::vector<std::string> environment;
    Colour normal, bright, black;
};

// Where the screen's colours differ from what the model's looks give in
// the monitor's colours: the first such cell, or empty.
std::string colourDifference(const ColourScreen& shown, const Picture& model, const Monitor& m) {
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const ScreenCell& want = model.at(r, c);
            const Colour phosphor = want.look.bold ? m.bright : m.normal;
            const Shown expected = want.look.reverse ? Shown{m.black, phosphor} : Shown{phosphor, m.black};
            const Shown got = shown.at(r, c);
            // A blank's character colour shows nothing.
            const bool same = got.cell == expected.cell && (want.ch == U' ' || got.glyph == expected.glyph);
            if (!same)
                return "row " + std::to_string(r) + " col " + std::to_string(c) + " ('" + utf8(want.ch) +
                       "', " + e2e::describe(want.look) + "): " + describe(got.glyph) + " on " +
                       describe(got.cell) + " instead of " + describe(expected.glyph) + " on " +
                       describe(expected.cell);
        }
    return {};
}

class MonitorPalette : public ::testing::Test {
protected:
    void SetUp() override {
        if (!ProductDirectory::demoFilesPresent())
            GTEST_SKIP() << "the product's stand-in files are not in demo/ yet";
    }
};

TEST_F(MonitorPalette, FacesShadowsAndOptionsDifferInThePhosphorsColoursOnBlack) {
    const Colour black16{Colour::indexed, 0}, black256{Colour::indexed, 16}, blackRgb{Colour::rgb, 0};
    const Monitor monitors[] = {
        {"green in the basic colours", {"KAVENTIR_MONITOR=green", "TERM=xterm"},
         {Colour::indexed, 2}, {Colour::indexed, 10}, black16},
        {"amber in 256 colours", {"KAVENTIR_MONITOR=Amber", "TERM=xterm-256color"},
         {Colour::indexed, 136}, {Colour::indexed, 214}, black256},
        {"white in RGB", {"KAVENTIR_MONITOR=WHITE", "TERM=xterm-256color", "COLORTERM=truecolor"},
         {Colour::rgb, 0xA8A8A8}, {Colour::rgb, 0xFFFFFF}, blackRgb},
    };
    // On the first screen the cursor stands on the chosen first value:
    // chosen options, the cursor, plain options with their bright hot keys.
    const Picture model = settingsPicture(defaults);
    for (const Monitor& m : monitors) {
        ProductDirectory product;
        LaunchOptions options;
        options.environment = m.environment;
        Session session(product, options);
        ASSERT_TRUE(session.reachSettings()) << "case=" << m.name << ": " << describe(session.outcome());
        std::string difference;
        session.waitFor([&] { return (difference = colourDifference(ColourScreen(session.raw()), model, m)).empty(); });
        EXPECT_EQ(difference, "") << "case=" << m.name << "\n" << session.screen().dump();
        // Between frames the terminal's own colours are in force.
        const Shown pen = ColourScreen(session.raw()).pen();
        EXPECT_TRUE(pen.glyph == Colour{} && pen.cell == Colour{})
            << "case=" << m.name << ": a frame ended in " << describe(pen.glyph) << " on " << describe(pen.cell);
        session.type(keys::escape);
        ASSERT_TRUE(session.waitForExit()) << "case=" << m.name;
        expectTerminalPutBack(session, m.name);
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
    const ColourScreen shown(session.raw());
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c)
            ASSERT_TRUE(shown.at(r, c).glyph == Colour{} && shown.at(r, c).cell == Colour{})
                << "row " << r << " col " << c << " is coloured";
}

}  // namespace
}  // namespace e2e
