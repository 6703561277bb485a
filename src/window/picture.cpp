#include "window/picture.h"

#include <algorithm>
#include <cmath>

#include "console/appearance.h"
#include "window/font.h"

namespace WindowPicture {

namespace {

constexpr std::uint32_t pixelOf(const Monitor::Rgb& c) {
    return 0xFF000000u | static_cast<std::uint32_t>(c.red) << 16 |
           static_cast<std::uint32_t>(c.green) << 8 | c.blue;
}

// The monitor's face is 4:3; whole multiples may differ from it by this much.
constexpr double faceAspect = 4.0 / 3.0;
constexpr double wholeMultipleTolerance = 0.05;
// ... and must cover at least this share of the largest 4:3 area.
constexpr double wholeMultipleCover = 0.8;

// The adapter's ninth column: for the line and block drawing codes C0h-DFh
// the character generator repeats the eighth column, so that frames and
// blocks join; for every other code it is blank.
bool ninthColumnRepeats(std::uint8_t code) { return code >= 0xC0 && code <= 0xDF; }

// The underline is the cell's bottom scan line, all nine columns of it.
constexpr int underlineRow = cellHeight - 1;

// Each pixel of the cell is written once, row by row: the picture of a
// whole screen is made while the window's start waits for it.
void drawCell(const Console::Cell& cell, bool blinkOn, const Colours& colours, Pixels& pixels,
              int row, int column) {
    std::uint32_t* const origin = &pixels[static_cast<std::size_t>((row - 1) * cellHeight * width +
                                                                   (column - 1) * cellWidth)];
    if (!cell.written) {
        for (int y = 0; y < cellHeight; ++y)
            std::fill_n(origin + y * width, cellWidth, colours.dark);
        return;
    }
    const Appearance::Shown shown = Appearance::shownFor(cell);
    const std::uint32_t lit =
        shown.look.intensity == Appearance::Intensity::high ? colours.bright : colours.normal;
    const bool reverse = shown.look.reverse;
    // Reverse video: a lit cell with a dark glyph.
    const std::uint32_t ground = reverse ? lit : colours.dark;
    const std::uint32_t ink = reverse ? colours.dark : lit;
    const std::uint32_t pen[2] = {ground, ink};
    // A blinking cell in its dark phase shows its background alone.
    const bool glyphShows = !(shown.look.blink && !blinkOn);
    const std::uint8_t* glyph = WindowFont::glyphs[shown.code];
    const bool repeats = ninthColumnRepeats(shown.code);
    for (int y = 0; y < cellHeight; ++y) {
        unsigned bits = glyphShows ? glyph[y] : 0;
        bits = bits << 1 | (repeats ? bits & 1 : 0);
        if (glyphShows && y == underlineRow && shown.look.underline) bits = 0x1FF;
        std::uint32_t* line = origin + y * width;
        for (int x = 0; x < cellWidth; ++x) line[x] = pen[bits >> (cellWidth - 1 - x) & 1u];
    }
}

}  // namespace

Colours coloursOf(Monitor::Phosphor phosphor) {
    const Monitor::Tones tones =
        Monitor::tonesOf(phosphor == Monitor::Phosphor::none ? Monitor::Phosphor::green : phosphor);
    return {pixelOf(Monitor::black), pixelOf(tones.normal), pixelOf(tones.high)};
}

void render(const Cells& cells, bool blinkOn, const Colours& colours, Pixels& pixels) {
    pixels.resize(static_cast<std::size_t>(width) * height);
    for (int r = 1; r <= Console::rowCount; ++r)
        for (int c = 1; c <= Console::columnCount; ++c)
            drawCell(cells[r - 1][c - 1], blinkOn, colours, pixels, r, c);
}

void update(const Cells& cells, const Cells& before, bool blinkOn, const Colours& colours,
            Pixels& pixels) {
    for (int r = 1; r <= Console::rowCount; ++r)
        for (int c = 1; c <= Console::columnCount; ++c)
            if (!(cells[r - 1][c - 1] == before[r - 1][c - 1]))
                drawCell(cells[r - 1][c - 1], blinkOn, colours, pixels, r, c);
}

bool blinkShows(const Cells& cells) {
    for (const auto& row : cells)
        for (const Console::Cell& cell : row) {
            if (!cell.written) continue;
            const Appearance::Shown shown = Appearance::shownFor(cell);
            if (!shown.look.blink) continue;
            // A glyph without pixels shows nothing of its own unless it is
            // underlined.
            if (shown.look.underline) return true;
            for (const std::uint8_t bits : WindowFont::glyphs[shown.code])
                if (bits) return true;
        }
    return false;
}

void writeLines(Console::Cell (&cells)[Console::rowCount][Console::columnCount], int row,
                int column, const std::vector<std::string>& lines) {
    const auto scrollIfBelow = [&] {
        if (row <= Console::rowCount) return;
        std::copy(&cells[1][0], &cells[0][0] + Console::rowCount * Console::columnCount,
                  &cells[0][0]);
        std::fill_n(&cells[Console::rowCount - 1][0], Console::columnCount,
                    Console::Cell{' ', 0x07, true});
        row = Console::rowCount;
    };
    for (const std::string& line : lines) {
        for (const char c : line) {
            if (column > Console::columnCount) {
                column = 1;
                ++row;
            }
            scrollIfBelow();
            cells[row - 1][column - 1] = Console::Cell{static_cast<std::uint8_t>(c), 0x07, true};
            ++column;
        }
        column = 1;
        ++row;
        scrollIfBelow();
    }
}

Rect placement(int windowWidth, int windowHeight) {
    // The largest 4:3 face.
    int faceWidth = std::min(windowWidth, static_cast<int>(std::lround(windowHeight * faceAspect)));
    int faceHeight = static_cast<int>(std::lround(faceWidth / faceAspect));
    if (faceHeight > windowHeight) faceHeight = windowHeight;
    // The largest whole multiples that fit and keep close to the face's shape.
    Rect best;
    for (int across = windowWidth / width; across >= 1 && best.w == 0; --across)
        for (int down = windowHeight / height; down >= 1; --down) {
            const double aspect = static_cast<double>(across * width) / (down * height);
            if (std::abs(aspect / faceAspect - 1) <= wholeMultipleTolerance) {
                best = {0, 0, across * width, down * height};
                break;
            }
        }
    Rect chosen{0, 0, faceWidth, faceHeight};
    if (best.w > 0 && static_cast<double>(best.w) * best.h >=
                          wholeMultipleCover * static_cast<double>(faceWidth) * faceHeight)
        chosen = best;
    chosen.x = (windowWidth - chosen.w) / 2;
    chosen.y = (windowHeight - chosen.h) / 2;
    return chosen;
}

Rect firstWindowSize(int usableWidth, int usableHeight) {
    if (usableWidth >= 2 * width && usableHeight >= 3 * height)
        return {0, 0, 2 * width, 3 * height};
    Rect face = placement(usableWidth, usableHeight);
    return {0, 0, face.w, face.h};
}

}  // namespace WindowPicture
