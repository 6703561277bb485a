#include "presentation/title_screen.h"

#include <array>
#include <string>

#include "console/console.h"
#include "ground/step.h"
#include "presentation/title_screen_internal.h"

namespace {

using TitleScreen::BarSpec;
using TitleScreen::EmblemLetter;
using TitleScreen::StrokeShadow;

// Code page 437 glyphs of the frame and the emblem.
constexpr char doubleVertical = '\xBA';     // 186
constexpr char doubleTopRight = '\xBB';     // 187
constexpr char doubleBottomRight = '\xBC';  // 188
constexpr char doubleBottomLeft = '\xC8';   // 200
constexpr char doubleTopLeft = '\xC9';      // 201
constexpr char doubleHorizontal = '\xCD';   // 205
constexpr char fullBlock = '\xDB';          // 219
constexpr char lowerHalfBlock = '\xDC';     // 220
constexpr char upperHalfBlock = '\xDF';     // 223

constexpr int faceColor = 10;
constexpr int shadowColor = 2;

constexpr int frameTopRow = 13;
constexpr int frameBottomRow = 23;
constexpr int frameLeftColumn = 12;
constexpr int frameRightColumn = 68;

void put(char glyph) { Console::write(std::string(1, glyph)); }

// The letter shapes. Horizontal strokes are rows of lower half blocks whose
// shadow falls one row lower and one column to the right; vertical strokes
// are full blocks; diagonals are stairs of short vertical strokes. A
// stroke's shadow stands in the column right of it, only where the letter
// leaves the cell free, and is closed by an upper half block below its
// last row unless the face fills that cell.

// K, the large initial: a serif stem with its arms, columns 1-17.
constexpr BarSpec barsK[] = {
    {0, 1, 1, 1, 0, 5},                        // top serif of the stem
    {0, 8, 8, 1, 0, 5},                        // foot serif of the stem
    {0, 1, 1, 1, 10, 15},                      // top serif of the upper arm
    {0, 8, 8, 1, 8, 13},                       // foot serif of the lower leg
    {1, 2, 8, 1, 2, 2},                        // the stem, two columns wide
    {1, 2, 8, 1, 3, 3},   {1, 5, 5, 1, 4, 4},  // the upper arm, rising to the right
    {1, 4, 5, 1, 5, 5},   {1, 4, 4, 1, 6, 6}, {1, 3, 4, 1, 7, 7},
    {1, 3, 3, 1, 8, 8},   {1, 2, 3, 1, 9, 9}, {1, 2, 2, 1, 10, 10},
    {1, 2, 2, 1, 11, 11}, {1, 6, 6, 1, 5, 5},  // the lower leg, falling to the right
    {1, 6, 7, 1, 6, 6},   {1, 7, 7, 1, 7, 7}, {1, 7, 8, 1, 8, 8},
    {1, 8, 8, 1, 9, 9},
};
constexpr StrokeShadow shadowsK[] = {
    {4, 2, 4, false},
    {4, 6, 7, false},
    {12, 2, 2, true},
    {9, 7, 7, false},
};

// A: a round-shouldered arch with its cross bar, columns 16-23.
constexpr BarSpec barsA[] = {
    {0, 3, 3, 16, 1, 5},
    {0, 5, 5, 16, 1, 5},
    {1, 4, 8, 16, 0, 0},
    {1, 4, 8, 16, 6, 6},
};
constexpr StrokeShadow shadowsA[] = {
    {7, 4, 8, true},
    {1, 4, 4, false},
    {1, 6, 8, true},
};

// V: two stairs meeting in a two-column point, columns 27-35.
constexpr BarSpec barsV[] = {
    {0, 3, 3, 27, 0, 0}, {0, 3, 3, 27, 7, 7}, {1, 4, 4, 27, 0, 0}, {1, 5, 5, 27, 1, 1},
    {1, 6, 6, 27, 2, 2}, {1, 7, 8, 27, 3, 3}, {1, 7, 8, 27, 4, 4}, {1, 6, 6, 27, 5, 5},
    {1, 5, 5, 27, 6, 6}, {1, 4, 4, 27, 7, 7},
};
constexpr StrokeShadow shadowsV[] = {
    {8, 4, 4, true},  {7, 5, 5, true},  {6, 6, 6, true},  {5, 7, 8, true},
    {1, 4, 4, false}, {2, 5, 5, false}, {3, 6, 6, false},
};

// E, columns 37-44.
constexpr BarSpec barsE[] = {
    {0, 3, 3, 36, 1, 7},
    {0, 5, 5, 36, 1, 6},
    {0, 8, 8, 36, 1, 7},
    {1, 4, 8, 36, 1, 1},
};
constexpr StrokeShadow shadowsE[] = {
    {2, 4, 4, false},
    {2, 6, 7, false},
};

// N: two stems and a falling stair, columns 47-53.
constexpr BarSpec barsN[] = {
    {0, 3, 3, 46, 1, 1}, {0, 3, 3, 46, 6, 6}, {1, 4, 8, 46, 1, 1}, {1, 4, 8, 46, 6, 6},
    {1, 4, 4, 46, 2, 2}, {1, 5, 5, 46, 3, 3}, {1, 6, 6, 46, 4, 4}, {1, 7, 7, 46, 5, 5},
};
constexpr StrokeShadow shadowsN[] = {
    {7, 4, 8, true}, {2, 5, 8, true}, {3, 4, 4, false}, {4, 5, 5, false}, {5, 6, 6, false},
};

// T, columns 56-62.
constexpr BarSpec barsT[] = {
    {0, 3, 3, 55, 1, 5},
    {1, 4, 8, 55, 3, 3},
};
constexpr StrokeShadow shadowsT[] = {
    {4, 4, 8, true},
};

// I with its serifs, columns 65-71.
constexpr BarSpec barsI[] = {
    {0, 3, 3, 64, 1, 5},
    {0, 8, 8, 64, 1, 5},
    {1, 4, 8, 64, 3, 3},
};
constexpr StrokeShadow shadowsI[] = {
    {4, 4, 7, false},
};

// R: a round bowl and a stair for the leg, columns 74-80; its shadows end
// in column 80.
constexpr BarSpec barsR[] = {
    {0, 3, 3, 74, 0, 4}, {0, 5, 5, 74, 1, 4}, {1, 4, 8, 74, 0, 0}, {1, 4, 5, 74, 5, 5},
    {1, 6, 6, 74, 3, 3}, {1, 7, 7, 74, 4, 4}, {1, 8, 8, 74, 5, 5},
};
constexpr StrokeShadow shadowsR[] = {
    {6, 4, 5, true},  {1, 4, 4, false}, {1, 6, 8, true},
    {4, 6, 6, false}, {5, 7, 7, false}, {6, 8, 8, true},
};

constexpr std::array<EmblemLetter, 8> letters = {{
    {'K', 1, 7000, barsK, shadowsK},
    {'A', 16, 8000, barsA, shadowsA},
    {'V', 27, 9000, barsV, shadowsV},
    {'E', 36, 10000, barsE, shadowsE},
    {'N', 46, 11000, barsN, shadowsN},
    {'T', 55, 12000, barsT, shadowsT},
    {'I', 64, 13000, barsI, shadowsI},
    {'R', 74, 14000, barsR, shadowsR},
}};

}  // namespace

