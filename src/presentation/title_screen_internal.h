// The title screen's pieces, for tests: the emblem's letters as bars and
// shadows, and the drawing of one bar or one letter.
#pragma once

#include <span>

#include "presentation/title_screen.h"

namespace TitleScreen {

struct BarSpec {
    int mode = 0;  // 0 horizontal, 1 vertical, other values draw nothing
    int topRow = 1;
    int bottomRow = 1;
    int baseColumn = 1;
    int firstOffset = 0;
    int lastOffset = 0;
};

// The shadow of a vertical stroke: full blocks in colour 2 in the column
// `offset` to the right of the letter's base column, from topRow to
// bottomRow, and, when `closed`, an upper half block one row below them.
struct StrokeShadow {
    int offset = 0;
    int topRow = 1;
    int bottomRow = 1;
    bool closed = false;
};

// One block letter of the emblem: its bars (horizontal and vertical, each
// with the letter's base column) and the shadows of its vertical strokes.
struct EmblemLetter {
    char letter;
    int baseColumn;  // where the shadows' offsets count from
    int firstStep;   // the step numbers of the letter start here
    std::span<const BarSpec> bars;
    std::span<const StrokeShadow> shadows;
};

// K A V E N T I R, left to right.
extern const std::span<const EmblemLetter> emblemLetters;

void drawBar(const BarSpec& bar);
// One letter: its horizontal bars, then its vertical bars, then its shadows.
void drawLetter(const EmblemLetter& letter);

}  // namespace TitleScreen
