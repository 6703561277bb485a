// The frame writer's first floor: the operations a frame is made of and
// what each costs. What a model cell shows on the terminal, the glyph that
// shows it, the shortest cursor move and attribute change between two
// states, each as bytes and as their length alone; the search above asks
// for lengths far more often than for bytes.
#pragma once

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

#include "console/console.h"
#include "terminal/frame_writer.h"
#include "terminal/palette.h"

namespace FrameWriter {

// The looks a model cell can be shown in.
constexpr int lookCount = 16;
// A look index for the look in force before a run when it is none of
// those: not known, or the terminal's own colours.
constexpr int otherLook = lookCount;

constexpr Shown blank{true, ' ', plain};

// What a cell of each attribute shows, by the monochrome adapter's rules,
// for a blank (32), a 0 and any other code: every frame asks it of every
// cell, so it is looked up.
struct AttributeShows {
    Shown blank, zero, other;
    bool otherHidden;  // nothing of another code shows
};
extern const std::array<AttributeShows, 256> attributeShows;

// The terminal look of what a model cell shows (the monochrome adapter's
// rules).
inline Shown shownFor(const Console::Cell& cell) {
    const AttributeShows& a = attributeShows[cell.attribute];
    if (cell.code == ' ') return a.blank;
    if (cell.code == 0) return a.zero;
    return a.otherHidden ? a.other : Shown{true, cell.code, a.other.look};
}

// Code page 437's full block.
constexpr std::uint8_t fullBlock = 219;

// What a model cell is drawn as on this terminal: what it shows, but in a
// monitor's colours a full block that does not blink is a blank lit by
// reverse video (st and mlterm draw the glyph from the font, with gaps;
// every terminal fills a blank's background solid), and a reversed block
// an unlit blank. Without a palette the block stays: reverse video there
// is the terminal's own pair of colours, in which more terminals would
// merge the emblem's faces and shadows.
inline Shown shownOn(const Screen& screen, const Console::Cell& cell) {
    const Shown shown = shownFor(cell);
    if (shown.code != fullBlock || screen.palette.phosphor == Palette::Phosphor::none ||
        (shown.look & blink))
        return shown;
    if (shown.look & reverse) return blank;
    return Shown{true, ' ', static_cast<std::uint8_t>((shown.look & bold) | reverse)};
}

// A cell the model has written that the terminal does not show as it has it.
inline bool needsDrawing(const Console::State& model, const Screen& screen, int row, int column) {
    const Console::Cell& cell = model.cells[row - 1][column - 1];
    return cell.written && screen.cells[row - 1][column - 1] != shownOn(screen, cell);
}

// A look that shows `want` when a character is written in it: its own. A
// blank, too, is written only plain: bold and blink would show nothing on
// it, yet a terminal that draws bold by overstriking (xterm) leaves marks
// of it in the cell.
inline bool showsIn(const Shown& want, int look) { return want.look == look; }

// Cells erased in this look show a plain blank: erasing fills with the
// background, which reverse video would not give.
inline bool erasesPlainIn(int look) { return !(look & reverse); }

// Erased cells show what the frame wants: without a palette the terminal's
// own background; with one the black of the look in force, which only a
// terminal with background-colour erase gives (GNU screen fills with its
// own colours): there blanks are written instead.
inline bool mayErase(const Screen& screen) {
    return screen.backgroundErase || screen.palette.phosphor == Palette::Phosphor::none;
}

// The look a reset (SGR 0) leaves.
std::uint8_t resetLook(const Palette::Choice& palette);

// A frame may end in this look: the cells some terminals fill on a resize
// with the look in force then show as the terminal's own blanks. Without
// a palette, a look in which a blank shows plain; with one, only the
// terminal's own colours.
bool mayEndFrameIn(const Palette::Choice& palette, std::uint8_t look);

// The bytes that show `code`: its UTF-8 form, or its ASCII stand-in.
std::string_view glyphOf(const Screen& screen, std::uint8_t code);

// Where the cursor stands after a character written in `column`: with
// auto-wrap off it stays in the last column, and where it stands after that
// differs between terminals.
inline int columnAfter(const Screen& screen, int column) {
    return column >= screen.columns ? 0 : column + 1;
}

// A control sequence with one number, left out where it is the default 1,
// and its length.
std::string csi(int n, char final);
int csiSize(int n);

// The shortest standard sequence that takes the cursor from `from` to
// (row, column) on a terminal of `terminalRows` rows with auto-wrap off:
// CUP, CHA, VPA, CUU/CUD/CUF/CUB, CR, LF (never on the last row, where it
// would scroll), reverse index (ESC M, up one row) and BS, alone or a
// vertical and a horizontal one together. A line feed is used only where
// the cursor ends in column 1 anyway, so that output processing (LF to CR
// LF) does not matter, unless `bareLineFeeds` says that it is off.
std::string cursorMove(Cursor from, int row, int column, int terminalRows,
                       bool bareLineFeeds = false);
int cursorMoveSize(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds = false);
// The same, appended to `out`.
void appendCursorMove(std::string& out, Cursor from, int row, int column, int terminalRows,
                      bool bareLineFeeds = false);

// The shortest SGR sequence from the look in force (unknown when `known`
// is false) to `to`: a reset with the attributes and colours wanted, or
// only those that change.
std::string lookChange(bool known, std::uint8_t from, std::uint8_t to,
                       const Palette::Choice& palette);
long lookChangeSize(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette);
void appendLookChange(std::string& out, bool known, std::uint8_t from, std::uint8_t to,
                      const Palette::Choice& palette);

}  // namespace FrameWriter
