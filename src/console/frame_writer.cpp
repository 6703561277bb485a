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
// The longest frame written without synchronized output.
constexpr std::size_t longestUnsynchronizedFrame = 128;
// Attributes off first, so that the erase fills with the terminal's own
// background.
const char* const eraseAll = "\x1b[0m\x1b[H\x1b[2J";

int shownRows(const Screen& screen) { return std::min(screen.rows, Console::rowCount); }

constexpr Shown blank{true, ' ', plain};
// A run of blanks needing at least this many cells is erased rather than
// written.
constexpr int shortestErasedRun = 8;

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

// Bold and blink show nothing on a blank, so a plain blank can be written
// in the look in force as long as that is neither underlined nor reversed.
bool blankLooksPlainIn(const Screen& screen) {
    return screen.lookKnown && !(screen.look & (underline | reverse));
}

// Over a gap of one or two cells that the terminal already shows in the
// current look, writing them again costs fewer bytes than a cursor move.
void moveOrRewrite(std::string& out, Screen& screen, int row, int column) {
    const int gap = column - screen.cursorColumn;
    if (screen.cursorKnown && screen.cursorRow == row && gap >= 1 && gap <= 2 && screen.lookKnown) {
        bool cheap = true;
        for (int c = screen.cursorColumn; c < column && cheap; ++c) {
            const Shown& s = screen.cells[row - 1][c - 1];
            cheap = s.known && s.code >= 32 && s.code < 127 &&
                    (s.look == screen.look || (s == blank && blankLooksPlainIn(screen)));
        }
        if (cheap) {
            for (int c = screen.cursorColumn; c < column; ++c) putGlyph(out, screen, screen.cells[row - 1][c - 1].code);
            return;
        }
    }
    moveCursor(out, screen, row, column);
}

// Erases the run of plain blanks that the model has from `column` on, when
// enough of them need drawing: to the end of the line where the terminal is
// exactly 80 columns wide (so nothing beyond the screen is touched),
// otherwise a given number of cells. Returns the last column it erased, or
// 0 when the blanks are better written; `runEnd` is the run's last column.
int eraseBlankRun(std::string& out, Screen& screen, const Console::State& model, int row, int column,
                  int& runEnd) {
    int end = column;
    int last = column;  // the last cell of the run that needs a blank
    int needed = 1;
    while (end < Console::columnCount && model.cells[row - 1][end].written &&
           shownFor(model.cells[row - 1][end]) == blank) {
        ++end;
        if (screen.cells[row - 1][end - 1] != blank) {
            last = end;
            ++needed;
        }
    }
    runEnd = end;
    if (needed < shortestErasedRun) return 0;
    moveCursor(out, screen, row, column);
    // Erased cells take the background of the current attributes.
    setLook(out, screen, plain);
    if (end == Console::columnCount && screen.columns == Console::columnCount) {
        out += "\x1b[K";
        last = end;
    } else {
        out += "\x1b[" + std::to_string(last - column + 1) + "X";
    }
    for (int c = column; c <= last; ++c) screen.cells[row - 1][c - 1] = blank;
    return last;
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

// The width of a text in cells: every character is one cell.
int cellsOf(const std::string& text) {
    int cells = 0;
    for (unsigned char b : text) cells += (b & 0xC0) != 0x80;
    return cells;
}

void drawTooSmall(std::string& out, Screen& screen) {
    out += eraseAll;
    markAllBlank(screen);
    screen.tooSmallShown = true;
    if (screen.columns < 1 || screen.rows < 1) return;
    const std::string text = tooSmallText(screen.utf8, screen.columns);
    const int row = (screen.rows + 1) / 2;
    const int column = (screen.columns - cellsOf(text)) / 2 + 1;
    out += "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    out += text;
    screen.cursorKnown = false;
}

}  // namespace

bool tooSmall(const Screen& screen) {
    return screen.rows < minimumRows || screen.columns < minimumColumns;
}

std::string tooSmallText(bool utf8, int columns) {
    const char* const forms[] = {"Please make the terminal at least 80 x 24", "Needs at least 80 x 24",
                                 "80 x 24"};
    std::string text;
    for (const char* form : forms) {
        text = form;
        if (static_cast<int>(text.size()) <= columns) break;
    }
    if (static_cast<int>(text.size()) > columns) text.resize(static_cast<std::size_t>(std::max(columns, 0)));
    if (utf8) {
        const std::size_t times = text.find(" x ");
        if (times != std::string::npos) text.replace(times + 1, 1, "\xC3\x97");
    }
    return text;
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
    bool erasesScreen = false;
    if (tooSmall(screen)) {
        // Drawn again after the terminal forgot it (resized once more).
        if (!screen.tooSmallShown || !screen.cells[0][0].known) {
            drawTooSmall(body, screen);
            erasesScreen = true;
            rowsTouched = screen.rows;  // the erase touches every row
        }
    } else {
        if (screen.tooSmallShown) {
            body += eraseAll;
            markAllBlank(screen);
            screen.tooSmallShown = false;
            erasesScreen = true;
            rowsTouched = screen.rows;
        }
        for (int r = 1; r <= shownRows(screen); ++r) {
            bool touched = false;
            int blankRunEnd = 0;  // blanks up to here are written one by one
            for (int c = 1; c <= Console::columnCount; ++c) {
                const Console::Cell& cell = model.cells[r - 1][c - 1];
                if (!cell.written) continue;
                const Shown want = shownFor(cell);
                Shown& have = screen.cells[r - 1][c - 1];
                if (have == want) continue;
                touched = true;
                if (want == blank && c > blankRunEnd) {
                    if (const int last = eraseBlankRun(body, screen, model, r, c, blankRunEnd)) {
                        c = last;
                        continue;
                    }
                }
                moveOrRewrite(body, screen, r, c);
                if (!(want == blank && blankLooksPlainIn(screen))) setLook(body, screen, want.look);
                putGlyph(body, screen, want.code);
                have = want;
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
    // A frame that erases the screen, or a long one over several rows, is
    // shown at once where the terminal supports it (others ignore the mode),
    // so that no half-drawn screen flickers. A short frame reaches the
    // terminal in one piece anyway and is not worth the mode's bytes.
    if (rowsTouched > 1 && (erasesScreen || body.size() > longestUnsynchronizedFrame))
        out = beginSynchronized + body + endSynchronized;
    else
        out = std::move(body);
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
