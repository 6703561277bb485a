// The window's picture: the renderer's pixels, shown through the window's
// own output on SDL's software renderer (the offscreen video driver) and
// read back from the window, cell by cell for the attributes, and whole for
// the scaling with its bars.
#ifndef MELQUARD_WINDOW
#include <gtest/gtest.h>
// Checks the path from screen cells to window pixels: render turns cells, blink phase and phosphor
// colours into a picture, update keeps one current, and placement says where it goes in a window.
// Tests on the Offscreen fixture send the picture through an SDL window and read it back, sharing
// one loaded library; the others look at the picture, the font or plain numbers and open no
// window. Expected cells are spelled out as text from the font's own bits, so a failure prints as
// a small drawing. Without MELQUARD_WINDOW just one skipped test is built.
TEST(WindowPicture, IsBuilt) {
    GTEST_SKIP() << "the window is not built (libsdl2-dev, console-setup-linux)";
}
#else
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdlib>
#include <iterator>
#include <string>
#include <vector>

#include "console/console.h"
#include "window/font.h"
#include "window/output.h"
#include "window/picture.h"
#include "window/sdl_library.h"

namespace {

using WindowPicture::Rect;

// The offscreen driver: a window without a display, read back as pixels.
class Offscreen : public ::testing::Test {
protected:
    static const Sdl::Library* sdl;
    // The driver name must be in the environment before SDL_Init, which chooses the video driver
    // from it. The library object is static because sdl keeps pointing at it after this function
    // returns.
    static void SetUpTestSuite() {
        ::setenv("SDL_VIDEODRIVER", "offscreen", 1);
        std::string why;
        static Sdl::Library library;
        ASSERT_TRUE(Sdl::load(library, why)) << why;
        sdl = &library;
        ASSERT_EQ(sdl->SDL_Init(SDL_INIT_VIDEO), 0) << sdl->SDL_GetError();
    }
    static void TearDownTestSuite() {
        if (sdl) sdl->SDL_Quit();
    }

