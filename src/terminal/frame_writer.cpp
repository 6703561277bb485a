#include "terminal/frame_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <cstring>
#include <optional>
#include <type_traits>
#include <vector>

#include "console/appearance.h"
#include "console/code_page_437.h"
#include "terminal/frame_writer_internals.h"

namespace FrameWriter {

namespace {

// The look a reset (SGR 0) leaves.
std::uint8_t resetLook(const Palette::Choice& palette);

// A frame may end in this look: the cells some terminals fill on a resize
// with the look in force then show as the terminal's own blanks. Without
// a palette, a look in which a blank shows plain; with one, only the
// terminal's own colours.
bool mayEndFrameIn(const Palette::Choice& palette, std::uint8_t look);

// A run of cells on one row that the terminal does not yet show as the
// model has them.
struct Run {
    int row, first, last;
};

// A cell the model has written that the terminal does not show as it has it.
bool needsDrawing(const Console::State& model, const Screen& screen, int row, int column);

// The runs to draw, row by row from the top.
std::vector<Run> changedRuns(const Console::State& model, const Screen& screen);

// To (row, column) from `from` with `look` in force: the shortest move, or
// the cells before it on its row written again where the terminal already
// shows them so (or will, once the runs of `runs` named in the bits of
// `drawn` are drawn) and that is shorter.
std::string approach(const Console::State& model, const Screen& screen,
                     const std::vector<Run>& runs, unsigned drawn, Cursor from, int row, int column,
                     bool lookKnown, std::uint8_t look);

// One way of drawing a run of cells: its bytes and the cursor and look it
// leaves.
struct Stroke {
    std::string bytes;
    Cursor cursor;
    std::uint8_t look = plain;
};

// The lengths of what the frame writer would write, found without writing
// it, and the cheapest way to draw a run: a frame is chosen by them.
int cursorMoveSize(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds = false);
long lookChangeSize(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette);
long approachSize(const Console::State& model, const Screen& screen, const std::vector<Run>& runs,
                  unsigned drawn, Cursor from, int row, int column, bool lookKnown,
                  std::uint8_t look);
Stroke cheapestStroke(const Console::State& model, const Screen& screen, int row, int first, int last,
                      bool lookKnown, std::uint8_t look);
// Frames of at most this many runs are drawn in the cheapest order of all.
constexpr std::size_t mostRunsInAnyOrder = 8;
void drawInCheapestOrder(std::string& out, const Console::State& model, Screen& screen,
                         const std::vector<Run>& runs);

// The terminal look of the monochrome adapter's look, and back.
constexpr std::uint8_t terminalLook(const Appearance::Look& look) {
    return static_cast<std::uint8_t>((look.intensity == Appearance::Intensity::high ? bold : plain) |
                                     (look.underline ? underline : plain) | (look.blink ? blink : plain) |
                                     (look.reverse ? reverse : plain));
}
constexpr Appearance::Look monochromeLook(std::uint8_t look) {
    Appearance::Look l;
    l.intensity = (look & bold) ? Appearance::Intensity::high : Appearance::Intensity::normal;
    l.underline = (look & underline) != 0;
    l.blink = (look & blink) != 0;
    l.reverse = (look & reverse) != 0;
    return l;
}

// What a cell of each attribute shows, by the monochrome adapter's rules,
// for a blank (32), a 0 and any other code: every frame asks it of every
// cell, so it is looked up.
struct AttributeShows {
    Shown blank, zero, other;
    bool otherHidden;  // nothing of another code shows
};
const std::array<AttributeShows, 256> attributeShows = [] {
    std::array<AttributeShows, 256> table{};
    auto shows = [](std::uint8_t code, std::uint8_t attribute) {
        const Appearance::Shown shown = Appearance::shownFor(code, attribute);
        return Shown{true, shown.code, terminalLook(shown.look)};
    };
    for (int a = 0; a < 256; ++a) {
        const auto attribute = static_cast<std::uint8_t>(a);
        const Shown other = shows('x', attribute);
        table[static_cast<std::size_t>(a)] =
            AttributeShows{shows(' ', attribute), shows(0, attribute), other, other.code != 'x'};
    }
    return table;
}();

inline Shown cellShows(const Console::Cell& cell) {
    const AttributeShows& a = attributeShows[cell.attribute];
    if (cell.code == ' ') return a.blank;
    if (cell.code == 0) return a.zero;
    return a.otherHidden ? a.other : Shown{true, cell.code, a.other.look};
}

// A blank shows plain in this look: bold and blink show nothing on a
// blank.
bool blankShowsPlainIn(std::uint8_t look) { return Appearance::blankShowsPlainIn(monochromeLook(look)); }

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
constexpr int lookCount = 16;  // the looks a model cell can be shown in
// A look index for the look in force before a run when it is none of
// those: not known, or the terminal's own colours.
constexpr int otherLook = lookCount;
// A frame with at least this many cells to draw, where the whole screen
// is the model's, first erases the screen.
constexpr int fewestCellsForErase = 1000;

// A control sequence with one number, left out where it is the default 1.
std::string csi(int n, char final) {
    return n == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(n) + final;
}

// The ASCII stand-ins, for texts of one character each.
const std::array<char, 256> asciiGlyphs = [] {
    std::array<char, 256> glyphs{};
    for (int code = 0; code < 256; ++code) glyphs[code] = CodePage437::ascii(static_cast<std::uint8_t>(code));
    return glyphs;
}();

std::string_view glyphOf(const Screen& screen, std::uint8_t code) {
    if (screen.utf8) return CodePage437::utf8(code);
    return {&asciiGlyphs[code], 1};
}

// Where the cursor stands after a character written in `column`: with
// auto-wrap off it stays in the last column, and where it stands after that
// differs between terminals.
int columnAfter(const Screen& screen, int column) { return column >= screen.columns ? 0 : column + 1; }

// A look that shows `want` when a character is written in it: its own. A
// blank, too, is written only plain: bold and blink would show nothing on
// it, yet a terminal that draws bold by overstriking (xterm) leaves marks
// of it in the cell.
bool showsIn(const Shown& want, int look) { return want.look == look; }

// Cells erased in this look show a plain blank: erasing fills with the
// background, which reverse video would not give.
bool erasesPlainIn(int look) { return !(look & reverse); }

// Erased cells show what the frame wants: without a palette the terminal's
// own background; with one the black of the look in force, which only a
// terminal with background-colour erase gives (GNU screen fills with its
// own colours): there blanks are written instead.
bool mayErase(const Screen& screen) {
    return screen.backgroundErase || screen.palette.phosphor == Palette::Phosphor::none;
}

// What a cell shows once the runs of `runs` named in `drawn` are drawn
// (those not yet drawn, nothing known), and otherwise what the terminal
// shows where that is as the model has it.
Shown shownAfter(const Console::State& model, const Screen& screen, const std::vector<Run>& runs,
                 unsigned drawn, int row, int column) {
    for (std::size_t k = 0; k < runs.size(); ++k)
        if (runs[k].row == row && runs[k].first <= column && column <= runs[k].last)
            return (drawn >> k) & 1 ? shownFor(model.cells[row - 1][column - 1]) : Shown{};
    return needsDrawing(model, screen, row, column) ? Shown{} : screen.cells[row - 1][column - 1];
}

// The way to a cell: a move, or a move to a cell before it on its row and
// the cells from there written again in the look in force, where they
// show so (see shownAfter) and that is shorter. A move costs at most 8
// bytes, so no more than 8 cells are worth writing again, and only moves
// to a few columns are cheap enough: column 1 (CR), the cursor's own
// (after a vertical move alone) and the few left of it (backspaces).
struct ApproachPlan {
    long size;
    int rewriteFrom;  // 0: a move only
};

ApproachPlan planApproach(const Console::State& model, const Screen& screen,
                          const std::vector<Run>& runs, unsigned drawn, Cursor from, int row,
                          int column, bool lookKnown, std::uint8_t look) {
    ApproachPlan best{cursorMoveSize(from, row, column, screen.rows, screen.bareLineFeeds), 0};
    if (!lookKnown || column == 1) return best;
    const int candidates[] = {from.column, from.column - 1, from.column - 2, from.column - 3, 1};
    int lowest = column;
    for (int c : candidates)
        if (c >= 1 && c < column && c >= column - 8) lowest = std::min(lowest, c);
    // What writing again from each column to the cell costs, while the
    // cells show so.
    long again[9] = {};
    int reach = column;
    for (long sum = 0; reach > lowest; --reach) {
        const Shown s = shownAfter(model, screen, runs, drawn, row, reach - 1);
        if (!s.known || !showsIn(s, look)) break;
        sum += static_cast<long>(glyphOf(screen, s.code).size());
        again[column - reach + 1] = sum;
    }
    for (int c : candidates) {
        if (c < reach || c >= column || (c != 1 && from.column == 0)) continue;
        const long size =
            cursorMoveSize(from, row, c, screen.rows, screen.bareLineFeeds) + again[column - c];
        if (size < best.size) best = ApproachPlan{size, c};
    }
    return best;
}

// No cell of the row needs drawing: the frames left it shown as the model
// has it now.
bool rowAsShown(const Console::State& model, const Screen& screen, int row) {
    // Cells are bytes without padding: a row compares as a block of memory.
    static_assert(sizeof(Console::Cell) == 3 && std::is_trivially_copyable_v<Console::Cell>);
    return screen.modelRowShown[row - 1] &&
           std::memcmp(model.cells[row - 1], screen.modelShown[row - 1],
                       sizeof model.cells[row - 1]) == 0;
}

void forgetRowsShown(Screen& screen, int first = 1) {
    for (int r = first; r <= Console::rowCount; ++r) screen.modelRowShown[r - 1] = false;
}

bool needsDrawing(const Console::State& model, const Screen& screen, int row, int column) {
    const Console::Cell& cell = model.cells[row - 1][column - 1];
    return cell.written && screen.cells[row - 1][column - 1] != cellShows(cell);
}

std::vector<Run> changedRuns(const Console::State& model, const Screen& screen) {
    std::vector<Run> runs;
    for (int r = 1; r <= shownRows(screen); ++r) {
        if (rowAsShown(model, screen, r)) continue;
        for (int c = 1; c <= Console::columnCount; ++c) {
            if (!needsDrawing(model, screen, r, c)) continue;
            int last = c;
            while (last < Console::columnCount && needsDrawing(model, screen, r, last + 1)) ++last;
            runs.push_back(Run{r, c, last});
            c = last;
        }
    }
    return runs;
}

long approachSize(const Console::State& model, const Screen& screen, const std::vector<Run>& runs,
                  unsigned drawn, Cursor from, int row, int column, bool lookKnown,
                  std::uint8_t look) {
    return planApproach(model, screen, runs, drawn, from, row, column, lookKnown, look).size;
}

std::string approach(const Console::State& model, const Screen& screen,
                     const std::vector<Run>& runs, unsigned drawn, Cursor from, int row, int column,
                     bool lookKnown, std::uint8_t look) {
    const ApproachPlan plan =
        planApproach(model, screen, runs, drawn, from, row, column, lookKnown, look);
    if (!plan.rewriteFrom) return cursorMove(from, row, column, screen.rows, screen.bareLineFeeds);
    std::string out = cursorMove(from, row, plan.rewriteFrom, screen.rows, screen.bareLineFeeds);
    for (int c = plan.rewriteFrom; c < column; ++c)
        out += glyphOf(screen, shownAfter(model, screen, runs, drawn, row, c).code);
    return out;
}

// Erases the screen from the first row from which every cell is the
// model's, when the terminal has exactly the rows and columns drawn and
// enough cells below it are to be drawn that erasing first is cheaper.
bool eraseBelow(std::string& out, const Console::State& model, Screen& screen) {
    if (!mayErase(screen)) return false;
    if (screen.columns != Console::columnCount || screen.rows != shownRows(screen)) return false;
    int first = shownRows(screen) + 1;
    while (first > 1) {
        bool all = true;
        for (int c = 1; c <= Console::columnCount && all; ++c) all = model.cells[first - 2][c - 1].written;
        if (!all) break;
        --first;
    }
    int toDraw = 0;
    for (int r = first; r <= shownRows(screen); ++r) {
        if (rowAsShown(model, screen, r)) continue;
        for (int c = 1; c <= Console::columnCount; ++c) toDraw += needsDrawing(model, screen, r, c);
    }
    if (toDraw < fewestCellsForErase) return false;
    out += cursorMove(screen.cursor, first, 1, screen.rows, screen.bareLineFeeds);
    // Erased cells take the background of the current attributes.
    out += lookChange(screen.lookKnown, screen.look, plain, screen.palette);
    out += "\x1b[J";
    for (int r = first; r <= shownRows(screen); ++r)
        for (Shown& s : screen.cells[r - 1]) s = blank;
    forgetRowsShown(screen, first);
    screen.cursor = Cursor{first, 1};
    screen.lookKnown = true;
    screen.look = plain;
    return true;
}

void setLook(std::string& out, Screen& screen, std::uint8_t look) {
    out += lookChange(screen.lookKnown, screen.look, look, screen.palette);
    screen.lookKnown = true;
    screen.look = look;
}

// After a reset and an erase of the whole screen: blanks in the terminal's
// own colours.
void markAllBlank(Screen& screen) {
    forgetRowsShown(screen);
    const std::uint8_t look = resetLook(screen.palette);
    for (auto& row : screen.cells)
        for (Shown& s : row) s = Shown{true, ' ', look};
    screen.cursor = Cursor{1, 1};
    screen.lookKnown = true;
    screen.look = look;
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
    screen.cursor = Cursor{};
}

// Draws the run in the way given, from where the record says the cursor
// stands, and records it.
void drawRun(std::string& out, const Console::State& model, Screen& screen,
             const std::vector<Run>& runs, unsigned drawn, const Run& run, const Stroke& stroke) {
    out += approach(model, screen, runs, drawn, screen.cursor, run.row, run.first, screen.lookKnown,
                    screen.look);
    out += stroke.bytes;
    screen.cursor = stroke.cursor;
    screen.lookKnown = true;
    screen.look = stroke.look;
}

void recordDrawn(const Console::State& model, Screen& screen, const Run& run) {
    for (int c = run.first; c <= run.last; ++c)
        screen.cells[run.row - 1][c - 1] = shownFor(model.cells[run.row - 1][c - 1]);
}

// The runs of cells to draw, each in one of its cheapest ways. A frame of
// few runs (every key frame) takes them in the cheapest order of all; a
// frame of more (a first screen) takes as the next run the one cheapest to
// reach of the first few still to draw in reading order, so that its
// search costs a few approaches per run, not one for every run left.
// Returns the number of rows drawn on.
int drawChanges(std::string& out, const Console::State& model, Screen& screen) {
    constexpr std::size_t candidates = 8;
    std::vector<Run> runs = changedRuns(model, screen);
    bool rowDrawn[Console::rowCount] = {};
    int rows = 0;
    for (const Run& run : runs) {
        if (!rowDrawn[run.row - 1]) ++rows;
        rowDrawn[run.row - 1] = true;
    }
    if (runs.size() <= mostRunsInAnyOrder) {
        drawInCheapestOrder(out, model, screen, runs);
        return rows;
    }
    // The record is brought up to date run by run: no run is still to be
    // drawn but those left in the list.
    const std::vector<Run> inRecord;
    while (!runs.empty()) {
        std::size_t next = 0;
        long wayCost = -1;
        for (std::size_t i = 0; i < std::min(runs.size(), candidates); ++i) {
            const Run& run = runs[i];
            const Shown want = shownFor(model.cells[run.row - 1][run.first - 1]);
            const long cost =
                approachSize(model, screen, inRecord, 0, screen.cursor, run.row, run.first,
                             screen.lookKnown, screen.look) +
                (screen.lookKnown && showsIn(want, screen.look)
                     ? 0
                     : lookChangeSize(screen.lookKnown, screen.look, want.look, screen.palette));
            if (wayCost < 0 || cost < wayCost) {
                wayCost = cost;
                next = i;
            }
        }
        const Run run = runs[next];
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(next));
        const Stroke best = cheapestStroke(model, screen, run.row, run.first, run.last, screen.lookKnown, screen.look);
        drawRun(out, model, screen, inRecord, 0, run, best);
        recordDrawn(model, screen, run);
    }
    return rows;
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

Shown shownFor(const Console::Cell& cell) { return cellShows(cell); }

namespace {

std::uint8_t resetLook(const Palette::Choice& palette) {
    return palette.phosphor == Palette::Phosphor::none ? plain : native;
}

bool mayEndFrameIn(const Palette::Choice& palette, std::uint8_t look) {
    return palette.phosphor == Palette::Phosphor::none ? blankShowsPlainIn(look) : look == native;
}

// A piece of a move: a control sequence with a number, or a byte repeated.
struct MovePiece {
    // 0: nothing; '\r', '\n', '\b': that byte `count` times; 'M': ESC M `count` times.
    char final = 0;
    int count = 0;
    bool carriageReturnFirst = false;  // CR, then CUF by `count` (when a final)
};

bool isControlByte(char c) { return c == '\r' || c == '\n' || c == '\b'; }

int digitsOf(int n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

// The length of a control sequence with one number, the default 1 left out.
int csiSize(int n) { return n == 1 ? 3 : 3 + digitsOf(n); }

int sizeOf(const MovePiece& piece) {
    if (piece.final == 0) return 0;
    if (piece.final == 'M') return 2 * piece.count;
    if (isControlByte(piece.final)) return piece.count;
    return (piece.carriageReturnFirst ? 1 : 0) + csiSize(piece.count);
}

void append(std::string& out, const MovePiece& piece) {
    if (piece.final == 0) return;
    if (piece.final == 'M') {
        for (int i = 0; i < piece.count; ++i) out += "\x1bM";
        return;
    }
    if (isControlByte(piece.final)) {
        out.append(static_cast<std::size_t>(piece.count), piece.final);
        return;
    }
    if (piece.carriageReturnFirst) out += '\r';
    out += csi(piece.count, piece.final);
}

// The cheapest way to the cell, priced without being written: CUP
// (`absolute`), or a vertical and a horizontal piece; the first of equals
// in the order tried.
struct MovePlan {
    int size = 0;
    bool absolute = true;
    MovePiece vertical, horizontal;
};

MovePlan planMove(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds) {
    MovePlan plan;
    if (from.row == row && from.column == column && row != 0) {
        plan.absolute = false;
        return plan;
    }
    // CUP, its numbers left out where they are the default 1.
    plan.size = row == 1 && column == 1 ? 3 : column == 1 ? 3 + digitsOf(row) : 4 + digitsOf(row) + digitsOf(column);
    if (from.row == 0) return plan;
    MovePiece vertical[3];
    int verticals = 0;
    int lineFeeds = -1;  // which of them is line feeds
    const int down = row - from.row;
    if (down == 0) {
        vertical[verticals++] = MovePiece{};
    } else {
        vertical[verticals++] = MovePiece{'d', row};
        vertical[verticals++] = down > 0 ? MovePiece{'B', down} : MovePiece{'A', -down};
        // Reverse index: up one row, two bytes (on the first row it would scroll).
        if (down == -1) vertical[verticals++] = MovePiece{'M', 1};
        // A line feed on the last row would scroll; above it, it only moves down.
        if (down > 0 && down <= 3 && row <= terminalRows) {
            lineFeeds = verticals;
            vertical[verticals++] = MovePiece{'\n', down};
        }
    }
    MovePiece horizontal[4];
    int horizontals = 0;
    int carriageReturn = -1;  // which of them starts with CR
    const int right = column - from.column;
    if (from.column == column) {
        horizontal[horizontals++] = MovePiece{};
    } else {
        carriageReturn = horizontals;
        horizontal[horizontals++] = column == 1 ? MovePiece{'\r', 1} : MovePiece{'C', column - 1, true};
        horizontal[horizontals++] = MovePiece{'G', column};
        if (from.column != 0) {
            horizontal[horizontals++] = right > 0 ? MovePiece{'C', right} : MovePiece{'D', -right};
            if (right < 0 && right >= -3) horizontal[horizontals++] = MovePiece{'\b', -right};
        }
    }
    for (int v = 0; v < verticals; ++v)
        for (int h = 0; h < horizontals; ++h) {
            // Where output processing turns a line feed into CR LF, it goes
            // to column 1: then it is used only where the column ends at 1.
            const bool sameEitherWay = column == 1 || h == carriageReturn;
            if (v == lineFeeds && !bareLineFeeds && !sameEitherWay) continue;
            const int size = sizeOf(vertical[v]) + sizeOf(horizontal[h]);
            if (size < plan.size) {
                plan.size = size;
                plan.absolute = false;
                plan.vertical = vertical[v];
                plan.horizontal = horizontal[h];
            }
        }
    return plan;
}

}  // namespace

std::string cursorMove(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds) {
    const MovePlan plan = planMove(from, row, column, terminalRows, bareLineFeeds);
    if (plan.absolute)
        return row == 1 && column == 1 ? std::string("\x1b[H")
               : column == 1          ? "\x1b[" + std::to_string(row) + "H"
                                      : "\x1b[" + std::to_string(row) + ";" + std::to_string(column) + "H";
    std::string move;
    append(move, plan.vertical);
    append(move, plan.horizontal);
    return move;
}

namespace {

int cursorMoveSize(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds) {
    return planMove(from, row, column, terminalRows, bareLineFeeds).size;
}

// What a look sets, slot by slot: bold, underline, blink, reverse,
// foreground, background; empty where a reset leaves the slot as it is.
constexpr int slotCount = 6;
struct Slots {
    std::string value[slotCount];
};
const char* const slotOff[slotCount] = {"22", "24", "25", "27", "39", "49"};

Slots slotsFor(std::uint8_t look, const Palette::Choice& palette) {
    Slots s;
    if (look == native) return s;
    const bool coloured = palette.phosphor != Palette::Phosphor::none;
    // With a palette, high intensity is the bright colour: SGR 1 is only a
    // heavier font on many terminals, and would add nothing.
    if ((look & bold) && !coloured) s.value[0] = "1";
    if (look & underline) s.value[1] = "4";
    if (look & blink) s.value[2] = "5";
    // Reverse video swaps the phosphor and black: a phosphor-coloured cell
    // with a black character.
    if (look & reverse) s.value[3] = "7";
    s.value[4] = Palette::foreground(palette, (look & bold) != 0);
    s.value[5] = Palette::blackBackground(palette);
    return s;
}

// The slots of every look, built once for each palette when first asked
// for: frames ask for them many times over, a run of the program for one
// palette only.
const Slots& slotsOf(std::uint8_t look, const Palette::Choice& palette) {
    constexpr int phosphors = 4, depths = 3;
    static std::vector<Slots> table[phosphors * depths];
    std::vector<Slots>& looks = table[static_cast<std::size_t>(
        static_cast<int>(palette.phosphor) * depths + static_cast<int>(palette.depth))];
    if (looks.empty())
        for (int l = 0; l <= lookCount; ++l)
            looks.push_back(slotsFor(static_cast<std::uint8_t>(l), palette));
    return looks[static_cast<std::size_t>(std::min<int>(look, lookCount))];
}

std::string composeLookChange(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette) {
    if (known && from == to) return {};
    const Slots& want = slotsOf(to, palette);
    std::string reset;
    for (const std::string& v : want.value)
        if (!v.empty()) reset += ";" + v;
    // An empty first parameter is the default, 0: the reset's own 0 left out.
    reset = "\x1b[" + reset + "m";
    if (!known) return reset;
    const Slots& had = slotsOf(from, palette);
    std::string changes;
    for (int i = 0; i < slotCount; ++i)
        if (had.value[i] != want.value[i])
            changes += (changes.empty() ? "" : ";") + (want.value[i].empty() ? std::string(slotOff[i]) : want.value[i]);
    if (changes.empty()) return {};  // looks that differ only in name
    changes = "\x1b[" + changes + "m";
    return changes.size() < reset.size() ? changes : reset;
}

// Choosing a frame's bytes prices the same few changes thousands of times,
// so each is composed once, when first asked for; null for looks and
// palettes out of the table's range.
const std::string* knownLookChange(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette) {
    constexpr int phosphors = 4, depths = 3, looks = lookCount + 1;
    static std::vector<std::string> composed(phosphors * depths * 2 * looks * looks);
    static std::vector<bool> done(composed.size());
    const int p = static_cast<int>(palette.phosphor), d = static_cast<int>(palette.depth);
    if (p < 0 || p >= phosphors || d < 0 || d >= depths || from > lookCount || to > lookCount) return nullptr;
    const auto at = static_cast<std::size_t>((((p * depths + d) * 2 + known) * looks + from) * looks + to);
    if (!done[at]) {
        composed[at] = composeLookChange(known, from, to, palette);
        done[at] = true;
    }
    return &composed[at];
}

}  // namespace

std::string lookChange(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette) {
    const std::string* change = knownLookChange(known, from, to, palette);
    return change ? *change : composeLookChange(known, from, to, palette);
}

namespace {

long lookChangeSize(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette) {
    const std::string* change = knownLookChange(known, from, to, palette);
    return static_cast<long>(change ? change->size() : composeLookChange(known, from, to, palette).size());
}

// A step of a way to draw a run: cells before position i done, a look in
// force, and whether the rest of the row was erased. The cursor stands on
// cell i.
enum Kind : std::uint8_t { none, write, skip, erase, eraseRest };
struct Node {
    long cost = -1;
    int from = -1;
    Kind kind = none;
    std::uint8_t look = 0;
    int count = 0;
};
// A way out of a run: the cursor left on a cell (or past the run), a look,
// and the last step of the cheapest way there.
struct Exit {
    long cost;
    int node;
    int column;  // 0: unknown
    int look;
};
// Every cheapest way to draw one run, searched once; strokes are written
// from it only for the exits asked for.
struct StrokeSearch {
    int row, first, length, start;
    std::vector<Shown> want;
    std::vector<Node> nodes;
    std::vector<Exit> exits;
};

StrokeSearch searchStrokes(const Console::State& model, const Screen& screen, int row, int first, int last,
                           bool lookKnown, std::uint8_t look) {
    const int length = last - first + 1;
    std::vector<Shown> want(static_cast<std::size_t>(length));
    for (int i = 0; i < length; ++i) want[i] = shownFor(model.cells[row - 1][first + i - 1]);
    // The looks worth being in: the one in force, the ones the cells need,
    // and plain for blanks and erasing.
    const int start = lookKnown && look < lookCount ? look : otherLook;
    bool useful[lookCount + 1] = {};
    useful[start] = true;
    useful[plain] = true;
    for (const Shown& w : want) useful[w.look] = true;
    // Only these are priced and searched: a run needs two or three of the
    // sixteen. Each has a slot among the search's steps, and so has the look
    // in force when it is none of them.
    int usefulLooks[lookCount + 1];
    int usefulCount = 0;
    for (int l = 0; l < lookCount; ++l)
        if (useful[l]) usefulLooks[usefulCount++] = l;
    int slotLooks[lookCount + 1];
    int slots = 0;
    for (int u = 0; u < usefulCount; ++u) slotLooks[slots++] = usefulLooks[u];
    if (start == otherLook) slotLooks[slots++] = otherLook;
    int slotOf[lookCount + 1];
    for (int s = 0; s < slots; ++s) slotOf[slotLooks[s]] = s;
    // To the end of the row only on a terminal no wider than the screen,
    // and only where the rest of the row is blank already.
    bool eraseToEnd = screen.columns == Console::columnCount;
    for (int c = last + 1; c <= Console::columnCount && eraseToEnd; ++c)
        eraseToEnd = model.cells[row - 1][c - 1].written && !needsDrawing(model, screen, row, c) &&
                     screen.cells[row - 1][c - 1] == blank;
    int change[lookCount + 1][lookCount] = {};
    for (int from = 0; from <= lookCount; ++from) {
        if (!useful[from]) continue;
        for (int u = 0; u < usefulCount; ++u) {
            const auto to = static_cast<std::uint8_t>(usefulLooks[u]);
            change[from][to] = static_cast<int>(
                from < lookCount
                    ? lookChangeSize(true, static_cast<std::uint8_t>(from), to, screen.palette)
                    : lookChangeSize(lookKnown, look, to, screen.palette));
        }
    }
    auto stepOver = [&](int from, int to) {  // within the row, both known
        return cursorMoveSize(Cursor{row, first + from}, row, first + to, screen.rows);
    };

    auto index = [&](int i, int look, int erased) {
        return (i * slots + slotOf[look]) * 2 + erased;
    };
    std::vector<Node> nodes(static_cast<std::size_t>((length + 1) * slots * 2));
    auto relax = [&](int to, long cost, int from, Kind kind, int newLook, int count) {
        Node& n = nodes[static_cast<std::size_t>(to)];
        if (n.cost >= 0 && n.cost <= cost) return;
        n = Node{cost, from, kind, static_cast<std::uint8_t>(newLook), count};
    };
    std::vector<Exit> exits;
    auto leave = [&](long cost, int node, int column, int pen) {
        for (Exit& e : exits)
            if (e.column == column && e.look == pen) {
                if (cost < e.cost) e = Exit{cost, node, column, pen};
                return;
            }
        exits.push_back(Exit{cost, node, column, pen});
    };
    nodes[static_cast<std::size_t>(index(0, start, 0))].cost = 0;
    for (int i = 0; i <= length; ++i)
        for (int erased = 0; erased < 2; ++erased)
            for (int slot = 0; slot < slots; ++slot) {
                const int pen = slotLooks[slot];
                const int at = index(i, pen, erased);
                const long cost = nodes[static_cast<std::size_t>(at)].cost;
                if (cost < 0) continue;
                if (i == length) {
                    leave(cost, at, i == 0 ? first : columnAfter(screen, first + i - 1), pen);
                    continue;
                }
                const Shown& w = want[static_cast<std::size_t>(i)];
                const int glyph = static_cast<int>(glyphOf(screen, w.code).size());
                for (int u = 0; u < usefulCount; ++u) {
                    const int to = usefulLooks[u];
                    if (showsIn(w, to))
                        relax(index(i + 1, to, erased), cost + change[pen][to] + glyph, at, write,
                              to, 1);
                }
                if (w != blank || !mayErase(screen)) continue;
                int blanks = 0;
                while (i + blanks < length && want[static_cast<std::size_t>(i + blanks)] == blank) ++blanks;
                if (erased) {
                    // Erased already: stepped over, or left behind at the end.
                    for (int k = 1; k <= blanks; ++k) {
                        if (i + k == length) leave(cost, at, first + i, pen);
                        else relax(index(i + k, pen, 1), cost + stepOver(i, i + k), at, skip, pen, k);
                    }
                    continue;
                }
                for (int u = 0; u < usefulCount; ++u) {
                    const int to = usefulLooks[u];
                    if (!erasesPlainIn(to)) continue;
                    if (eraseToEnd) relax(index(i, to, 1), cost + change[pen][to] + 3, at, eraseRest, to, 0);
                    for (int k = 1; k <= blanks; ++k) {
                        const long erasing = cost + change[pen][to] + csiSize(k);
                        // The cursor stays where it erased from: the next cell
                        // is stepped to, or the run ends there.
                        if (i + k == length) {
                            nodes.push_back(Node{erasing, at, erase, static_cast<std::uint8_t>(to), k});
                            leave(erasing, static_cast<int>(nodes.size()) - 1, first + i, to);
                        } else {
                            relax(index(i + k, to, 0), erasing + stepOver(i, i + k), at, erase, to, k);
                        }
                    }
                }
            }
    return StrokeSearch{row, first, length, start, std::move(want), std::move(nodes), std::move(exits)};
}

// The bytes of the cheapest way to `exit`; each step's cost in the search
// is the length of what is written for it here.
Stroke writeStroke(const StrokeSearch& search, const Exit& exit, const Screen& screen, bool lookKnown,
                   std::uint8_t look) {
    const auto& nodes = search.nodes;
    std::vector<int> path;
    for (int n = exit.node; n >= 0 && nodes[static_cast<std::size_t>(n)].kind != none;
         n = nodes[static_cast<std::size_t>(n)].from)
        path.push_back(n);
    Stroke stroke;
    int pen = search.start;
    int i = 0;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Node& n = nodes[static_cast<std::size_t>(*it)];
        if (n.kind != skip) {
            stroke.bytes += pen == otherLook ? lookChange(lookKnown, look, n.look, screen.palette)
                                             : lookChange(true, static_cast<std::uint8_t>(pen), n.look, screen.palette);
            pen = n.look;
        }
        switch (n.kind) {
        case write: stroke.bytes += glyphOf(screen, search.want[static_cast<std::size_t>(i)].code); break;
        case eraseRest: stroke.bytes += "\x1b[K"; break;
        case erase: stroke.bytes += csi(n.count, 'X'); [[fallthrough]];
        case skip:
            if (i + n.count < search.length)
                stroke.bytes += cursorMove(Cursor{search.row, search.first + i}, search.row,
                                           search.first + i + n.count, screen.rows);
            break;
        case none: break;
        }
        i += n.kind == eraseRest ? 0 : n.count;
    }
    stroke.cursor = Cursor{search.row, exit.column};
    stroke.look = static_cast<std::uint8_t>(pen);
    if (pen == otherLook) stroke.look = lookKnown ? look : std::uint8_t{plain};  // nothing written: see the caller
    return stroke;
}

// The cheapest way to draw a run (the first of equals).
Stroke cheapestStroke(const Console::State& model, const Screen& screen, int row, int first, int last,
                      bool lookKnown, std::uint8_t look) {
    const StrokeSearch search = searchStrokes(model, screen, row, first, last, lookKnown, look);
    const Exit* best = &search.exits.front();
    for (const Exit& e : search.exits)
        if (e.cost < best->cost) best = &e;
    return writeStroke(search, *best, screen, lookKnown, look);
}

// Every order of the runs and every way out of each (a cursor position and
// a look), over the sets of runs drawn; the cheapest, with the return to a
// look a frame may end in, is drawn.
void drawInCheapestOrder(std::string& out, const Console::State& model, Screen& screen,
                         const std::vector<Run>& runs) {
    const std::size_t n = runs.size();
    if (n == 0) return;
    const unsigned all = (1u << n) - 1;
    // Each run's search from each look it may start in: one of the looks,
    // or none known.
    constexpr std::size_t starts = lookCount + 2;
    std::vector<std::optional<StrokeSearch>> searches(n * starts);
    auto searchOf = [&](std::size_t k, bool known, std::uint8_t look) -> const StrokeSearch& {
        std::optional<StrokeSearch>& s =
            searches[k * starts + (known ? std::min<std::size_t>(look, lookCount) : lookCount + 1)];
        if (!s)
            s = searchStrokes(model, screen, runs[k].row, runs[k].first, runs[k].last, known, look);
        return *s;
    };
    // A point of the search: what it cost, and the run and way out last drawn.
    struct Way {
        long cost;
        int parent, run, exit;
        Cursor cursor;
        bool lookKnown;
        std::uint8_t look;
    };
    std::vector<Way> ways{Way{0, -1, -1, -1, screen.cursor, screen.lookKnown, screen.look}};
    // By the runs drawn: the cheapest way to each cursor and look.
    std::vector<std::vector<int>> sets(all + 1);
    sets[0].push_back(0);
    for (unsigned drawn = 0; drawn < all; ++drawn)
        for (const int w : sets[drawn])
            for (std::size_t k = 0; k < n; ++k) {
                if ((drawn >> k) & 1) continue;
                const Way from = ways[static_cast<std::size_t>(w)];
                const Run& run = runs[k];
                const long reach = approachSize(model, screen, runs, drawn, from.cursor, run.row,
                                                run.first, from.lookKnown, from.look);
                const StrokeSearch& search = searchOf(k, from.lookKnown, from.look);
                std::vector<int>& into = sets[drawn | (1u << k)];
                for (std::size_t e = 0; e < search.exits.size(); ++e) {
                    const Exit& x = search.exits[e];
                    // A way that writes nothing keeps the look (see writeStroke).
                    const std::uint8_t look =
                        x.look == otherLook ? (from.lookKnown ? from.look : std::uint8_t{plain})
                                            : static_cast<std::uint8_t>(x.look);
                    const Way next{from.cost + reach + x.cost,
                                   w,
                                   static_cast<int>(k),
                                   static_cast<int>(e),
                                   Cursor{run.row, x.column},
                                   true,
                                   look};
                    auto same = std::find_if(into.begin(), into.end(), [&](int i) {
                        return ways[static_cast<std::size_t>(i)].cursor == next.cursor &&
                               ways[static_cast<std::size_t>(i)].look == look;
                    });
                    if (same != into.end() &&
                        ways[static_cast<std::size_t>(*same)].cost <= next.cost)
                        continue;
                    ways.push_back(next);
                    if (same != into.end()) *same = static_cast<int>(ways.size()) - 1;
                    else into.push_back(static_cast<int>(ways.size()) - 1);
                }
            }
    int best = -1;
    long bestCost = -1;
    for (const int w : sets[all]) {
        const Way& way = ways[static_cast<std::size_t>(w)];
        const long end = way.cost + (mayEndFrameIn(screen.palette, way.look)
                                         ? 0
                                         : lookChangeSize(true, way.look, resetLook(screen.palette),
                                                          screen.palette));
        if (best < 0 || end < bestCost) {
            best = w;
            bestCost = end;
        }
    }
    std::vector<int> path;
    for (int w = best; ways[static_cast<std::size_t>(w)].parent >= 0;
         w = ways[static_cast<std::size_t>(w)].parent)
        path.push_back(w);
    unsigned drawn = 0;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const Way& way = ways[static_cast<std::size_t>(*it)];
        const StrokeSearch& search =
            searchOf(static_cast<std::size_t>(way.run), screen.lookKnown, screen.look);
        const Stroke stroke = writeStroke(search, search.exits[static_cast<std::size_t>(way.exit)],
                                          screen, screen.lookKnown, screen.look);
        drawRun(out, model, screen, runs, drawn, runs[static_cast<std::size_t>(way.run)], stroke);
        drawn |= 1u << way.run;
    }
    for (const Run& run : runs) recordDrawn(model, screen, run);
}
}  // namespace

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
        if (eraseBelow(body, model, screen)) erasesScreen = true;
        rowsTouched = std::max(rowsTouched, drawChanges(body, model, screen));
        for (int r = 1; r <= shownRows(screen); ++r) {
            if (rowAsShown(model, screen, r)) continue;
            std::memcpy(screen.modelShown[r - 1], model.cells[r - 1], sizeof model.cells[r - 1]);
            screen.modelRowShown[r - 1] = true;
        }
        // Some terminals fill the cells a resize adds with the attributes in
        // force: those must show blank.
        if (screen.lookKnown && !mayEndFrameIn(screen.palette, screen.look))
            setLook(body, screen, resetLook(screen.palette));
        const bool wantCursor = model.cursorVisible;
        if (wantCursor) {
            const int row = std::min(model.row, shownRows(screen));
            const int column = std::min(model.column, Console::columnCount);
            body += cursorMove(screen.cursor, row, column, screen.rows, screen.bareLineFeeds);
            screen.cursor = Cursor{row, column};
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
    forgetRowsShown(screen);
    for (auto& row : screen.cells)
        for (Shown& s : row) s.known = false;
    screen.cursor = Cursor{};
    screen.lookKnown = false;
}

std::string acquire(Screen& screen) {
    screen.cursorShown = false;
    screen.lookKnown = false;
    screen.cursor = Cursor{};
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
    screen.cursor = Cursor{row, column};
    screen.lookKnown = true;
    screen.look = resetLook(screen.palette);
    return out;
}

}  // namespace FrameWriter
