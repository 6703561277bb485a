// The frame writer's top floor: a frame assembled from runs of changed
// cells, each drawn in one of its cheapest ways (frame_writer_search.h),
// in the cheapest order found, with the erases, the cursor and the modes
// around them. The prices are the floor below's (frame_writer_pricing.h).
#include "terminal/frame_writer.h"

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <memory>
#include <tuple>
#include <type_traits>
#include <utility>
#include <vector>

#include "terminal/frame_writer_internals.h"
#include "terminal/frame_writer_pricing.h"
#include "terminal/frame_writer_search.h"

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
// A frame with at least this many cells to draw, where the whole screen
// is the model's, first erases the screen.
constexpr int fewestCellsForErase = 1000;
// Frames of at most this many runs are drawn in the cheapest order of all.
constexpr std::size_t mostRunsInAnyOrder = 8;

int shownRows(const Screen& screen) { return std::min(screen.rows, Console::rowCount); }

// The cells the frame has still to draw, on the rows the frames did not
// leave as the model has them; found once for the frame (again after an
// erase, and kept as runs are recorded), since its search asks after the
// same cells again and again.
struct Pending {
    bool cell[Console::rowCount][Console::columnCount] = {};
    int inRow[Console::rowCount] = {};  // how many, found before any is recorded
    bool at(int row, int column) const { return cell[row - 1][column - 1]; }
};

