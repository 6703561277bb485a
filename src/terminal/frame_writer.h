// Frames for a terminal: the bytes that bring what a terminal shows up to
// date with the console model. Pure: it compares the model (what should be
// shown) with its record of what the terminal shows and returns the
// difference as terminal output; the caller writes it in one go.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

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
    Palette::Choice palette;
    Shown cells[Console::rowCount][Console::columnCount];
    Cursor cursor;
    bool lookKnown = false;
    std::uint8_t look = plain;
    bool cursorShown = false;
    int beepsSounded = 0;
    // The request for a larger terminal is on screen instead of the model.
    bool tooSmallShown = false;
};

// True when the terminal is smaller than the screen the program needs.
bool tooSmall(const Screen& screen);

// The line shown instead of the screen on a terminal that is too small: the
// longest of its forms that fits in `columns`.
std::string tooSmallText(bool utf8, int columns = minimumColumns);

// The look of an attribute byte in the monochrome rules.
std::uint8_t lookOf(std::uint8_t attribute);

// What the terminal should show for a model cell: a cell with nothing
// visible is a blank, and a blank that is neither underlined nor reversed
// is a plain blank whatever its attribute says.
Shown shownFor(const Console::Cell& cell);

// A plain blank can be written in this look: bold and blink show nothing
// on a blank.
bool blankShowsPlainIn(std::uint8_t look);

// The look a reset (SGR 0) leaves.
std::uint8_t resetLook(const Palette::Choice& palette);

// A frame may end in this look: the cells some terminals fill on a resize
// with the look in force then show as the terminal's own blanks. Without
// a palette, a look in which a blank shows plain; with one, only the
// terminal's own colours.
bool mayEndFrameIn(const Palette::Choice& palette, std::uint8_t look);

// The shortest standard sequence that takes the cursor from `from` to
// (row, column) on a terminal of `terminalRows` rows with auto-wrap off:
// CUP, CHA, VPA, CUU/CUD/CUF/CUB, CR, LF (never on the last row, where it
// would scroll) and BS, alone or a vertical and a horizontal one together.
// A line feed is used only where the cursor ends in column 1 anyway, so
// that output processing (LF to CR LF) does not matter, unless
// `bareLineFeeds` says that it is off.
std::string cursorMove(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds = false);
// Its length, found without writing it.
int cursorMoveSize(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds = false);

// The shortest SGR sequence from the look in force (unknown when `known`
// is false) to `to`: a reset with the attributes and colours wanted, or
// only those that change.
std::string lookChange(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette);
// Its length, found without copying it.
long lookChangeSize(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette);

// To (row, column) from `from` with `look` in force: the shortest move, or
// the cells before it on its row written again where the terminal already
// shows them so and that is shorter.
std::string approach(const Console::State& model, const Screen& screen, Cursor from, int row, int column,
                     bool lookKnown, std::uint8_t look, bool bareLineFeeds = false);
// Its length, found without writing it.
long approachSize(const Console::State& model, const Screen& screen, Cursor from, int row, int column,
                  bool lookKnown, std::uint8_t look, bool bareLineFeeds = false);

// A run of cells on one row that the terminal does not yet show as the
// model has them.
struct Run {
    int row, first, last;
};

// A cell the model has written that the terminal does not show as it has it.
bool needsDrawing(const Console::State& model, const Screen& screen, int row, int column);

// The runs to draw, row by row from the top.
std::vector<Run> changedRuns(const Console::State& model, const Screen& screen);

// One way of drawing a run of cells: its bytes and the cursor and look it
// leaves.
struct Stroke {
    std::string bytes;
    Cursor cursor;
    std::uint8_t look = plain;
};

// The cells `first`..`last` of `row` all differ from what `screen` shows:
// the cheapest ways to draw them from the cursor standing on `first` with
// `look` in force (unknown when `lookKnown` is false), one for each cursor
// position and look they may leave. Each cell is written in a look that
// shows it; blanks may instead be erased (ECH, or EL where the rest of the
// row is blank and the terminal 80 columns wide) and then stepped over.
std::vector<Stroke> runStrokes(const Console::State& model, const Screen& screen, int row, int first,
                               int last, bool lookKnown, std::uint8_t look);
// The cheapest of them (the first of equals).
Stroke cheapestStroke(const Console::State& model, const Screen& screen, int row, int first, int last,
                      bool lookKnown, std::uint8_t look);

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
