#include "terminal/frame_writer.h"

#include <algorithm>
#include <array>
#include <cstdint>
#include <vector>

#include "console/appearance.h"
#include "console/code_page_437.h"
#include "terminal/frame_writer_internals.h"

namespace FrameWriter {

namespace {

// The lengths of what the frame writer would write, found without writing
// it, and the cheapest way to draw a run: a frame is chosen by them.
int cursorMoveSize(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds = false);
long lookChangeSize(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette);
long approachSize(const Console::State& model, const Screen& screen, Cursor from, int row, int column,
                  bool lookKnown, std::uint8_t look, bool bareLineFeeds = false);
Stroke cheapestStroke(const Console::State& model, const Screen& screen, int row, int first, int last,
                      bool lookKnown, std::uint8_t look);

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

// The cost of rewriting the cells the terminal already shows between the
// cursor and `column` on its row, in the look in force; -1 when one of
// them does not show so or is still to be drawn.
long rewriteCost(const Console::State& model, const Screen& screen, Cursor from, int row, int column,
                 bool lookKnown, std::uint8_t look) {
    if (!lookKnown || from.row != row || from.column == 0 || from.column >= column) return -1;
    long cost = 0;
    for (int c = from.column; c < column; ++c) {
        const Shown& s = screen.cells[row - 1][c - 1];
        if (!s.known || needsDrawing(model, screen, row, c) || !showsIn(s, look)) return -1;
        cost += static_cast<long>(glyphOf(screen, s.code).size());
    }
    return cost;
}

}  // namespace

bool needsDrawing(const Console::State& model, const Screen& screen, int row, int column) {
    const Console::Cell& cell = model.cells[row - 1][column - 1];
    return cell.written && screen.cells[row - 1][column - 1] != shownFor(cell);
}

std::vector<Run> changedRuns(const Console::State& model, const Screen& screen) {
    std::vector<Run> runs;
    for (int r = 1; r <= shownRows(screen); ++r)
        for (int c = 1; c <= Console::columnCount; ++c) {
            if (!needsDrawing(model, screen, r, c)) continue;
            int last = c;
            while (last < Console::columnCount && needsDrawing(model, screen, r, last + 1)) ++last;
            runs.push_back(Run{r, c, last});
            c = last;
        }
    return runs;
}

namespace {
long approachSize(const Console::State& model, const Screen& screen, Cursor from, int row, int column,
                  bool lookKnown, std::uint8_t look, bool bareLineFeeds) {
    const long move = cursorMoveSize(from, row, column, screen.rows, bareLineFeeds);
    const long rewrite = rewriteCost(model, screen, from, row, column, lookKnown, look);
    return rewrite < 0 || rewrite >= move ? move : rewrite;
}
}  // namespace

std::string approach(const Console::State& model, const Screen& screen, Cursor from, int row, int column,
                     bool lookKnown, std::uint8_t look, bool bareLineFeeds) {
    const long rewrite = rewriteCost(model, screen, from, row, column, lookKnown, look);
    if (rewrite < 0 || rewrite >= cursorMoveSize(from, row, column, screen.rows, bareLineFeeds))
        return cursorMove(from, row, column, screen.rows, bareLineFeeds);
    std::string out;
    for (int c = from.column; c < column; ++c) out += glyphOf(screen, screen.cells[row - 1][c - 1].code);
    return out;
}

namespace {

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
    for (int r = first; r <= shownRows(screen); ++r)
        for (int c = 1; c <= Console::columnCount; ++c) toDraw += needsDrawing(model, screen, r, c);
    if (toDraw < fewestCellsForErase) return false;
    out += cursorMove(screen.cursor, first, 1, screen.rows);
    // Erased cells take the background of the current attributes.
    out += lookChange(screen.lookKnown, screen.look, plain, screen.palette);
    out += "\x1b[J";
    for (int r = first; r <= shownRows(screen); ++r)
        for (Shown& s : screen.cells[r - 1]) s = blank;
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

// The runs of cells to draw, each drawn in its cheapest way; the next run
// is the one cheapest to reach from where the last one left the cursor
// and look. Returns the number of rows drawn on.
int drawChanges(std::string& out, const Console::State& model, Screen& screen) {
    std::vector<Run> runs = changedRuns(model, screen);
    bool rowDrawn[Console::rowCount] = {};
    int rows = 0;
    while (!runs.empty()) {
        std::size_t next = 0;
        long wayCost = -1;
        for (std::size_t i = 0; i < runs.size(); ++i) {
            const Run& run = runs[i];
            const Shown want = shownFor(model.cells[run.row - 1][run.first - 1]);
            const long cost = approachSize(model, screen, screen.cursor, run.row, run.first, screen.lookKnown, screen.look) +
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
        out += approach(model, screen, screen.cursor, run.row, run.first, screen.lookKnown, screen.look);
        const Stroke best = cheapestStroke(model, screen, run.row, run.first, run.last, screen.lookKnown, screen.look);
        out += best.bytes;
        for (int c = run.first; c <= run.last; ++c)
            screen.cells[run.row - 1][c - 1] = shownFor(model.cells[run.row - 1][c - 1]);
        screen.cursor = best.cursor;
        screen.lookKnown = true;
        screen.look = best.look;
        if (!rowDrawn[run.row - 1]) ++rows;
        rowDrawn[run.row - 1] = true;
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

Shown shownFor(const Console::Cell& cell) {
    const Appearance::Shown shown = Appearance::shownFor(cell);
    return Shown{true, shown.code, terminalLook(shown.look)};
}

std::uint8_t resetLook(const Palette::Choice& palette) {
    return palette.phosphor == Palette::Phosphor::none ? plain : native;
}

bool mayEndFrameIn(const Palette::Choice& palette, std::uint8_t look) {
    return palette.phosphor == Palette::Phosphor::none ? blankShowsPlainIn(look) : look == native;
}

namespace {

// A piece of a move: a control sequence with a number, or a byte repeated.
struct MovePiece {
    char final = 0;  // 0: nothing; '\r', '\n', '\b': that byte `count` times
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
    if (isControlByte(piece.final)) return piece.count;
    return (piece.carriageReturnFirst ? 1 : 0) + csiSize(piece.count);
}

void append(std::string& out, const MovePiece& piece) {
    if (piece.final == 0) return;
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

// The slots of every look for every palette, built once: frames ask for
// them many times over.
const Slots& slotsOf(std::uint8_t look, const Palette::Choice& palette) {
    constexpr int phosphors = 4, depths = 3;
    static const auto table = [] {
        std::vector<Slots> t(phosphors * depths * (lookCount + 1));
        for (int p = 0; p < phosphors; ++p)
            for (int d = 0; d < depths; ++d)
                for (int l = 0; l <= lookCount; ++l)
                    t[static_cast<std::size_t>((p * depths + d) * (lookCount + 1) + l)] = slotsFor(
                        static_cast<std::uint8_t>(l),
                        Palette::Choice{static_cast<Palette::Phosphor>(p), static_cast<Palette::Depth>(d)});
        return t;
    }();
    return table[static_cast<std::size_t>(
        (static_cast<int>(palette.phosphor) * depths + static_cast<int>(palette.depth)) * (lookCount + 1) +
        std::min<int>(look, lookCount))];
}

std::string composeLookChange(bool known, std::uint8_t from, std::uint8_t to, const Palette::Choice& palette) {
    if (known && from == to) return {};
    const Slots& want = slotsOf(to, palette);
    std::string reset;
    for (const std::string& v : want.value)
        if (!v.empty()) reset += ";" + v;
    reset = reset.empty() ? std::string("\x1b[m") : "\x1b[0" + reset + "m";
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
    // To the end of the row only on a terminal no wider than the screen,
    // and only where the rest of the row is blank already.
    bool eraseToEnd = screen.columns == Console::columnCount;
    for (int c = last + 1; c <= Console::columnCount && eraseToEnd; ++c)
        eraseToEnd = model.cells[row - 1][c - 1].written && !needsDrawing(model, screen, row, c) &&
                     screen.cells[row - 1][c - 1] == blank;
    int change[lookCount + 1][lookCount];
    for (int from = 0; from <= lookCount; ++from)
        for (int to = 0; to < lookCount; ++to)
            change[from][to] = from < lookCount ? static_cast<int>(lookChangeSize(true, static_cast<std::uint8_t>(from),
                                                                                  static_cast<std::uint8_t>(to), screen.palette))
                               : from == start ? static_cast<int>(lookChangeSize(lookKnown, look, static_cast<std::uint8_t>(to),
                                                                                 screen.palette))
                                               : 0;
    auto stepOver = [&](int from, int to) {  // within the row, both known
        return cursorMoveSize(Cursor{row, first + from}, row, first + to, screen.rows);
    };

    auto index = [&](int i, int pen, int erased) { return (i * (lookCount + 1) + pen) * 2 + erased; };
    std::vector<Node> nodes(static_cast<std::size_t>((length + 1) * (lookCount + 1) * 2));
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
            for (int pen = 0; pen <= lookCount; ++pen) {
                const int at = index(i, pen, erased);
                const long cost = nodes[static_cast<std::size_t>(at)].cost;
                if (cost < 0) continue;
                if (i == length) {
                    leave(cost, at, i == 0 ? first : columnAfter(screen, first + i - 1), pen);
                    continue;
                }
                const Shown& w = want[static_cast<std::size_t>(i)];
                const int glyph = static_cast<int>(glyphOf(screen, w.code).size());
                for (int to = 0; to < lookCount; ++to)
                    if (useful[to] && showsIn(w, to))
                        relax(index(i + 1, to, erased), cost + change[pen][to] + glyph, at, write, to, 1);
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
                for (int to = 0; to < lookCount; ++to) {
                    if (!useful[to] || !erasesPlainIn(to)) continue;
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

}  // namespace

std::vector<Stroke> runStrokes(const Console::State& model, const Screen& screen, int row, int first,
                               int last, bool lookKnown, std::uint8_t look) {
    const StrokeSearch search = searchStrokes(model, screen, row, first, last, lookKnown, look);
    std::vector<Stroke> strokes;
    for (const Exit& e : search.exits) strokes.push_back(writeStroke(search, e, screen, lookKnown, look));
    return strokes;
}

namespace {
// The cheapest of them (the first of equals).
Stroke cheapestStroke(const Console::State& model, const Screen& screen, int row, int first, int last,
                      bool lookKnown, std::uint8_t look) {
    const StrokeSearch search = searchStrokes(model, screen, row, first, last, lookKnown, look);
    const Exit* best = &search.exits.front();
    for (const Exit& e : search.exits)
        if (e.cost < best->cost) best = &e;
    return writeStroke(search, *best, screen, lookKnown, look);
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
        // Some terminals fill the cells a resize adds with the attributes in
        // force: those must show blank.
        if (screen.lookKnown && !mayEndFrameIn(screen.palette, screen.look))
            setLook(body, screen, resetLook(screen.palette));
        const bool wantCursor = model.cursorVisible;
        if (wantCursor) {
            const int row = std::min(model.row, shownRows(screen));
            const int column = std::min(model.column, Console::columnCount);
            body += cursorMove(screen.cursor, row, column, screen.rows);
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