    // What a window of w x h shows of `pixels`, row by row.
    std::vector<std::uint32_t> shown(const WindowPicture::Pixels& pixels, int w, int h) {
        // Each call opens an output of its own, so sizes and pictures do not mix. The pixels have
        // to be read before destroy, as out.renderer belongs to the output being destroyed.
        WindowOutput::Output out;
        std::string why;
        EXPECT_TRUE(WindowOutput::create(out, sdl, "test", w, h, SDL_WINDOW_HIDDEN, why)) << why;
        WindowOutput::show(out, pixels);
        std::vector<std::uint32_t> back(static_cast<std::size_t>(w) * h);
        EXPECT_EQ(sdl->SDL_RenderReadPixels(out.renderer, nullptr, SDL_PIXELFORMAT_ARGB8888,
                                            back.data(), w * 4),
                  0)
            << sdl->SDL_GetError();
        WindowOutput::destroy(out);
        return back;
    }
};
const Sdl::Library* Offscreen::sdl = nullptr;

const WindowPicture::Colours green = WindowPicture::coloursOf(Monitor::Phosphor::green);

// One cell at row 5, column 7 on an empty screen.
struct OneCell {
    Console::Cell cells[Console::rowCount][Console::columnCount];
    explicit OneCell(std::uint8_t code, std::uint8_t attribute) {
        for (auto& row : cells)
            for (auto& c : row) c = Console::Cell{' ', 0x07, true};
        // The array counts from 0, so row 5, column 7 is [4][6]. cellText looks for the same place
        // with its own 4 and 6, and the two have to change together.
        cells[4][6] = Console::Cell{code, attribute, true};
    }
};

// The cell's 9 x 14 pixels as text: '.' dark, 'n' normal, 'b' bright.
std::vector<std::string> cellText(const std::vector<std::uint32_t>& window, int windowWidth,
                                  int across, int down, const WindowPicture::Colours& colours) {
    std::vector<std::string> lines;
    for (int y = 0; y < WindowPicture::cellHeight; ++y) {
        std::string line;
        for (int x = 0; x < WindowPicture::cellWidth; ++x) {
            // The picture pixel is scaled up to the first window pixel of its block. For x = 0, y
            // = 0 at 2 x 3 that is px = 54, py = 56, so window column 108 in row 168.
            const int px = 6 * WindowPicture::cellWidth + x, py = 4 * WindowPicture::cellHeight + y;
            const std::uint32_t p =
                window[static_cast<std::size_t>(py * down * windowWidth + px * across)] |
                0xFF000000u;
            // A pixel that is none of the three colours becomes '?', which no expected text holds,
            // so a blended colour fails the compare.
            line += p == colours.dark     ? '.'
                    : p == colours.normal ? 'n'
                    : p == colours.bright ? 'b'
                                          : '?';
        }
        lines.push_back(line);
    }
    return lines;
}

// The glyph as the font has it, in `ink` on `ground`, with the ninth column
// as given.
std::vector<std::string> glyphText(std::uint8_t code, char ink, char ground, bool ninthRepeats) {
    std::vector<std::string> lines;
    for (int y = 0; y < WindowFont::height; ++y) {
        std::string line;
        // Bit 7 is the leftmost pixel and bit 0 the eighth. A row of FFh gives nine inked pixels
        // when the ninth repeats the eighth, and eight with one of ground when it does not.
        const unsigned bits = WindowFont::glyphs[code][y];
        for (int x = 0; x < 8; ++x) line += bits & (0x80u >> x) ? ink : ground;
        line += ninthRepeats && (bits & 1) ? ink : ground;
        lines.push_back(line);
    }
    return lines;
}

TEST_F(Offscreen, EachAttributeShowsAsTheMonochromeAdapterShowsIt) {
    // The underline runs through all nine columns of the last of the 14 rows, over whatever the
    // glyph has there, so the row is replaced and not merged.
    const auto withUnderline = [](std::vector<std::string> lines, char ink) {
        lines.back() = std::string(9, ink);
        return lines;
    };
    const auto all = [](char c) { return std::vector<std::string>(14, std::string(9, c)); };
    struct Case {
        const char* name;
        // In the attribute, 80h blinks and 08h raises the intensity; foreground 001 underlines,
        // and 70h reverses. F0h is thus 80h + 70h, whose off phase hides the glyph but leaves the
        // cell lit, while 42h matches none of these and shows as plain text.
        std::uint8_t code, attribute;
        bool blinkOn;
        std::vector<std::string> expected;
    } cases[] = {
        {"glyph bits, normal intensity", 'A', 0x07, true, glyphText('A', 'n', '.', false)},
        {"high intensity", 'A', 0x0F, true, glyphText('A', 'b', '.', false)},
        {"ninth column blank outside C0h-DFh (B3h)", 0xB3, 0x07, true,
         glyphText(0xB3, 'n', '.', false)},
        {"ninth column repeats the eighth for C4h", 0xC4, 0x07, true,
         glyphText(0xC4, 'n', '.', true)},
        {"ninth column repeats the eighth for DBh", 0xDB, 0x07, true, all('n')},
        {"ninth column blank for DCh's neighbour E0h", 0xE0, 0x07, true,
         glyphText(0xE0, 'n', '.', false)},
        {"underline on the bottom scan line", 'A', 0x01, true,
         withUnderline(glyphText('A', 'n', '.', false), 'n')},
        {"underline in high intensity", 'A', 0x09, true,
         withUnderline(glyphText('A', 'b', '.', false), 'b')},
        {"reverse video: a lit cell, a dark glyph", 'A', 0x70, true,
         glyphText('A', '.', 'n', false)},
        {"reverse video in high intensity", 'A', 0x78, true, glyphText('A', '.', 'b', false)},
        {"foreground 000 elsewhere: nothing", 'A', 0x00, true, all('.')},
        {"foreground 000 on background 001: nothing", 'A', 0x10, true, all('.')},
        {"other background bits are not shown", 'A', 0x42, true, glyphText('A', 'n', '.', false)},
        {"blinking, on phase", 'A', 0x87, true, glyphText('A', 'n', '.', false)},
        {"blinking, off phase", 'A', 0x87, false, all('.')},
        {"blinking underline, off phase", 'A', 0x89, false, all('.')},
        {"blinking reverse, off phase: the lit cell stays", 'A', 0xF0, false, all('n')},
        {"blinking reverse, on phase", 'A', 0xF0, true, glyphText('A', '.', 'n', false)},
    };
    for (const Case& c : cases) {
        OneCell screen(c.code, c.attribute);
        WindowPicture::Pixels pixels;
        WindowPicture::render(screen.cells, c.blinkOn, green, pixels);
        // 1440 x 1050: each picture pixel a block of 2 x 3.
        const auto window = shown(pixels, 1440, 1050);
        EXPECT_EQ(cellText(window, 1440, 2, 3, green), c.expected) << "case=" << c.name;
    }
}

TEST_F(Offscreen, BothIntensitiesInEachPhosphor) {
    struct Case {
        Monitor::Phosphor phosphor;
        std::uint32_t normal, bright;
    } cases[] = {
        {Monitor::Phosphor::green, 0xFF00AF00, 0xFF5FFF5F},
        {Monitor::Phosphor::amber, 0xFFAF8700, 0xFFFFAF00},
        {Monitor::Phosphor::white, 0xFFA8A8A8, 0xFFFFFFFF},
        {Monitor::Phosphor::none, 0xFF00AF00, 0xFF5FFF5F},  // green when none is chosen
    };
    for (const Case& c : cases) {
        const WindowPicture::Colours colours = WindowPicture::coloursOf(c.phosphor);
        for (const std::uint8_t attribute : {0x07, 0x0F}) {
            OneCell screen(0xDB, attribute);
            WindowPicture::Pixels pixels;
            WindowPicture::render(screen.cells, true, colours, pixels);
            const auto window = shown(pixels, 1440, 1050);
            const std::uint32_t want = attribute == 0x0F ? c.bright : c.normal;
            // Row 4 * 14 * 3 + 1 = 169 and column 6 * 9 * 2 = 108 lie in the top left picture
            // pixel of the test cell. DBh inks the whole cell, so one pixel tells its colour.
            EXPECT_EQ(window[(4 * 14 * 3 + 1) * 1440 + 6 * 9 * 2] | 0xFF000000u, want)
                << "phosphor=" << static_cast<int>(c.phosphor) << " attribute=" << int(attribute);
            EXPECT_EQ(window[0] | 0xFF000000u, 0xFF000000u) << "the dark screen is black";
        }
    }
}

TEST(WindowPicture, CellsNeverWrittenAreDark) {
    Console::Cell cells[Console::rowCount][Console::columnCount];  // written = false
    cells[0][0] = Console::Cell{0xDB, 0x70, false};
    WindowPicture::Pixels pixels;
    WindowPicture::render(cells, true, green, pixels);
    EXPECT_EQ(pixels[0], green.dark);
}

// A picture kept up cell by cell is the picture made whole, whatever a
// cell changes in and in either blink phase.
TEST(WindowPicture, AnUpdatedPictureIsThePictureOfItsCells) {
    // Going to blink, 07h to 87h, differs only in the off phase, where A must vanish; that is why
    // each case runs in both phases.
    struct Case {
        const char* name;
        Console::Cell from, to;
    } cases[] = {
        {"another glyph", {'A', 0x07, true}, {0xDB, 0x07, true}},
        {"a line-drawing glyph (its ninth column)", {'A', 0x07, true}, {0xCD, 0x0F, true}},
        {"to reverse video", {'A', 0x07, true}, {'A', 0x70, true}},
        {"from reverse video", {' ', 0x70, true}, {' ', 0x07, true}},
        {"to underline", {'A', 0x07, true}, {'A', 0x01, true}},
        {"to blink", {'A', 0x07, true}, {'A', 0x87, true}},
        {"to never written", {'A', 0x0F, true}, {'A', 0x0F, false}},
        {"to invisible", {'A', 0x0F, true}, {'A', 0x00, true}},
    };
    for (const Case& c : cases)
        for (const bool blinkOn : {true, false}) {
            OneCell before(' ', 0x07), after(' ', 0x07);
            // The changed cell, one beside it that stays, and a corner.
            for (OneCell* screen : {&before, &after})
                screen->cells[4][7] = Console::Cell{'B', 0x87, true};
            before.cells[4][6] = before.cells[24][79] = c.from;
            after.cells[4][6] = after.cells[24][79] = c.to;
            WindowPicture::Pixels kept, whole;
            // kept has to hold the picture of the old cells when update runs, since update is
            // given both the old and the new ones to work from. whole is drawn afresh from the new
            // cells and is the answer to match.
            WindowPicture::render(before.cells, blinkOn, green, kept);
            WindowPicture::update(after.cells, before.cells, blinkOn, green, kept);
            WindowPicture::render(after.cells, blinkOn, green, whole);
            EXPECT_TRUE(kept == whole) << "case=" << c.name << " blinkOn=" << blinkOn;
        }
}

TEST(WindowPicture, TheFontLacksOnlyAFewGlyphsAndTheScreensUseNoneOfThem) {
    int standIns = 0;
    for (int code = 0; code < 256; ++code) standIns += WindowFont::standIn[code];
    EXPECT_LT(standIns, 16);
    // What the screens write: ASCII, the double frame, the blocks.
    for (const int code : {186, 187, 188, 200, 201, 205, 219, 220, 223})
        EXPECT_FALSE(WindowFont::standIn[code]) << "code " << code;
    for (int code = 32; code < 127; ++code)
        EXPECT_FALSE(WindowFont::standIn[code]) << "code " << code;
    // The title frame is double: its lines are not the single ones.
    const auto same = [](int a, int b) {
        return std::equal(std::begin(WindowFont::glyphs[a]), std::end(WindowFont::glyphs[a]),
                          std::begin(WindowFont::glyphs[b]));
    };
    // The flags say nothing about shape, so the bits themselves are compared: 186 and 179 would
    // match if both codes had been given the same line.
    EXPECT_FALSE(same(186, 179)) << "double vertical";
    EXPECT_FALSE(same(205, 196)) << "double horizontal";
    EXPECT_FALSE(same(201, 218)) << "double corner";
}

TEST(WindowPicture, BlinkTurnsNeedAFrameOnlyWhereABlinkingCellShowsSomething) {
    struct Case {
        const char* name;
        std::uint8_t code, attribute;
        // True when the two blink phases look different. A blank in 81h counts because its
        // underline comes and goes; a reverse blank in F0h does not, as the cell is lit in both.
        bool shows;
    } cases[] = {
        {"a blinking letter", 'A', 0x87, true},
        {"a blinking blank", ' ', 0x87, false},
        {"a blinking underlined blank", ' ', 0x81, true},
        {"a blinking reverse blank (lit in both phases)", ' ', 0xF0, false},
        {"a blinking reverse letter", 'A', 0xF0, true},
        {"an invisible blinking letter", 'A', 0x80, false},
        {"a letter that does not blink", 'A', 0x07, false},
    };
    for (const Case& c : cases) {
        OneCell screen(c.code, c.attribute);
        EXPECT_EQ(WindowPicture::blinkShows(screen.cells), c.shows) << "case=" << c.name;
    }
    // The first phase runs from 0 to 319 and the second starts at 320; by 640 the first has come
    // round again.
    EXPECT_TRUE(WindowPicture::blinkOnAt(0));
    EXPECT_TRUE(WindowPicture::blinkOnAt(319));
    EXPECT_FALSE(WindowPicture::blinkOnAt(320));
    EXPECT_TRUE(WindowPicture::blinkOnAt(640));
}

TEST(WindowPicture, PlacementKeepsTheFaceFillsTheWindowAndPrefersWholeMultiples) {
    struct Case {
        int w, h;
        // At 1920 x 1080 the 4:3 face is 1440 x 1080 and the 2 x 3 picture of 1440 x 1050 covers
        // 97 % of it, so it is taken, with bars of (1920 - 1440) / 2 = 240 and (1080 - 1050) / 2 =
        // 15. At 1920 x 1200 the face is 1600 x 1200 and 2 x 3 would cover 78.75 %, so the face is
        // filled instead.
        Rect expected;
    } cases[] = {
        {1440, 1050, {0, 0, 1440, 1050}},     // the first window: 2 x 3, exact
        {1920, 1080, {240, 15, 1440, 1050}},  // full HD: 2 x 3 with bars
        {1920, 1200, {160, 0, 1600, 1200}},   // 2 x 3 would cover less than 80 %
        {1000, 750, {0, 0, 1000, 750}},       // no whole multiple near 4:3: the face itself
        {1200, 750, {100, 0, 1000, 750}},     // bars left and right
        {1000, 900, {0, 75, 1000, 750}},      // bars above and below
        {2560, 1440, {320, 0, 1920, 1440}},   // 2 x 3 would leave too much black
        {360, 270, {0, 0, 360, 270}},         // the smallest window
    };
    for (const Case& c : cases)
        EXPECT_EQ(WindowPicture::placement(c.w, c.h), c.expected) << c.w << " x " << c.h;
    EXPECT_EQ(WindowPicture::firstWindowSize(1920, 1050), (Rect{0, 0, 1440, 1050}));
    // A height of 740 is too low for 2 x 3, so the face is used: 740 * 4 / 3 = 986.7, rounded to
    // 987.
    EXPECT_EQ(WindowPicture::firstWindowSize(1366, 740), (Rect{0, 0, 987, 740}));
}

TEST_F(Offscreen, AScaledWindowShowsThePictureInItsPlaceWithBlackBars) {
    // A picture lit all over, so that every pixel of its place shows.
    Console::Cell cells[Console::rowCount][Console::columnCount];
    for (auto& row : cells)
        for (auto& c : row) c = Console::Cell{' ', 0x70, true};
    WindowPicture::Pixels pixels;
    WindowPicture::render(cells, true, green, pixels);
    // The three sizes cover the kinds of bars: all round at a whole multiple, left and right, and
    // above and below.
    for (const auto& [w, h] : {std::pair{1920, 1080}, std::pair{1200, 750}, std::pair{1000, 900}}) {
        const Rect place = WindowPicture::placement(w, h);
        const auto window = shown(pixels, w, h);
        int wrong = 0;
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x) {
                const bool inside =
                    x >= place.x && x < place.x + place.w && y >= place.y && y < place.y + place.h;
                const std::uint32_t want = inside ? green.normal : 0xFF000000u;
                wrong += (window[static_cast<std::size_t>(y * w + x)] | 0xFF000000u) != want;
            }
        EXPECT_EQ(wrong, 0) << w << " x " << h;
    }
}