namespace TitleScreen {

const std::span<const EmblemLetter> emblemLetters = letters;

void drawFrame() {
    Step::current = 1000;
    Console::setColor(faceColor);
    Step::current = 1010;
    Console::moveTo(frameTopRow, frameLeftColumn);
    Step::current = 1020;
    put(doubleTopLeft);
    Step::current = 1030;
    for (int c = frameLeftColumn + 1; c < frameRightColumn; ++c) put(doubleHorizontal);
    Step::current = 1040;
    put(doubleTopRight);
    Step::current = 1100;
    Console::moveTo(frameBottomRow, frameLeftColumn);
    Step::current = 1110;
    put(doubleBottomLeft);
    Step::current = 1120;
    for (int c = frameLeftColumn + 1; c < frameRightColumn; ++c) put(doubleHorizontal);
    Step::current = 1130;
    Console::writeLine(std::string(1, doubleBottomRight));
    Step::current = 1200;
    for (int r = frameTopRow + 1; r < frameBottomRow; ++r) {
        Console::moveTo(r, frameLeftColumn);
        Console::writeLine(std::string(1, doubleVertical));
    }
    Step::current = 1300;
    for (int r = frameTopRow + 1; r < frameBottomRow; ++r) {
        Console::moveTo(r, frameRightColumn);
        Console::writeLine(std::string(1, doubleVertical));
    }
    Step::current = 1999;
}

// The loops test before their first pass, so a bar whose last offset (or
// last row) lies before its first still sets its colours and moves the
// cursor, but writes nothing.
void drawBar(const BarSpec& bar) {
    Step::current = 3000;
    if (bar.mode == 0) {
        Step::current = 3010;
        Console::setColor(faceColor);
        Step::current = 3020;
        Console::moveTo(bar.topRow, bar.baseColumn + bar.firstOffset);
        Step::current = 3030;
        for (int offset = bar.firstOffset; offset <= bar.lastOffset; ++offset) put(lowerHalfBlock);
        Step::current = 3040;
        Console::setColor(shadowColor);
        Step::current = 3050;
        Console::moveTo(bar.topRow + 1, bar.baseColumn + bar.firstOffset + 1);
        Step::current = 3060;
        for (int offset = bar.firstOffset; offset <= bar.lastOffset; ++offset) put(upperHalfBlock);
    } else if (bar.mode == 1) {
        Step::current = 3110;
        Console::setColor(faceColor);
        Step::current = 3120;
        for (int row = bar.topRow; row <= bar.bottomRow; ++row) {
            Console::moveTo(row, bar.baseColumn + bar.firstOffset);
            put(fullBlock);
        }
    }
    Step::current = 3199;
}

void drawLetter(const EmblemLetter& letter) {
    Step::current = letter.firstStep;
    for (const BarSpec& bar : letter.bars) {
        if (bar.mode != 0) continue;
        Step::current = letter.firstStep + 100;
        drawBar(bar);
    }
    for (const BarSpec& bar : letter.bars) {
        if (bar.mode != 1) continue;
        Step::current = letter.firstStep + 500;
        drawBar(bar);
    }
    Step::current = letter.firstStep + 800;
    Console::setColor(shadowColor);
    for (const StrokeShadow& shadow : letter.shadows) {
        Step::current = letter.firstStep + 810;
        const int column = letter.baseColumn + shadow.offset;
        for (int row = shadow.topRow; row <= shadow.bottomRow; ++row) {
            Console::moveTo(row, column);
            put(fullBlock);
        }
        Step::current = letter.firstStep + 820;
        if (shadow.closed) {
            Console::moveTo(shadow.bottomRow + 1, column);
            put(upperHalfBlock);
        }
    }
    Step::current = letter.firstStep + 999;
}

void drawEmblem() {
    Step::current = 3900;
    for (const EmblemLetter& letter : emblemLetters) drawLetter(letter);
    Step::current = 3999;
}

}  // namespace TitleScreen
