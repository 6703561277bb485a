// The pieces of a frame that the tests look at on their own: what each cell
// should show, the shortest cursor moves and attribute changes, and the
// request for a larger terminal. The program uses frame_writer.h.
#pragma once

#include <cstdint>
#include <string>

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

// The shortest standard sequence that takes the cursor from `from` to
// (row, column) on a terminal of `terminalRows` rows with auto-wrap off:
// CUP, CHA, VPA, CUU/CUD/CUF/CUB, CR, LF (never on the last row, where it
// would scroll), reverse index (ESC M, up one row) and BS, alone or a
// vertical and a horizontal one together. A line feed is used only where
// the cursor ends in column 1 anyway, so that output processing (LF to CR
// LF) does not matter, unless `bareLineFeeds` says that it is off.
std::string cursorMove(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds = false);

// The shortest SGR sequence from the look in force (unknown when `known`
// is false) to `to`: a reset with the attributes and colours wanted, or
// only those that change.
std::string lookChange(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette);

}  // namespace FrameWriter