// What a cell shows once the runs of `runs` named in `drawn` are drawn
// (those not yet drawn, nothing known), and otherwise what the terminal
// shows where that is as the model has it.
Shown shownAfter(const Screen& screen, const Pending& pending, const std::vector<Run>& runs,
                 unsigned drawn, int row, int column) {
    for (std::size_t k = 0; k < runs.size(); ++k)
        if (runs[k].row == row && runs[k].first <= column && column <= runs[k].last)
            return (drawn >> k) & 1 ? runs[k].want[static_cast<std::size_t>(column - runs[k].first)]
                                    : Shown{};
    return pending.at(row, column) ? Shown{} : screen.cells[row - 1][column - 1];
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

ApproachPlan planApproach(const Screen& screen, const Pending& pending,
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
        const Shown s = shownAfter(screen, pending, runs, drawn, row, reach - 1);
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

// To (row, column) from `from` with `look` in force: the shortest move, or
// the cells before it on its row written again where the terminal already
// shows them so (or will, once the runs of `runs` named in the bits of
// `drawn` are drawn) and that is shorter.
long approachSize(const Screen& screen, const Pending& pending, const std::vector<Run>& runs,
                  unsigned drawn, Cursor from, int row, int column, bool lookKnown,
                  std::uint8_t look) {
    return planApproach(screen, pending, runs, drawn, from, row, column, lookKnown, look).size;
}

void approach(std::string& out, const Screen& screen, const Pending& pending,
              const std::vector<Run>& runs, unsigned drawn, Cursor from, int row, int column,
              bool lookKnown, std::uint8_t look) {
    const ApproachPlan plan =
        planApproach(screen, pending, runs, drawn, from, row, column, lookKnown, look);
    appendCursorMove(out, from, row, plan.rewriteFrom ? plan.rewriteFrom : column, screen.rows,
                     screen.bareLineFeeds);
    for (int c = plan.rewriteFrom; plan.rewriteFrom && c < column; ++c)
        out += glyphOf(screen, shownAfter(screen, pending, runs, drawn, row, c).code);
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

Pending pendingCells(const Console::State& model, const Screen& screen) {
    Pending pending;
    for (int r = 1; r <= shownRows(screen); ++r) {
        if (rowAsShown(model, screen, r)) continue;
        for (int c = 1; c <= Console::columnCount; ++c) {
            pending.cell[r - 1][c - 1] = needsDrawing(model, screen, r, c);
            pending.inRow[r - 1] += pending.cell[r - 1][c - 1];
        }
    }
    return pending;
}

// To the end of the row only on a terminal no wider than the screen, and
// only where the rest of the row is blank already.
bool mayEraseToEnd(const Console::State& model, const Screen& screen, const Pending& pending,
                   int row, int last) {
    bool eraseToEnd = screen.columns == Console::columnCount;
    for (int c = last + 1; c <= Console::columnCount && eraseToEnd; ++c)
        eraseToEnd = model.cells[row - 1][c - 1].written && !pending.at(row, c) &&
                     screen.cells[row - 1][c - 1] == blank;
    return eraseToEnd;
}

// The runs to draw, row by row from the top.
std::vector<Run> changedRuns(const Console::State& model, const Screen& screen,
                             const Pending& pending) {
    std::vector<Run> runs;
    for (int r = 1; r <= shownRows(screen); ++r) {
        for (int c = 1; c <= Console::columnCount && pending.inRow[r - 1]; ++c) {
            if (!pending.at(r, c)) continue;
            int last = c;
            while (last < Console::columnCount && pending.at(r, last + 1)) ++last;
            Run run{r, c, last, std::vector<Shown>(static_cast<std::size_t>(last - c + 1))};
            for (int k = c; k <= last; ++k)
                run.want[static_cast<std::size_t>(k - c)] =
                    shownOn(screen, model.cells[r - 1][k - 1]);
            run.eraseToEnd = mayEraseToEnd(model, screen, pending, r, last);
            runs.push_back(std::move(run));
            c = last;
        }
    }
    return runs;
}

// The cells to draw on the rows from `first` down.
int cellsToDraw(const Screen& screen, const Pending& pending, int first) {
    int toDraw = 0;
    for (int r = first; r <= shownRows(screen); ++r) toDraw += pending.inRow[r - 1];
    return toDraw;
}

// The first row from which every cell is the model's.
int firstRowAllWritten(const Console::State& model, const Screen& screen) {
    int first = shownRows(screen) + 1;
    while (first > 1) {
        bool all = true;
        for (int c = 1; c <= Console::columnCount && all; ++c)
            all = model.cells[first - 2][c - 1].written;
        if (!all) break;
        --first;
    }
    return first;
}

// Erases the screen from the first row from which every cell is the
// model's, when the terminal has exactly the rows and columns drawn and
// enough cells below it are to be drawn that erasing first is cheaper.
bool eraseBelow(std::string& out, const Console::State& model, Screen& screen,
                const Pending& pending) {
    if (!mayErase(screen)) return false;
    if (screen.columns != Console::columnCount || screen.rows != shownRows(screen)) return false;
    // Every key's frame has a few cells to draw: counted first over the
    // whole screen, that ends the question before the rows are looked at.
    if (cellsToDraw(screen, pending, 1) < fewestCellsForErase) return false;
    const int first = firstRowAllWritten(model, screen);
    if (cellsToDraw(screen, pending, first) < fewestCellsForErase) return false;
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
void drawRun(std::string& out, Screen& screen, const Pending& pending, const std::vector<Run>& runs,
             unsigned drawn, const Run& run, const Stroke& stroke) {
    approach(out, screen, pending, runs, drawn, screen.cursor, run.row, run.first, screen.lookKnown,
             screen.look);
    out += stroke.bytes;
    screen.cursor = stroke.cursor;
    screen.lookKnown = true;
    screen.look = stroke.look;
}

void recordDrawn(Screen& screen, Pending& pending, const Run& run) {
    for (int c = run.first; c <= run.last; ++c) {
        screen.cells[run.row - 1][c - 1] = run.want[static_cast<std::size_t>(c - run.first)];
        pending.cell[run.row - 1][c - 1] = false;
    }
}

// The search over orders: each run's search from each look it may start
// in (one of the looks, or none known), made when first asked for; and
// the points reached, each what it cost and the run and way out last
// drawn, kept by the set of runs drawn as the cheapest way to each cursor
// and look.
struct OrderSearch {
    static constexpr std::size_t starts = lookCount + 2;
    const Screen& screen;
    const Pending& pending;
    const std::vector<Run>& runs;
    std::vector<std::shared_ptr<const StrokeSearch>> searches;
    struct Way {
        long cost;
        int parent, run, exit;
        Cursor cursor;
        bool lookKnown;
        std::uint8_t look;
    };
    std::vector<Way> ways = {};
    std::vector<std::vector<int>> sets = {};
};

const StrokeSearch& searchOf(OrderSearch& o, std::size_t k, bool known, std::uint8_t look) {
    std::shared_ptr<const StrokeSearch>& s =
        o.searches[k * OrderSearch::starts +
                   (known ? std::min<std::size_t>(look, lookCount) : lookCount + 1)];
    if (!s) s = keptSearch(o.runs[k], o.screen, known, look);
    return *s;
}

// The way `next` kept in `into` unless a way to its cursor and look costs
// no more.
void keepWay(OrderSearch& o, std::vector<int>& into, const OrderSearch::Way& next) {
    auto same = std::find_if(into.begin(), into.end(), [&](int i) {
        return o.ways[static_cast<std::size_t>(i)].cursor == next.cursor &&
               o.ways[static_cast<std::size_t>(i)].look == next.look;
    });
    if (same != into.end() && o.ways[static_cast<std::size_t>(*same)].cost <= next.cost) return;
    o.ways.push_back(next);
    if (same != into.end()) *same = static_cast<int>(o.ways.size()) - 1;
    else into.push_back(static_cast<int>(o.ways.size()) - 1);
}

// From way `w` with the runs of `drawn` drawn: run k next, by each of its
// ways out.
void drawNext(OrderSearch& o, unsigned drawn, int w, std::size_t k) {
    const OrderSearch::Way from = o.ways[static_cast<std::size_t>(w)];
    const Run& run = o.runs[k];
    const long reach = approachSize(o.screen, o.pending, o.runs, drawn, from.cursor, run.row,
                                    run.first, from.lookKnown, from.look);
    const StrokeSearch& search = searchOf(o, k, from.lookKnown, from.look);
    const unsigned into = drawn | (1u << k);
    for (std::size_t e = 0; e < search.exits.size(); ++e) {
        const Exit& x = search.exits[e];
        // A way that writes nothing keeps the look (see writeStroke).
        const std::uint8_t look = x.look == otherLook
                                      ? (from.lookKnown ? from.look : std::uint8_t{plain})
                                      : static_cast<std::uint8_t>(x.look);
        keepWay(o, o.sets[into],
                OrderSearch::Way{from.cost + reach + x.cost, w, static_cast<int>(k),
                                 static_cast<int>(e), Cursor{run.row, x.column}, true, look});
    }
}

// The cheapest way through every run, with the return to a look a frame
// may end in.
int cheapestEnd(const OrderSearch& o, unsigned all) {
    int best = -1;
    long bestCost = -1;
    for (const int w : o.sets[all]) {
        const OrderSearch::Way& way = o.ways[static_cast<std::size_t>(w)];
        const Palette::Choice& palette = o.screen.palette;
        const long end =
            way.cost + (mayEndFrameIn(palette, way.look)
                            ? 0
                            : lookChangeSize(true, way.look, resetLook(palette), palette));
        if (best < 0 || end < bestCost) {
            best = w;
            bestCost = end;
        }
    }
    return best;
}

// Every order of the runs and every way out of each (a cursor position and
// a look), over the sets of runs drawn; the cheapest, with the return to a
// look a frame may end in, is drawn.
void drawInCheapestOrder(std::string& out, Screen& screen, Pending& pending,
                         const std::vector<Run>& runs) {
    const std::size_t n = runs.size();
    if (n == 0) return;
    const unsigned all = (1u << n) - 1;
    OrderSearch o{screen, pending, runs,
                  std::vector<std::shared_ptr<const StrokeSearch>>(n * OrderSearch::starts)};
    o.ways.push_back(OrderSearch::Way{0, -1, -1, -1, screen.cursor, screen.lookKnown, screen.look});
    o.sets.resize(all + 1);
    o.sets[0].push_back(0);
    for (unsigned drawn = 0; drawn < all; ++drawn)
        for (std::size_t i = 0; i < o.sets[drawn].size(); ++i)
            for (std::size_t k = 0; k < n; ++k)
                if (!((drawn >> k) & 1)) drawNext(o, drawn, o.sets[drawn][i], k);
    std::vector<int> path;
    for (int w = cheapestEnd(o, all); o.ways[static_cast<std::size_t>(w)].parent >= 0;
         w = o.ways[static_cast<std::size_t>(w)].parent)
        path.push_back(w);
    unsigned drawn = 0;
    for (auto it = path.rbegin(); it != path.rend(); ++it) {
        const OrderSearch::Way& way = o.ways[static_cast<std::size_t>(*it)];
        const auto k = static_cast<std::size_t>(way.run);
        const StrokeSearch& search = searchOf(o, k, screen.lookKnown, screen.look);
        const Stroke stroke =
            writeStroke(search, runs[k], search.exits[static_cast<std::size_t>(way.exit)], screen,
                        screen.lookKnown, screen.look);
        drawRun(out, screen, pending, runs, drawn, runs[k], stroke);
        drawn |= 1u << way.run;
    }
    for (const Run& run : runs) recordDrawn(screen, pending, run);
}

// Of the first few runs still to draw in reading order, the one cheapest
// to reach.
std::size_t cheapestToReach(const Screen& screen, const Pending& pending,
                            const std::vector<Run>& runs) {
    constexpr std::size_t candidates = 8;
    // The record is brought up to date run by run: no run is still to be
    // drawn but those left in the list.
    const std::vector<Run> inRecord;
    std::size_t next = 0;
    long wayCost = -1;
    for (std::size_t i = 0; i < std::min(runs.size(), candidates); ++i) {
        const Run& run = runs[i];
        const Shown& want = run.want.front();
        const long cost =
            approachSize(screen, pending, inRecord, 0, screen.cursor, run.row, run.first,
                         screen.lookKnown, screen.look) +
            (screen.lookKnown && showsIn(want, screen.look)
                 ? 0
                 : lookChangeSize(screen.lookKnown, screen.look, want.look, screen.palette));
        if (wayCost < 0 || cost < wayCost) {
            wayCost = cost;
            next = i;
        }
    }
    return next;
}

// The runs of cells to draw, each in one of its cheapest ways. A frame of
// few runs (every key frame) takes them in the cheapest order of all; a
// frame of more (a first screen) takes as the next run the one cheapest to
// reach of the first few still to draw in reading order, so that its
// search costs a few approaches per run, not one for every run left.
// Returns the number of rows drawn on.
int drawChanges(std::string& out, const Console::State& model, Screen& screen, Pending& pending) {
    std::vector<Run> runs = changedRuns(model, screen, pending);
    bool rowDrawn[Console::rowCount] = {};
    int rows = 0;
    for (const Run& run : runs) {
        if (!rowDrawn[run.row - 1]) ++rows;
        rowDrawn[run.row - 1] = true;
    }
    if (runs.size() <= mostRunsInAnyOrder) {
        drawInCheapestOrder(out, screen, pending, runs);
        return rows;
    }
    const std::vector<Run> inRecord;
    while (!runs.empty()) {
        const std::size_t next = cheapestToReach(screen, pending, runs);
        Run run = std::move(runs[next]);
        runs.erase(runs.begin() + static_cast<std::ptrdiff_t>(next));
        // Runs drawn before it on its row may now let it erase to the end.
        run.eraseToEnd = mayEraseToEnd(model, screen, pending, run.row, run.last);
        const Stroke best = cheapestStroke(run, screen, screen.lookKnown, screen.look);
        drawRun(out, screen, pending, inRecord, 0, run, best);
        recordDrawn(screen, pending, run);
    }
    return rows;
}

// The model drawn where the terminal is large enough; returns the rows
// touched and whether the screen was erased.
std::pair<int, bool> drawModel(std::string& body, const Console::State& model, Screen& screen) {
    int rowsTouched = 0;
    bool erasesScreen = false;
    if (screen.tooSmallShown) {
        body += eraseAll;
        markAllBlank(screen);
        screen.tooSmallShown = false;
        erasesScreen = true;
        rowsTouched = screen.rows;
    }
    Pending pending = pendingCells(model, screen);
    if (eraseBelow(body, model, screen, pending)) {
        erasesScreen = true;
        pending = pendingCells(model, screen);
    }
    rowsTouched = std::max(rowsTouched, drawChanges(body, model, screen, pending));
    for (int r = 1; r <= shownRows(screen); ++r) {
        if (rowAsShown(model, screen, r)) continue;
        std::memcpy(screen.modelShown[r - 1], model.cells[r - 1], sizeof model.cells[r - 1]);
        screen.modelRowShown[r - 1] = true;
    }
    // Some terminals fill the cells a resize adds with the attributes in
    // force: those must show blank.
    if (screen.lookKnown && !mayEndFrameIn(screen.palette, screen.look))
        setLook(body, screen, resetLook(screen.palette));
    return {rowsTouched, erasesScreen};
}

// The cursor where the model has it, shown or hidden as it has it.
void placeCursor(std::string& body, const Console::State& model, Screen& screen) {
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

}  // namespace

bool tooSmall(const Screen& screen) {
    return screen.rows < minimumRows || screen.columns < minimumColumns;
}

std::string tooSmallText(bool utf8, int columns) {
    const char* const forms[] = {"Please make the terminal at least 80 x 24",
                                 "Needs at least 80 x 24", "80 x 24"};
    std::string text;
    for (const char* form : forms) {
        text = form;
        if (static_cast<int>(text.size()) <= columns) break;
    }
    if (static_cast<int>(text.size()) > columns)
        text.resize(static_cast<std::size_t>(std::max(columns, 0)));
    if (utf8) {
        const std::size_t times = text.find(" x ");
        if (times != std::string::npos) text.replace(times + 1, 1, "\xC3\x97");
    }
    return text;
}

std::string frame(const Console::State& model, Screen& screen) {
    std::string body;
    int rowsTouched = 0;
    bool erasesScreen = false;
    if (!tooSmall(screen)) {
        std::tie(rowsTouched, erasesScreen) = drawModel(body, model, screen);
        placeCursor(body, model, screen);
    } else if (!screen.tooSmallShown || !screen.cells[0][0].known) {
        // Drawn again after the terminal forgot it (resized once more).
        drawTooSmall(body, screen);
        erasesScreen = true;
        rowsTouched = screen.rows;  // the erase touches every row
    }
    std::string out;
    // A frame that erases the screen, or a long one over several rows, is
    // shown at once where the terminal supports it (others ignore the mode),
    // so that no half-drawn screen flickers. A short frame reaches the
    // terminal in one piece anyway and is not worth the mode's bytes.
    if (rowsTouched > 1 && (erasesScreen || body.size() > longestUnsynchronizedFrame))
        out = beginSynchronized + body + endSynchronized;
    else out = std::move(body);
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
