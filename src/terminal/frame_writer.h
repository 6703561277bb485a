// Frames for a terminal: the bytes that bring what a terminal shows up to
// date with the console model. Pure: it compares the model (what should be
// shown) with its record of what the terminal shows and returns the
// difference as terminal output; the caller writes it in one go.
#pragma once

#include <cstdint>
#include <string>

#include "console/console.h"
#include "terminal/palette.h"

namespace FrameWriter {

// The smallest terminal the screen fits on: row 25 is left out on a
// terminal of 24 rows.
constexpr int minimumRows = 24;
constexpr int minimumColumns = 80;

// How a cell looks on the terminal, as SGR attributes. With a palette,
// every look but `native` has a black background, and high intensity is
// the phosphor's bright colour instead of SGR 1.
enum Look : std::uint8_t {
    plain = 0,
    bold = 1,       // SGR 1
    underline = 2,  // SGR 4
    blink = 4,      // SGR 5
    reverse = 8,    // SGR 7
    // The terminal's own colours, as a reset leaves them: with a palette
    // no cell of the model is shown in it, only the ends of frames.
    native = 16,
};

// What one cell of the terminal shows, when that is known.
struct Shown {
    bool known = false;
    std::uint8_t code = ' ';
    std::uint8_t look = plain;
    bool operator==(const Shown&) const = default;
};

// Where the cursor stands as far as the writer knows: row 0 when nothing
// is known, column 0 when only the row is (after a character in the last
// column, where terminals differ).
struct Cursor {
    int row = 0;
    int column = 0;
    bool operator==(const Cursor&) const = default;
};

// The writer's record of the terminal. Unknown at start: nothing is
// written to a cell until the model writes it.
struct Screen {
    int rows = minimumRows;
    int columns = minimumColumns;
    bool utf8 = true;
    // Output processing is off (raw mode): a line feed only moves down, in
    // the same column.
    bool bareLineFeeds = false;
    Palette::Choice palette;
    // Erased cells take the background in force (terminfo's bce).
    bool backgroundErase = true;
    Shown cells[Console::rowCount][Console::columnCount];
    Cursor cursor;
    bool lookKnown = false;
    std::uint8_t look = plain;
    bool cursorShown = false;
    // The model's rows as the frames left them shown, for the rows whose
    // record is exactly that: such a row, unchanged in the model, has
    // nothing to draw, which is then found without looking at each cell.
    Console::Cell modelShown[Console::rowCount][Console::columnCount];
    bool modelRowShown[Console::rowCount] = {};
    int beepsSounded = 0;
    // The request for a larger terminal is on screen instead of the model.
    bool tooSmallShown = false;
};

// True when the terminal is smaller than the screen the program needs.
bool tooSmall(const Screen& screen);

// The bytes that bring the terminal up to date with `model`; empty when it
// already is. Updates `screen` to what the terminal shows afterwards.
std::string frame(const Console::State& model, Screen& screen);

// Everything the terminal shows becomes unknown, so that the next frame
// draws every cell the model has written (after a resize or a suspend).
void forget(Screen& screen);

// The output modes while the program runs: auto-wrap off, cursor hidden.
std::string acquire(Screen& screen);

// Back to the terminal's own modes: attributes reset, auto-wrap on, cursor
// shown and placed where the model's cursor stands.
std::string release(const Console::State& model, Screen& screen);

}  // namespace FrameWriter
