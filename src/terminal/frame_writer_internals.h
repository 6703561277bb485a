// The pieces a frame is chosen from: what each cell should show, the
// shortest cursor moves and attribute changes, and the ways of drawing a
// run of cells. The frame writer, the benchmark's optimum (which searches
// the same pieces for the fewest bytes) and the tests use them; the
// program uses frame_writer.h.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/frame_writer.h"
#include "terminal/palette.h"

namespace FrameWriter {

// The line shown instead of the screen on a terminal that is too small: the
// longest of its forms that fits in `columns`.
std::string tooSmallText(bool utf8, int columns = minimumColumns);

// The terminal look of what a model cell shows (the monochrome adapter's
// rules).
Shown shownFor(const Console::Cell& cell);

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

// The shortest SGR sequence from the look in force (unknown when `known`
// is false) to `to`: a reset with the attributes and colours wanted, or
// only those that change.
std::string lookChange(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette);

// To (row, column) from `from` with `look` in force: the shortest move, or
// the cells before it on its row written again where the terminal already
// shows them so and that is shorter.
std::string approach(const Console::State& model, const Screen& screen, Cursor from, int row, int column,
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
// position and look they may leave. Each cell is written in its own look
// (a blank plain); blanks may instead be erased (ECH, or EL where the rest
// of the row is blank and the terminal 80 columns wide) and then stepped
// over, where erased cells show as the frame wants them.
std::vector<Stroke> runStrokes(const Console::State& model, const Screen& screen, int row, int first,
                               int last, bool lookKnown, std::uint8_t look);

}  // namespace FrameWriter
