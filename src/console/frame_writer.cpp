#include "console/frame_writer.h"

#include <algorithm>

#include "console/code_page_437.h"

namespace FrameWriter {

namespace {

const char* const autoWrapOff = "\x1b[?7l";
const char* const autoWrapOn = "\x1b[?7h";
const char* const cursorHidden = "\x1b[?25l";
const char* const cursorVisible = "\x1b[?25h";
const char* const beginSynchronized = "\x1b[?2026h";
const char* const endSynchronized = "\x1b[?2026l";
// Attributes off first, so that the erase fills with the terminal's own
// background.
const char* const eraseAll = "\x1b[0m\x1b[H\x1b[2J";

bool tooSmall(const Screen& screen) {
    return screen.rows < minimumRows || screen.columns < minimumColumns;
}

int shownRows(const Screen& screen) { return std::min(screen.rows, Console::rowCount); }

void moveCursor(std::string& out, Screen& screen, int row, int column) {
    if (screen.cursorKnown && screen.cursorRow == row && screen.cursorColumn == column) return;
    if (screen.cursorKnown && screen.cursorRow == row && column > screen.cursorColumn) {
        const int distance = column - screen.cursorColumn;
        out += distance == 1 ? std::string("\x1b[C") : "\x1b[" + std::to_string(distance) + "C";
    } else if (column == 1) {
        out += row == 1 ? std::string("\x1b[H") : "\x1b[" + std::to_string(row) + "H";
    } else {
        out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    }
    screen.cursorKnown = true;
    screen.cursorRow = row;
    screen.cursorColumn = column;
}

void setLook(std::string& out, Screen& screen, std::uint8_t look) {
    if (screen.lookKnown && screen.look == look) return;
    out += "\x1b[0";
    if (look & bold) out += ";1";
    if (look & underline) out += ";4";
    if (look & blink) out += ";5";
    if (look & reverse) out += ";7";
    out += 'm';
    screen.lookKnown = true;
    screen.look = look;
}

void putGlyph(std::string& out, Screen& screen, std::uint8_t code) {
    if (screen.utf8) out += CodePage437::utf8(code);
    else out += CodePage437::ascii(code);
    // With auto-wrap off the cursor stays on the last column, and where it
    // stands after that differs between terminals.
    if (++screen.cursorColumn > screen.columns) screen.cursorKnown = false;
}

// What a model cell shows: a cell with nothing visible is drawn blank, and a
// blank that is neither underlined nor reversed looks plain whatever its
// attribute says.
Shown shownFor(const Console::Cell& cell) {
    std::uint8_t code = cell.code;
    std::uint8_t look = lookOf(cell.attribute);
    const bool invisible = (cell.attribute & 0x07) == 0 && (cell.attribute & 0x70) != 0x70;
    if (invisible) {
        code = ' ';
        look = plain;
    }
    if ((code == ' ' || code == 0) && !(look & (underline | reverse))) {
        code = ' ';
        look = plain;
    }
    return Shown{true, code, look};
}

void markAllBlank(Screen& screen) {
    for (auto& row : screen.cells)
        for (Shown& s : row) s = Shown{true, ' ', plain};
    screen.cursorKnown = true;
    screen.cursorRow = 1;
    screen.cursorColumn = 1;
    screen.lookKnown = true;
    screen.look = plain;
}

void drawTooSmall(std::string& out, Screen& screen) {
    out += eraseAll;
    markAllBlank(screen);
    std::string text = tooSmallText(screen.utf8);
    // Characters, not bytes: the one non-ASCII character is a single cell.
    const int width = screen.utf8 ? static_cast<int>(text.size()) - 1 : static_cast<int>(text.size());
    if (screen.columns < 1 || screen.rows < 1) return;
    int shown = std::min(width, screen.columns);
    if (shown < width) {
        // Cut in plain ASCII so that no character is split.
        text = tooSmallText(false).substr(0, static_cast<std::size_t>(shown));
    }
    const int row = (screen.rows + 1) / 2;
    const int column = (screen.columns - shown) / 2 + 1;
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    out += text;
    screen.cursorKnown = false;
    screen.tooSmallShown = true;
}

}  // namespace

std::string tooSmallText(bool utf8) {
    return utf8 ? "Please make the terminal at least 80 \xC3\x97 24"
                : "Please make the terminal at least 80 x 24";
}

std::uint8_t lookOf(std::uint8_t attribute) {
    const int foreground = attribute & 0x07;
    const int background = (attribute >> 4) & 0x07;
    std::uint8_t look = plain;
    if (foreground == 0 && background == 7) look |= reverse;
    else if (foreground == 1 && background == 0) look |= underline;
    if (attribute & 0x08) look |= bold;
    if (attribute & 0x80) look |= blink;
    return look;
}

std::string frame(const Console::State& model, Screen& screen) {
    std::string body;
    int rowsTouched = 0;
    if (tooSmall(screen)) {
        // Drawn again after the terminal forgot it (resized once more).
        if (!screen.tooSmallShown || !screen.cells[0][0].known) {
            drawTooSmall(body, screen);
            rowsTouched = 2;
        }
    } else {
        if (screen.tooSmallShown) {
            body += eraseAll;
            markAllBlank(screen);
            screen.tooSmallShown = false;
        }
        for (int r = 1; r <= shownRows(screen); ++r) {
            bool touched = false;
            for (int c = 1; c <= Console::columnCount; ++c) {
                const Console::Cell& cell = model.cells[r - 1][c - 1];
                if (!cell.written) continue;
                const Shown want = shownFor(cell);
                Shown& have = screen.cells[r - 1][c - 1];
                if (have == want) continue;
                moveCursor(body, screen, r, c);
                setLook(body, screen, want.look);
                putGlyph(body, screen, want.code);
                have = want;
                touched = true;
            }
            rowsTouched += touched;
        }
        const bool wantCursor = model.cursorVisible;
        if (wantCursor) {
            const int row = std::min(model.row, shownRows(screen));
            const int column = std::min(model.column, Console::columnCount);
            moveCursor(body, screen, row, column);
        }
        if (wantCursor != screen.cursorShown) {
            body += wantCursor ? cursorVisible : cursorHidden;
            screen.cursorShown = wantCursor;
        }
    }
    std::string out;
    // A frame of more than one row is shown at once where the terminal
    // supports it; others ignore the mode.
    if (rowsTouched > 1) out = beginSynchronized + body + endSynchronized;
    else out = std::move(body);
    if (model.beeps > screen.beepsSounded) out.append(model.beeps - screen.beepsSounded, '\a');
    screen.beepsSounded = model.beeps;
    return out;
}

void forget(Screen& screen) {
    for (auto& row : screen.cells)
        for (Shown& s : row) s.known = false;
    screen.cursorKnown = false;
    screen.lookKnown = false;
}

std::string acquire(Screen& screen) {
    screen.cursorShown = false;
    screen.lookKnown = false;
    screen.cursorKnown = false;
    return std::string(autoWrapOff) + cursorHidden;
}

std::string release(const Console::State& model, Screen& screen) {
    std::string out = "\x1b[0m";
    out += autoWrapOn;
    out += cursorVisible;
    int row = model.row;
    int column = model.column;
    // A pending wrap: the next character would go to the start of the next row.
    if (column > Console::columnCount) {
        column = 1;
        ++row;
    }
    row = std::min({row, shownRows(screen), std::max(screen.rows, 1)});
    if (tooSmall(screen)) {
        row = std::max(screen.rows, 1);
        column = 1;
    }
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    screen.cursorShown = true;
    screen.cursorKnown = true;
    screen.cursorRow = row;
    screen.cursorColumn = column;
    screen.lookKnown = true;
    screen.look = plain;
    return out;
}

}  // namespace FrameWriter