TEST(WindowPicture, LinesAfterTheScreenLandWhereATerminalShowsThem) {
    Console::Cell cells[Console::rowCount][Console::columnCount];
    for (auto& row : cells)
        for (auto& c : row) c = Console::Cell{'x', 0x70, true};
    // Rows and columns count from 1 and last is included. It holds cells by reference, so each
    // call sees what the latest writeLines left.
    const auto text = [&](int row, int first, int last) {
        std::string s;
        for (int c = first; c <= last; ++c) s += static_cast<char>(cells[row - 1][c - 1].code);
        return s;
    };
    // From the cursor, over what stands there, in the plain attribute.
    WindowPicture::writeLines(cells, 2, 4, {"bad program format", "why"});
    // The 18 characters take columns 4 to 21 and the x's after them stay, so the rest of the row
    // is not cleared. The next line starts in column 1.
    EXPECT_EQ(text(2, 1, 24), "xxxbad program formatxxx");
    EXPECT_EQ(cells[1][3].attribute, 0x07);
    EXPECT_EQ(text(3, 1, 4), "whyx");
    // A pending wrap at the bottom: the screen scrolls for it and for the
    // line end after the line, which leaves the bottom row blank.
    WindowPicture::writeLines(cells, 25, 81, {"last"});
    EXPECT_EQ(text(24, 1, 5), "last ");
    EXPECT_EQ(text(25, 1, 3), "   ");
    EXPECT_EQ(text(1, 1, 6), "whyxxx");
}

}  // namespace
#endif
