#include "console/console.h"

#include <utility>

#include "console/console_internal.h"
#include "ground/display.h"
#include "ground/failure.h"

namespace Console {

Global global;

namespace {

constexpr int errorIllegalArgument = 5;

bool inRange(int value, int low, int high) { return value >= low && value <= high; }

Cell& cell(int row, int column) { return state.cells[row - 1][column - 1]; }

void blankRow(int row) {
    for (int c = 1; c <= columnCount; ++c) cell(row, c) = Cell{' ', state.attribute, true};
}

// A line end: back to column 1 (which also consumes a pending wrap), one row
// down, and on rows 24 and 25 a scroll of rows 1-24 with row 25 left alone.
void lineEnd() {
    ++state.revision;
    state.column = 1;
    if (state.row <= lastScrollRow - 1) {
        ++state.row;
        return;
    }
    for (int r = 1; r < lastScrollRow; ++r)
        for (int c = 1; c <= columnCount; ++c) cell(r, c) = cell(r + 1, c);
    blankRow(lastScrollRow);
    state.row = lastScrollRow;
}

}  // namespace

void reset() {
    // The handlers first: they hold what they found, to be put back.
    Signals::close();
    global = Global{};
}

std::uint8_t attributeFor(int foreground, int background) {
    return static_cast<std::uint8_t>(((background & 7) << 4) | (foreground & 15) |
                                     (foreground >= 16 ? 0x80 : 0));
}

// Every display of this program shows text only, so there is never a mode
// to select and the screen keeps its contents, as on an adapter already in
// the 80 x 25 monochrome mode.
void enterTextMode() {}

void clear() {
    ++state.revision;
    for (int r = 1; r <= rowCount; ++r) blankRow(r);
    state.row = 1;
    state.column = 1;
}

namespace {
// False, after the trap resumed, when the position is off the screen.
bool placeCursor(int row, int column) {
    if (!inRange(row, 1, rowCount) || !inRange(column, 1, columnCount)) {
        Failure::raise(errorIllegalArgument);
        return false;
    }
    ++state.revision;
    state.row = row;
    state.column = column;
    return true;
}
}  // namespace

void moveTo(int row, int column) { placeCursor(row, column); }

void moveTo(int row, int column, bool cursorVisible) {
    if (placeCursor(row, column)) state.cursorVisible = cursorVisible;
}

void setColor(int foreground) { setColor(foreground, state.background); }

void setColor(int foreground, int background) {
    if (!inRange(foreground, 0, 31) || !inRange(background, 0, 15)) {
        Failure::raise(errorIllegalArgument);
        return;
    }
    state.foreground = foreground;
    state.background = background;
    state.attribute = attributeFor(foreground, background);
}

void write(std::string_view text) {
    const int n = static_cast<int>(text.size());
    if (n == 0) return;
    ++state.revision;
    // The fit test: a text that would run past column 80 starts on a new
    // row, unless it already starts in column 1.
    if (state.column > 1 && state.column + n - 1 > columnCount) lineEnd();
    for (char ch : text) {
        if (state.column > columnCount) lineEnd();
        cell(state.row, state.column) = Cell{static_cast<std::uint8_t>(ch), state.attribute, true};
        ++state.column;
    }
}

void writeLine(std::string_view text) {
    write(text);
    lineEnd();
}

std::string pollKey() {
    if (state.keys.empty() && Display::shown.fetchKeys) Display::shown.fetchKeys(waitWithoutLimit);
    if (state.keys.empty()) return {};
    std::string k = std::move(state.keys.front());
    state.keys.pop_front();
    return k;
}

void typeKey(std::string key) { state.keys.push_back(std::move(key)); }

void beep() {
    ++state.beeps;
    ++state.revision;
}

// There is no mode-control register behind a display of this program; the
// count keeps the effect visible.
void resetAdapter() { ++state.adapterResets; }

void present() {
    if (Display::shown.present) Display::shown.present();
}

const Cell& cellAt(int row, int column) { return cell(row, column); }

std::string rowText(int row, int first, int last) {
    std::string s;
    for (int c = first; c <= last; ++c) s += static_cast<char>(cell(row, c).code);
    return s;
}

}  // namespace Console
