#include "optimal_renderer.h"

#include <algorithm>
#include <bit>
#include <bitset>
#include <cstdint>
#include <cstdlib>
#include <optional>

#include "console/appearance.h"
#include "console/code_page_437.h"
#include "support/utf8_text.h"

namespace bench {

namespace {

constexpr int modelRows = 25;
constexpr int modelColumns = 80;
const std::string outputModes = "\x1b[?7l\x1b[?25l";  // auto-wrap off, cursor hidden
const std::string beginSynchronized = "\x1b[?2026h";
const std::string endSynchronized = "\x1b[?2026l";
// The program shows a frame at once (synchronized) when it erases the
// screen, or when it is longer than this and spans several rows.
constexpr std::size_t longestUnsynchronizedFrame = 128;

int digits(int n) {
    int d = 1;
    for (; n >= 10; n /= 10) ++d;
    return d;
}

// A numeric parameter, left out where it is the default 1.
int parameterSize(int n) { return n == 1 ? 0 : digits(n); }
std::string parameter(int n) { return n == 1 ? std::string() : std::to_string(n); }
int csiSize(int n) { return 3 + parameterSize(n); }
std::string csi(int n, char final) { return "\x1b[" + parameter(n) + final; }

std::string joined(const std::vector<std::string>& parts) {
    std::string out;
    for (const std::string& p : parts) out += (out.empty() ? "" : ";") + p;
    return out;
}

// ---- Pens

// The attributes and colours a character is written with. Colours: the
// terminal's own (0), the phosphor (1) or its bright colour (2) in front;
// the terminal's own (0) or black (1) behind.
struct PenSpec {
    bool bold = false, underline = false, blink = false, reverse = false;
    int foreground = 0, background = 0;
    bool operator==(const PenSpec&) const = default;
};

constexpr int maxPens = 96;  // 16 attribute sets, 3 foregrounds, 2 backgrounds
using PenSet = std::bitset<maxPens>;

// Every pen a frame may use, with the SGR sequence from each to each:
// a reset with the parameters wanted (its own 0 left out: an empty first
// parameter is the default) or only the parameters that change, whichever
// is shorter.
struct Pens {
    std::vector<PenSpec> specs;
    std::vector<Pen> drawn;           // as the terminal keeps each
    int unknown = 0;                  // the index for a pen not known
    std::vector<std::string> change;  // [from * count + to], from up to `unknown`
    PenSet erasesPlain;               // erasing in one of them leaves a plain blank
    PenSet mayEnd;                    // one whose blank is the terminal's own
    int plainBackground = 0;
    int plain = 0;  // the pen of plain text
    int widestChange = 0;

    int count() const { return unknown; }
    const std::string& sgr(int from, int to) const {
        return change[static_cast<std::size_t>(from * count() + to)];
    }
    int sgrSize(int from, int to) const { return static_cast<int>(sgr(from, to).size()); }
    int indexOf(const PenSpec& spec) const {
        for (int i = 0; i < count(); ++i)
            if (specs[static_cast<std::size_t>(i)] == spec) return i;
        return unknown;
    }
    // The pen a blank may be written in (no attributes: bold and blink show
    // nothing on it, yet a terminal that draws bold by overstriking leaves
    // marks), or, for an erase, the pen with what the erase cannot give
    // turned off.
    int withoutBlankLook(int pen, bool erasing) const {
        if (pen >= count()) return plain;
        PenSpec p = specs[static_cast<std::size_t>(pen)];
        p.reverse = false;
        p.underline = p.underline && erasing;
        p.bold = p.bold && erasing;
        p.blink = p.blink && erasing;
        p.background = plainBackground;
        return indexOf(p);
    }
    int indexOf(const Pen& pen) const {
        for (int i = 0; i < count(); ++i)
            if (drawn[static_cast<std::size_t>(i)] == pen) return i;
        return unknown;
    }
};

Pens pensFor(const Palette::Choice& palette) {
    Pens pens;
    const bool coloured = palette.phosphor != Palette::Phosphor::none;
    const std::string foreground[3] = {"39", Palette::foreground(palette, false),
                                       Palette::foreground(palette, true)};
    const std::string background[2] = {"49", Palette::blackBackground(palette)};
    pens.plainBackground = coloured ? 1 : 0;
    for (int fg = 0; fg < (coloured ? 3 : 1); ++fg)
        for (int bg = 0; bg < (coloured ? 2 : 1); ++bg)
            for (int a = 0; a < 16; ++a)
                pens.specs.push_back(
                    PenSpec{(a & 1) != 0, (a & 2) != 0, (a & 4) != 0, (a & 8) != 0, fg, bg});
    pens.unknown = static_cast<int>(pens.specs.size());
    pens.plain = pens.indexOf(coloured ? PenSpec{false, false, false, false, 1, 1} : PenSpec{});
    auto set = [&](const PenSpec& p) {
        std::vector<std::string> s;
        if (p.bold) s.push_back("1");
        if (p.underline) s.push_back("4");
        if (p.blink) s.push_back("5");
        if (p.reverse) s.push_back("7");
        if (p.foreground) s.push_back(foreground[p.foreground]);
        if (p.background) s.push_back(background[p.background]);
        return s;
    };
    auto reset = [&](const PenSpec& to) {
        const std::vector<std::string> s = set(to);
        return s.empty() ? std::string("\x1b[m") : "\x1b[;" + joined(s) + "m";
    };
    const int n = pens.count();
    pens.change.resize(static_cast<std::size_t>((n + 1) * n));
    for (int from = 0; from <= n; ++from)
        for (int to = 0; to < n; ++to) {
            const PenSpec& t = pens.specs[static_cast<std::size_t>(to)];
            std::string best = reset(t);
            if (from < n) {
                const PenSpec& f = pens.specs[static_cast<std::size_t>(from)];
                std::vector<std::string> changes;
                if (f.bold != t.bold) changes.push_back(t.bold ? "1" : "22");
                if (f.underline != t.underline) changes.push_back(t.underline ? "4" : "24");
                if (f.blink != t.blink) changes.push_back(t.blink ? "5" : "25");
                if (f.reverse != t.reverse) changes.push_back(t.reverse ? "7" : "27");
                if (f.foreground != t.foreground) changes.push_back(foreground[t.foreground]);
                if (f.background != t.background) changes.push_back(background[t.background]);
                const std::string incremental =
                    changes.empty() ? std::string() : "\x1b[" + joined(changes) + "m";
                if (incremental.size() <= best.size()) best = incremental;
            }
            pens.widestChange = std::max(pens.widestChange, static_cast<int>(best.size()));
            pens.change[static_cast<std::size_t>(from * n + to)] = std::move(best);
        }
    for (int i = 0; i < n; ++i) {
        const PenSpec& p = pens.specs[static_cast<std::size_t>(i)];
        // What the terminal makes of the pen's SGR: the replay compares pens.
        VirtualTerminal terminal(1, 2);
        terminal.feed(reset(p) + "x");
        pens.drawn.push_back(terminal.screen().at(1, 1).pen);
        // Erasing fills with the background, which reverse video would not give.
        pens.erasesPlain[static_cast<std::size_t>(i)] =
            !p.reverse && p.background == pens.plainBackground;
        pens.mayEnd[static_cast<std::size_t>(i)] = !p.reverse && !p.underline && p.background == 0;
    }
    return pens;
}

// ---- Moves

// Where the cursor stands: 0 for a row or column not known (the column
// after a character in the last column, where terminals differ).
struct Position {
    int row = 0, column = 0;
    bool operator==(const Position&) const = default;
};

// The cheapest way to a cell: CUP, or a vertical and a horizontal part.
// Vertical: VPA, CUU/CUD, line feeds (output processing is off, so they
// keep the column; never on the last row) or reverse index (never on the
// first). Horizontal: CR, CR then CUF, CHA, CUF/CUB or backspaces.
struct MovePlan {
    int size = 0;
    bool cup = false;
    char vertical = 0;  // 'd', 'A', 'B', '\n', 'M' (ESC M), 0: none
    int verticalCount = 0;
    char horizontal = 0;  // '\r', 'r' (CR CUF), 'G', 'C', 'D', '\b', 0: none
    int horizontalCount = 0;
};

MovePlan planMove(Position from, Position to) {
    MovePlan plan;
    if (from == to && from.row && from.column) return plan;
    plan.cup = true;
    plan.size = 3 + parameterSize(to.row) + (to.column == 1 ? 0 : 1 + digits(to.column));
    if (!from.row) return plan;
    int vSize = 0, vCount = 0;
    char v = 0;
    if (from.row != to.row) {
        const int n = std::abs(to.row - from.row);
        v = 'd';
        vCount = to.row;
        vSize = 3 + parameterSize(to.row);
        if (csiSize(n) < vSize) {
            v = to.row > from.row ? 'B' : 'A';
            vCount = n;
            vSize = csiSize(n);
        }
        const int bytes = to.row > from.row ? n : 2 * n;
        if (bytes < vSize) {
            v = to.row > from.row ? '\n' : 'M';
            vCount = n;
            vSize = bytes;
        }
    }
    int hSize = 0, hCount = 0;
    char h = 0;
    if (from.column != to.column || !from.column) {
        h = to.column == 1 ? '\r' : 'r';
        hCount = to.column - 1;
        hSize = to.column == 1 ? 1 : 1 + csiSize(to.column - 1);
        if (3 + parameterSize(to.column) < hSize) {
            h = 'G';
            hCount = to.column;
            hSize = 3 + parameterSize(to.column);
        }
        if (from.column) {
            const int n = std::abs(to.column - from.column);
            if (csiSize(n) < hSize) {
                h = to.column > from.column ? 'C' : 'D';
                hCount = n;
                hSize = csiSize(n);
            }
            if (to.column < from.column && n < hSize) {
                h = '\b';
                hCount = n;
                hSize = n;
            }
        }
    }
    if (vSize + hSize < plan.size) plan = MovePlan{vSize + hSize, false, v, vCount, h, hCount};
    return plan;
}

std::string moveBytes(Position from, Position to) {
    const MovePlan p = planMove(from, to);
    if (p.cup)
        return "\x1b[" + (to.row == 1 ? std::string() : std::to_string(to.row)) +
               (to.column == 1 ? std::string() : ";" + std::to_string(to.column)) + "H";
    std::string out;
    switch (p.vertical) {
        case '\n': out.append(static_cast<std::size_t>(p.verticalCount), '\n'); break;
        case 'M':
            for (int i = 0; i < p.verticalCount; ++i) out += "\x1bM";
            break;
        case 0: break;
        default: out += csi(p.verticalCount, p.vertical);
    }
    switch (p.horizontal) {
        case '\r': out += '\r'; break;
        case 'r': out += "\r" + csi(p.horizontalCount, 'C'); break;
        case '\b': out.append(static_cast<std::size_t>(p.horizontalCount), '\b'); break;
        case 0: break;
        default: out += csi(p.horizontalCount, p.horizontal);
    }
    return out;
}

// The size of every move, planned once: the search asks for the same few
// thousand positions millions of times.
int moveSize(Position from, Position to) {
    constexpr int places = (modelRows + 1) * (modelColumns + 2);
    static const std::vector<std::int8_t> sizes = [] {
        std::vector<std::int8_t> all(static_cast<std::size_t>(places) * places);
        for (int a = 0; a < places; ++a)
            for (int b = 0; b < places; ++b) {
                const Position f{a / (modelColumns + 2), a % (modelColumns + 2)};
                const Position t{b / (modelColumns + 2), b % (modelColumns + 2)};
                // Only cells are moved to, and a row not known comes with a
                // column not known.
                if (t.row && t.column)
                    all[static_cast<std::size_t>(a) * places + b] =
                        static_cast<std::int8_t>(planMove(f, t).size);
            }
        return all;
    }();
    return sizes[static_cast<std::size_t>(from.row * (modelColumns + 2) + from.column) * places +
                 static_cast<std::size_t>(to.row * (modelColumns + 2) + to.column)];
}

// ---- What each cell must show

// The looks a model cell can have, and one more for a plain blank, which
// shows alike in any pen without underline or reverse video.
constexpr int plainBlankClass = 16;
constexpr int classCount = 17;

struct Target {
    bool written = false;
    int cls = plainBlankClass;
    std::string glyph;  // UTF-8
};

// For each look, the pens a cell may be written in, and the pens it may
// show in: a plain blank is written without attributes (bold and blink show
// nothing on it, yet a terminal that draws bold by overstriking leaves
// marks), but one erased in bold shows its bold in some terminals' record
// of the cell (libvterm 0.1.4), never on the screen.
struct Classes {
    PenSet accepts[classCount];
    PenSet shows[classCount];
    std::vector<int> pens[classCount];
};

PenSpec penOfLook(const Appearance::Look& look, bool coloured) {
    const bool high = look.intensity == Appearance::Intensity::high;
    // With a palette, high intensity is the bright colour instead of bold.
    return coloured ? PenSpec{false, look.underline, look.blink, look.reverse, high ? 2 : 1, 1}
                    : PenSpec{high, look.underline, look.blink, look.reverse, 0, 0};
}

int classOf(const Appearance::Look& look) {
    return (look.intensity == Appearance::Intensity::high ? 1 : 0) | (look.underline ? 2 : 0) |
           (look.blink ? 4 : 0) | (look.reverse ? 8 : 0);
}

Classes classesFor(const Pens& pens, bool coloured) {
    Classes c;
    for (int cls = 0; cls < 16; ++cls) {
        Appearance::Look look;
        look.intensity = (cls & 1) ? Appearance::Intensity::high : Appearance::Intensity::normal;
        look.underline = (cls & 2) != 0;
        look.blink = (cls & 4) != 0;
        look.reverse = (cls & 8) != 0;
        const int pen = pens.indexOf(penOfLook(look, coloured));
        c.accepts[cls][static_cast<std::size_t>(pen)] = true;
        c.shows[cls][static_cast<std::size_t>(pen)] = true;
    }
    for (int i = 0; i < pens.count(); ++i) {
        const PenSpec& p = pens.specs[static_cast<std::size_t>(i)];
        const bool showsPlain = !p.underline && !p.reverse && p.background == pens.plainBackground;
        c.shows[plainBlankClass][static_cast<std::size_t>(i)] = showsPlain;
        c.accepts[plainBlankClass][static_cast<std::size_t>(i)] = showsPlain && !p.bold && !p.blink;
    }
    for (int cls = 0; cls < classCount; ++cls)
        for (int i = 0; i < pens.count(); ++i)
            if (c.accepts[cls][static_cast<std::size_t>(i)]) c.pens[cls].push_back(i);
    return c;
}

// Code page 437's full block.
constexpr std::uint8_t fullBlock = 219;

Target targetOf(const ModelCell& m, bool coloured) {
    Appearance::Shown shown = Appearance::shownFor(m.code, m.attribute);
    // In a monitor's colours the program draws a full block that does not
    // blink as a blank lit by reverse video (some terminals draw the glyph
    // with gaps), so the screen must show that blank: a reversed block is
    // an unlit one.
    if (coloured && shown.code == fullBlock && !shown.look.blink) {
        Appearance::Look lit;
        lit.intensity = shown.look.intensity;
        lit.reverse = true;
        shown = shown.look.reverse ? Appearance::Shown{} : Appearance::Shown{' ', lit};
    }
    Target t;
    t.written = m.written;
    t.glyph = std::string(CodePage437::utf8(shown.code));
    t.cls = shown == Appearance::Shown{} ? plainBlankClass : classOf(shown.look);
    return t;
}

// ---- One frame

struct Run {
    int row, first, last;
};

// A way out of a run: where it leaves the cursor and pen, at what cost,
// with its bytes.
struct Exit {
    int column;  // 0: not known
    int pen;
    int cost;
    std::string bytes;
};

class FrameSearch {
public:
    FrameSearch(const OptimumRules& rules, const Pens& pens, const Classes& classes,
                const ModelFrame& model)
        : rules_(rules),
          pens_(pens),
          classes_(classes),
          rows_(std::min(rules.rows, modelRows)),
          erases_(rules.backgroundErase || rules.palette.phosphor == Palette::Phosphor::none) {
        for (int r = 1; r <= modelRows; ++r)
            for (int c = 1; c <= modelColumns; ++c)
                target(r, c) =
                    targetOf(model.at(r, c), rules.palette.phosphor != Palette::Phosphor::none);
    }

    // The cells the terminal already shows as they should be.
    void showsAlready(int row, int column) { satisfied_[row - 1][column - 1] = true; }
    bool satisfied(int row, int column) const { return satisfied_[row - 1][column - 1]; }
    const Target& targetAt(int row, int column) const { return targets_[row - 1][column - 1]; }

    // The cheapest bytes for the frame from the cursor and pen given.
    std::string best(Position cursor, int pen, bool first) {
        std::string bestBytes;
        long bestCost = -1;
        auto consider = [&](const std::string& bytes) {
            const std::string whole = (first ? outputModes : std::string()) + bytes;
            if (bestCost < 0 || static_cast<long>(whole.size()) < bestCost) {
                bestCost = static_cast<long>(whole.size());
                bestBytes = whole;
            }
        };
        // The frame's searches, each bound by the cheapest found before it:
        // drawing without an erase (for a key's frame the cheapest, and
        // quickly found), then erasing from the start of a row to the end of
        // the screen (or all of it), where every cell from there on is the
        // model's and the terminal is the screen's size, the widest erase
        // first (on a first screen the cheapest).
        std::vector<int> erases = {0};
        if (erases_ && rules_.columns == modelColumns && rules_.rows <= modelRows)
            for (int from = rows_; from >= 1; --from) {
                bool allWritten = true;
                for (int r = from; r <= rows_ && allWritten; ++r)
                    for (int c = 1; c <= modelColumns && allWritten; ++c)
                        allWritten = targetAt(r, c).written;
                if (!allWritten) break;
                erases.insert(erases.begin() + 1, from);
            }
        const long modes = first ? static_cast<long>(outputModes.size()) : 0;
        for (const int from : erases) {
            // Every cell that is not a plain blank is written again after it.
            long floor = from ? 3 : 0;
            for (int r = 1; r <= rows_; ++r)
                for (int c = 1; c <= modelColumns; ++c)
                    if (!plainBlank(r, c) &&
                        (from && r >= from ? targetAt(r, c).written : needs(r, c)))
                        floor += static_cast<long>(targetAt(r, c).glyph.size());
            if (bestCost >= 0 && modes + floor >= bestCost) continue;
            const std::optional<std::string> bytes =
                search(cursor, pen, from, bestCost < 0 ? -1 : bestCost - modes);
            if (bytes) consider(*bytes);
        }
        return bestBytes;
    }

private:
    const OptimumRules& rules_;
    const Pens& pens_;
    const Classes& classes_;
    int rows_;
    bool erases_;  // erased cells show as a plain blank
    Target targets_[modelRows][modelColumns];
    bool satisfied_[modelRows][modelColumns] = {};
    // During a search: the cells to draw and the runs they make.
    bool need_[modelRows][modelColumns] = {};
    std::vector<Run> runs_;
    // Each run's ways out from each pen (and the pen not known), found when
    // first asked for.
    std::vector<std::vector<Exit>> exits_;
    std::vector<bool> exitsKnown_;

public:
    long statesLeftOut_ = 0;

private:
    Target& target(int row, int column) { return targets_[row - 1][column - 1]; }
    // The most a state can cost to reach from any other: a cursor move (CUP
    // to row 25, column 80) and a pen change.
    int detour() const { return 8 + pens_.widestChange; }
    bool needs(int row, int column) const {
        return row <= rows_ && targetAt(row, column).written && !satisfied(row, column);
    }
    bool need(int row, int column) const { return need_[row - 1][column - 1]; }
    bool accepts(int row, int column, int pen) const {
        return pen < pens_.count() &&
               classes_.accepts[targetAt(row, column).cls][static_cast<std::size_t>(pen)];
    }
    bool plainBlank(int row, int column) const {
        return targetAt(row, column).cls == plainBlankClass;
    }
    int glyphSize(int row, int column) const {
        return static_cast<int>(targetAt(row, column).glyph.size());
    }

    // ---- A run's cells in every way: each written in a pen that shows it
    // (and, with REP, repeated), blanks erased (ECH, or EL to the end of the
    // row) and then stepped over.

    enum Op : std::uint8_t { none, write, skip, erase, eraseRest };
    struct Node {
        int cost = -1;
        int from = -1;
        Op op = none;
        int pen = 0;
        int count = 0;
    };

    // Counts of blanks (or repeats) worth trying in one step: a partial step
    // can only win by a digit, which the cells left over must not cost back.
    static bool worthTrying(int k, int most) { return k <= 9 || k >= most - 2; }

    // EL at this cell: every cell from it to the end of the row is the
    // model's, and those outside the run are plain blanks.
    bool eraseToEndAllowed(const Run& run, int column) const {
        if (rules_.columns != modelColumns) return false;
        for (int c = column; c <= modelColumns; ++c)
            if (!targetAt(run.row, c).written || (c > run.last && !plainBlank(run.row, c)))
                return false;
        return true;
    }

    const std::vector<Exit>& exitsOf(std::size_t runIndex, int startPen) {
        const std::size_t k = runIndex * static_cast<std::size_t>(pens_.count() + 1) +
                              static_cast<std::size_t>(startPen);
        if (!exitsKnown_[k]) {
            exits_[k] = searchRun(runs_[runIndex], startPen);
            exitsKnown_[k] = true;
        }
        return exits_[k];
    }

    std::vector<Exit> searchRun(const Run& run, int startPen) {
        const int length = run.last - run.first + 1;
        const int penStates = pens_.count() + 1;
        auto index = [&](int i, int pen, int erased) { return (i * penStates + pen) * 2 + erased; };
        std::vector<Node> nodes(static_cast<std::size_t>((length + 1) * penStates * 2));
        auto relax = [&](int to, int cost, int from, Op op, int pen, int count) {
            Node& n = nodes[static_cast<std::size_t>(to)];
            if (n.cost >= 0 && n.cost <= cost) return;
            n = Node{cost, from, op, pen, count};
        };
        struct Way {
            int cost, node, column, pen;
        };
        std::vector<Way> ways;
        auto leave = [&](int cost, int node, int column, int pen) {
            for (Way& w : ways)
                if (w.column == column && w.pen == pen) {
                    if (cost < w.cost) w = Way{cost, node, column, pen};
                    return;
                }
            ways.push_back(Way{cost, node, column, pen});
        };
        auto at = [&](int i) { return Position{run.row, run.first + i}; };
        // The pens worth being in: the one in force, those of the run's cells
        // and of plain text, and each of them with what shows on a blank
        // turned off (for blanks and erases).
        PenSet useful;
        auto use = [&](int pen) {
            if (pen < pens_.count()) useful[static_cast<std::size_t>(pen)] = true;
        };
        use(startPen);
        use(pens_.plain);
        for (int c = run.first; c <= run.last; ++c)
            if (!plainBlank(run.row, c)) use(classes_.pens[targetAt(run.row, c).cls].front());
        for (int pen = 0; pen < pens_.count(); ++pen)
            if (useful[static_cast<std::size_t>(pen)] || pen == startPen) {
                use(pens_.withoutBlankLook(pen, false));
                use(pens_.withoutBlankLook(pen, true));
            }
        use(pens_.withoutBlankLook(startPen, false));
        use(pens_.withoutBlankLook(startPen, true));
        std::vector<int> blankPens, erasePens;
        for (int pen = 0; pen < pens_.count(); ++pen) {
            if (!useful[static_cast<std::size_t>(pen)]) continue;
            if (classes_.accepts[plainBlankClass][static_cast<std::size_t>(pen)])
                blankPens.push_back(pen);
            if (pens_.erasesPlain[static_cast<std::size_t>(pen)]) erasePens.push_back(pen);
        }
        nodes[static_cast<std::size_t>(index(0, startPen, 0))].cost = 0;
        for (int i = 0; i <= length; ++i)
            for (int erased = 0; erased < 2; ++erased)
                for (int pen = 0; pen < penStates; ++pen) {
                    const int here = index(i, pen, erased);
                    const int cost = nodes[static_cast<std::size_t>(here)].cost;
                    if (cost < 0) continue;
                    if (i == length) {
                        // After a character in the last column, the column is not known.
                        leave(cost, here, run.last >= rules_.columns ? 0 : run.last + 1, pen);
                        continue;
                    }
                    const int column = run.first + i;
                    const Target& t = targetAt(run.row, column);
                    for (int to : t.cls == plainBlankClass ? blankPens : classes_.pens[t.cls]) {
                        const int written =
                            cost + pens_.sgrSize(pen, to) + glyphSize(run.row, column);
                        relax(index(i + 1, to, erased), written, here, write, to, 1);
                        if (!rules_.repeat) continue;
                        int same = 0;
                        while (i + 1 + same < length &&
                               targetAt(run.row, column + 1 + same).glyph == t.glyph &&
                               accepts(run.row, column + 1 + same, to))
                            ++same;
                        for (int n = 1; n <= same; ++n)
                            if (worthTrying(n, same))
                                relax(index(i + 1 + n, to, erased), written + csiSize(n), here,
                                      write, to, 1 + n);
                    }
                    if (t.cls != plainBlankClass || !erases_) continue;
                    int blanks = 0;
                    while (i + blanks < length && plainBlank(run.row, column + blanks)) ++blanks;
                    if (erased) {
                        for (int k = 1; k <= blanks; ++k) {
                            if (!worthTrying(k, blanks)) continue;
                            if (i + k == length) leave(cost, here, column, pen);
                            else
                                relax(index(i + k, pen, 1), cost + moveSize(at(i), at(i + k)), here,
                                      skip, pen, k);
                        }
                        continue;
                    }
                    const bool toEnd = eraseToEndAllowed(run, column);
                    for (int to : erasePens) {
                        const int change = cost + pens_.sgrSize(pen, to);
                        if (toEnd) relax(index(i, to, 1), change + 3, here, eraseRest, to, 0);
                        for (int k = 1; k <= blanks; ++k) {
                            if (!worthTrying(k, blanks)) continue;
                            const int erasing = change + csiSize(k);
                            if (i + k == length) {
                                // The cursor stays where the erase began.
                                nodes.push_back(Node{erasing, here, erase, to, k});
                                leave(erasing, static_cast<int>(nodes.size()) - 1, column, to);
                            } else {
                                relax(index(i + k, to, 0), erasing + moveSize(at(i), at(i + k)),
                                      here, erase, to, k);
                            }
                        }
                    }
                }
        // A way out dearer than the cheapest by more than the dearest move
        // and pen change can never be part of the cheapest frame.
        // Nor one that another way out turns into for no more than it costs
        // (a move there and a pen change: both cost no more than the two
        // steps they stand for). A column not known is reached from anywhere
        // on its row.
        int cheapest = -1;
        for (const Way& w : ways)
            if (cheapest < 0 || w.cost < cheapest) cheapest = w.cost;
        auto turnsInto = [&](const Way& from, const Way& to) {
            const int move =
                to.column ? moveSize(Position{run.row, from.column}, Position{run.row, to.column})
                          : 0;
            return from.cost + move + pens_.sgrSize(from.pen, to.pen) <= to.cost;
        };
        std::vector<Exit> exits;
        for (std::size_t k = 0; k < ways.size(); ++k) {
            const Way& w = ways[k];
            if (w.cost > cheapest + detour()) continue;
            bool dominated = false;
            for (std::size_t o = 0; o < ways.size() && !dominated; ++o)
                dominated = o != k && turnsInto(ways[o], w) && (!turnsInto(w, ways[o]) || o < k);
            if (dominated) continue;
            std::vector<int> path;
            for (int n = w.node; n >= 0 && nodes[static_cast<std::size_t>(n)].op != none;
                 n = nodes[static_cast<std::size_t>(n)].from)
                path.push_back(n);
            std::string bytes;
            int pen = startPen, i = 0;
            for (auto p = path.rbegin(); p != path.rend(); ++p) {
                const Node& n = nodes[static_cast<std::size_t>(*p)];
                if (n.op != skip) bytes += pens_.sgr(pen, n.pen);
                pen = n.pen;
                const bool last = p + 1 == path.rend();
                switch (n.op) {
                    case write:
                        bytes += targetAt(run.row, run.first + i).glyph;
                        if (n.count > 1) bytes += csi(n.count - 1, 'b');
                        i += n.count;
                        break;
                    case eraseRest: bytes += "\x1b[K"; break;
                    case erase:
                        bytes += csi(n.count, 'X');
                        if (!(last && i + n.count == length))
                            bytes += moveBytes(at(i), at(i + n.count));
                        i += n.count;
                        break;
                    case skip:
                        bytes += moveBytes(at(i), at(i + n.count));
                        i += n.count;
                        break;
                    case none: break;
                }
            }
            exits.push_back(Exit{w.column, w.pen, w.cost, std::move(bytes)});
        }
        return exits;
    }

    // ---- From one run to the next: a move, or the cells before the run
    // that already show right written again in the pen in force.
    struct Approach {
        int cost;
        int from;  // the column the cells are written again from; 0: a move only
    };

    Approach approach(Position cursor, int pen, const Run& run) const {
        const Position start{run.row, run.first};
        Approach best{moveSize(cursor, start), 0};
        int again = 0;
        for (int c = run.first - 1; c >= 1 && c >= run.first - 8; --c) {
            if (!targetAt(run.row, c).written || need(run.row, c) || !accepts(run.row, c, pen))
                break;
            again += glyphSize(run.row, c);
            const int cost = moveSize(cursor, Position{run.row, c}) + again;
            if (cost < best.cost) best = Approach{cost, c};
        }
        return best;
    }

    std::string approachBytes(Position cursor, const Run& run, const Approach& a) const {
        if (!a.from) return moveBytes(cursor, Position{run.row, run.first});
        std::string out = moveBytes(cursor, Position{run.row, a.from});
        for (int c = a.from; c < run.first; ++c) out += targetAt(run.row, c).glyph;
        return out;
    }

    // ---- The order of the runs: every order for few runs, else those that
    // keep each run within a window of reading order.

    // A state the search reached: its cost, and how from its parent (the
    // run drawn, the approach to it and the way out of it; a root names the
    // erase it begins with instead).
    struct Entry {
        long cost;
        int parent;
        int run;  // -1: a root
        int exit;
        int approachFrom;
        Position cursor;
        int pen;
    };

    // The cheapest bytes for the frame after the erase named (0: none), or
    // nothing where none cost less than `bound` (negative: no bound).
    std::optional<std::string> search(Position cursor, int pen, int eraseFrom, long bound) {
        for (int r = 1; r <= modelRows; ++r)
            for (int c = 1; c <= modelColumns; ++c)
                // An erase leaves plain blanks, and every other cell to draw again.
                need_[r - 1][c - 1] = eraseFrom && r >= eraseFrom
                                          ? targetAt(r, c).written && !plainBlank(r, c)
                                          : needs(r, c);
        runs_.clear();
        bool rowDrawn[modelRows] = {};
        for (int r = 1; r <= rows_; ++r)
            for (int c = 1; c <= modelColumns; ++c) {
                if (!need(r, c)) continue;
                int last = c;
                while (last < modelColumns && need(r, last + 1)) ++last;
                runs_.push_back(Run{r, c, last});
                rowDrawn[r - 1] = true;
                c = last;
            }
        const int n = static_cast<int>(runs_.size());
        const int window = n <= rules_.exactRuns ? std::max(n - 1, 0) : rules_.window;
        const std::size_t masks = std::size_t{1} << window;
        int rowsTouched = 0;
        for (int r = 1; r <= rows_; ++r) rowsTouched += rowDrawn[r - 1];
        const bool synchronized = rowsTouched > 1 && eraseFrom;
        // What the states must cost less than, the runs still to draw
        // included: the bound, less the synchronized output that every way
        // of an erasing frame over several rows adds.
        const long limit = bound < 0 ? -1 : bound - (synchronized ? 16 : 0);
        // No run costs less than its glyphs (a plain blank at least erased:
        // ECH or EL, three bytes for a stretch, or written, one a blank) and
        // the way to it, a byte at least: runs are separated by cells not
        // drawn, so no run ends where another begins.
        std::vector<long> leastAfter(static_cast<std::size_t>(n) + 1, 0);
        for (int j = n - 1; j >= 0; --j) {
            const Run& run = runs_[static_cast<std::size_t>(j)];
            long least = 1;
            for (int c = run.first; c <= run.last;) {
                int same = 1;
                while (c + same <= run.last &&
                       plainBlank(run.row, c + same) == plainBlank(run.row, c) &&
                       targetAt(run.row, c + same).glyph == targetAt(run.row, c).glyph)
                    ++same;
                const long written = static_cast<long>(same) * glyphSize(run.row, c);
                if (!plainBlank(run.row, c))
                    // With REP a glyph and its repeats, three bytes at least.
                    least +=
                        rules_.repeat ? std::min(written, glyphSize(run.row, c) + 3L) : written;
                else if (c + same <= run.last)
                    // Blanks written, erased or stepped over (no move right
                    // is shorter than three bytes); those that end a run
                    // may come free after an erase to the end of the row
                    // before them, which costs three bytes and a step.
                    least += std::min<long>(written, erases_ ? 3 : written);
                c += same;
            }
            leastAfter[static_cast<std::size_t>(j)] =
                leastAfter[static_cast<std::size_t>(j) + 1] + least;
        }
        auto leastToDraw = [&](int i, std::size_t mask) {
            long least = leastAfter[static_cast<std::size_t>(i)];
            for (int b = 0; b < window && i + 1 + b < n; ++b)
                if ((mask >> b) & 1)
                    least -= leastAfter[static_cast<std::size_t>(i + 1 + b)] -
                             leastAfter[static_cast<std::size_t>(i + 2 + b)];
            return least;
        };
        exits_.assign(static_cast<std::size_t>(n) * (pens_.count() + 1), {});
        exitsKnown_.assign(exits_.size(), false);
        // A state names the runs drawn: all before run i, and of the `window`
        // after it those in the mask. Every step draws one run, so the states
        // of one count of runs drawn lead only to those of the next: two
        // levels are kept, each a list of the states offered to each set
        // (i, counted from `done - window`, and the mask), sorted out when
        // the set's turn comes.
        const std::size_t slots = static_cast<std::size_t>(window + 1) * masks;
        std::vector<std::vector<Entry>> level(slots), nextLevel(slots);
        std::vector<long> nextCheapest(slots, -1);
        std::vector<Entry> entries;
        std::vector<std::string> roots;
        // The cheapest state offered to a set for each cursor and pen, found
        // through a table of every cursor and pen marked by the set's turn.
        const std::size_t keys = static_cast<std::size_t>(modelRows + 2) * (modelColumns + 2) *
                                 static_cast<std::size_t>(pens_.count() + 1);
        std::vector<unsigned> turnOf(keys, 0);
        std::vector<int> slotOf(keys, 0);
        unsigned turn = 0;
        auto key = [&](Position p, int pen) {
            return static_cast<std::size_t>(
                (p.row * (modelColumns + 2) + p.column) * (pens_.count() + 1) + pen);
        };
        // A state dearer than the cheapest of its set by more than the
        // dearest move and pen change can never come out cheaper.
        const long detour = this->detour();
        auto offer = [&](std::size_t slot, const Entry& e) {
            long& cheapest = nextCheapest[slot];
            if (cheapest >= 0 && e.cost > cheapest + detour) return;
            if (cheapest < 0 || e.cost < cheapest) cheapest = e.cost;
            nextLevel[slot].push_back(e);
        };
        // The states of a set worth going on from, entered in `entries`
        // (where their successors name them): the cheapest for each cursor
        // and pen, no dearer than the cheapest by more than a detour, and
        // of those the cheapest few at most (none are left out on the
        // benchmark's screens: see statesLeftOut).
        std::vector<Entry> kept;
        auto sortOut = [&](std::vector<Entry>& offered, std::vector<int>& from) {
            from.clear();
            kept.clear();
            if (offered.empty()) return;
            long cheapest = offered.front().cost;
            for (const Entry& e : offered) cheapest = std::min(cheapest, e.cost);
            ++turn;
            for (const Entry& e : offered) {
                if (e.cost > cheapest + detour) continue;
                const std::size_t k = key(e.cursor, e.pen);
                if (turnOf[k] != turn) {
                    turnOf[k] = turn;
                    slotOf[k] = static_cast<int>(kept.size());
                    kept.push_back(e);
                } else if (e.cost < kept[static_cast<std::size_t>(slotOf[k])].cost) {
                    kept[static_cast<std::size_t>(slotOf[k])] = e;
                }
            }
            offered.clear();
            if (kept.size() > static_cast<std::size_t>(rules_.states)) {
                std::nth_element(kept.begin(), kept.begin() + rules_.states, kept.end(),
                                 [](const Entry& a, const Entry& b) { return a.cost < b.cost; });
                statesLeftOut_ += static_cast<long>(kept.size()) - rules_.states;
                kept.resize(static_cast<std::size_t>(rules_.states));
            }
            for (const Entry& e : kept) {
                entries.push_back(e);
                from.push_back(static_cast<int>(entries.size()) - 1);
            }
        };
        // Level 0 has one set, i = 0 with nothing in the mask: slot
        // `window` * masks.
        const std::size_t firstSlot = static_cast<std::size_t>(window) * masks;
        auto root = [&](const std::string& bytes, Position at, int inPen) {
            roots.push_back(bytes);
            offer(firstSlot, Entry{static_cast<long>(bytes.size()), -1, -1,
                                   static_cast<int>(roots.size()) - 1, 0, at, inPen});
        };
        if (!eraseFrom) {
            root("", cursor, pen);
        } else {
            // Erased in the pen in force or one of the screen's, with what an
            // erase cannot give turned off.
            PenSet erasing;
            erasing[static_cast<std::size_t>(pens_.withoutBlankLook(pen, true))] = true;
            for (int r = 1; r <= rows_; ++r)
                for (int c = 1; c <= modelColumns; ++c)
                    if (!plainBlank(r, c))
                        erasing[static_cast<std::size_t>(pens_.withoutBlankLook(
                            classes_.pens[targetAt(r, c).cls].front(), true))] = true;
            for (int to = 0; to < pens_.count(); ++to) {
                if (!erasing[static_cast<std::size_t>(to)]) continue;
                const std::string& change = pens_.sgr(pen, to);
                const Position home{eraseFrom, 1};
                root(moveBytes(cursor, home) + change + "\x1b[J", home, to);
                // The whole screen, from wherever the cursor stands.
                if (eraseFrom == 1) root(change + "\x1b[2J", cursor, to);
            }
        }
        std::vector<int> from;
        for (int done = 0; done <= n; ++done) {
            std::swap(level, nextLevel);
            std::fill(nextCheapest.begin(), nextCheapest.end(), -1);
            if (done == n) break;
            for (int i = std::max(0, done - window); i <= done; ++i)
                for (std::size_t mask = 0; mask < masks; ++mask) {
                    const std::size_t slot =
                        static_cast<std::size_t>(i - done + window) * masks + mask;
                    if (level[slot].empty()) continue;
                    sortOut(level[slot], from);
                    for (int b = -1; b < window; ++b) {
                        const int j = i + 1 + b;
                        if (j >= n || (b >= 0 && (mask >> b) & 1)) continue;
                        int nextI = i;
                        std::size_t nextMask = mask | (b >= 0 ? std::size_t{1} << b : 0);
                        if (b < 0) {
                            std::size_t all = (mask << 1) | 1;
                            while (all & 1) {
                                all >>= 1;
                                ++nextI;
                            }
                            nextMask = all >> 1;
                        }
                        const std::size_t next =
                            static_cast<std::size_t>(nextI - (done + 1) + window) * masks +
                            nextMask;
                        const Run& run = runs_[static_cast<std::size_t>(j)];
                        const long rest = leastToDraw(nextI, nextMask);
                        for (int e : from) {
                            const Entry state = entries[static_cast<std::size_t>(e)];
                            if (limit >= 0 && state.cost + rest >= limit) continue;
                            const Approach a = approach(state.cursor, state.pen, run);
                            const std::vector<Exit>& exits =
                                exitsOf(static_cast<std::size_t>(j), state.pen);
                            for (std::size_t x = 0; x < exits.size(); ++x)
                                if (limit < 0 || state.cost + a.cost + exits[x].cost + rest < limit)
                                    offer(next,
                                          Entry{state.cost + a.cost + exits[x].cost, e, j,
                                                static_cast<int>(x), a.from,
                                                Position{run.row, exits[x].column}, exits[x].pen});
                        }
                    }
                }
        }
        // Every run drawn: i = n, nothing in the mask.
        sortOut(level[firstSlot], from);
        // The end: in a pen whose blank is the terminal's own (some terminals
        // fill the cells a resize adds with the pen in force).
        long bestCost = -1;
        int bestEntry = -1;
        int endPen = 0;
        for (const int e : from) {
            const Entry& state = entries[static_cast<std::size_t>(e)];
            int change = 0, to = state.pen;
            if (state.pen == pens_.unknown || !pens_.mayEnd[static_cast<std::size_t>(state.pen)]) {
                change = -1;
                for (int q = 0; q < pens_.count(); ++q)
                    if (pens_.mayEnd[static_cast<std::size_t>(q)] &&
                        (change < 0 || pens_.sgrSize(state.pen, q) < change)) {
                        change = pens_.sgrSize(state.pen, q);
                        to = q;
                    }
            }
            // A frame that draws nothing leaves the pen as it is, known or not.
            if (n == 0 && !eraseFrom) change = 0, to = state.pen;
            if (bestCost < 0 || state.cost + change < bestCost) {
                bestCost = state.cost + change;
                bestEntry = e;
                endPen = to;
            }
        }
        std::string body;
        for (int e = bestEntry; e >= 0; e = entries[static_cast<std::size_t>(e)].parent) {
            const Entry& state = entries[static_cast<std::size_t>(e)];
            if (state.run < 0) {
                body.insert(0, roots[static_cast<std::size_t>(state.exit)]);
                continue;
            }
            const Entry& parent = entries[static_cast<std::size_t>(state.parent)];
            const Run& run = runs_[static_cast<std::size_t>(state.run)];
            body.insert(0, approachBytes(parent.cursor, run, Approach{0, state.approachFrom}) +
                               exitsOf(static_cast<std::size_t>(state.run),
                                       parent.pen)[static_cast<std::size_t>(state.exit)]
                                   .bytes);
        }
        if (bestEntry < 0) return std::nullopt;
        const int lastPen = entries[static_cast<std::size_t>(bestEntry)].pen;
        if (endPen != lastPen) body += pens_.sgr(lastPen, endPen);
        if (rowsTouched > 1 && (eraseFrom || body.size() > longestUnsynchronizedFrame))
            body = beginSynchronized + body + endSynchronized;
        return body;
    }
};

// Feeds the bytes to the terminal in pieces that end on whole characters,
// as a terminal reading a pty would.
void show(VirtualTerminal& terminal, const std::string& bytes) { terminal.feed(bytes); }

// A terminal whose every cell shows something the model never put there,
// in a pen the program never uses: a frame that relies on a blank screen
// or on the pen in force at the start shows wrong.
void fillWithStrangers(VirtualTerminal& terminal, int rows, int columns) {
    std::string bytes = "\x1b[1;4;7;9m";
    for (int r = 1; r <= rows; ++r)
        bytes +=
            "\x1b[" + std::to_string(r) + "H" + std::string(static_cast<std::size_t>(columns), '~');
    bytes += "\x1b[3;5H";
    show(terminal, bytes);
}

}  // namespace

std::string differenceFromModel(const ModelFrame& model, const Screen& shown,
                                const Palette::Choice& palette, const Screen* untouched) {
    const bool coloured = palette.phosphor != Palette::Phosphor::none;
    const Pens pens = pensFor(palette);
    const Classes classes = classesFor(pens, coloured);
    const Screen blank(shown.rows(), shown.columns());
    const Screen& before = untouched ? *untouched : blank;
    for (int r = 1; r <= shown.rows() && r <= modelRows; ++r)
        for (int c = 1; c <= modelColumns && c <= shown.columns(); ++c) {
            const Target t = targetOf(model.at(r, c), coloured);
            const ScreenCell& s = shown.at(r, c);
            const std::string where =
                "row " + std::to_string(r) + ", column " + std::to_string(c) + ": ";
            if (!t.written) {
                if (!(s == before.at(r, c)))
                    return where + "drawn, though the model never wrote it";
                continue;
            }
            if (testing_support::utf8(s.glyph) != t.glyph)
                return where + "glyph " + describe(s) + " for code " +
                       std::to_string(model.at(r, c).code);
            const int pen = pens.indexOf(s.pen);
            if (pen == pens.unknown) return where + "a pen the program never uses: " + describe(s);
            if (!classes.shows[t.cls][static_cast<std::size_t>(pen)])
                return where + "look " + describe(s);
        }
    return {};
}

OptimalRendering renderOptimally(const std::vector<ModelFrame>& model,
                                 const std::vector<std::string>& program,
                                 const OptimumRules& rules) {
    OptimalRendering out;
    const bool coloured = rules.palette.phosphor != Palette::Phosphor::none;
    const Pens pens = pensFor(rules.palette);
    const Classes classes = classesFor(pens, coloured);
    const int rows = std::min(rules.rows, modelRows);
    // The program's frames as a terminal shows them, one after the other.
    VirtualTerminal programs(rules.rows, rules.columns);
    fillWithStrangers(programs, rules.rows, rules.columns);
    for (std::size_t f = 0; f < model.size(); ++f) {
        FrameSearch search(rules, pens, classes, model[f]);
        Position cursor;
        int pen = pens.unknown;
        if (f > 0) {
            // Where the program's previous frame left the terminal: the cells
            // its model had written then are known.
            const Screen before = programs.screen();
            for (int r = 1; r <= rows; ++r)
                for (int c = 1; c <= modelColumns; ++c) {
                    const Target& t = search.targetAt(r, c);
                    if (!model[f - 1].at(r, c).written || !t.written) continue;
                    const ScreenCell& s = before.at(r, c);
                    const int p = pens.indexOf(s.pen);
                    if (testing_support::utf8(s.glyph) == t.glyph && p != pens.unknown &&
                        classes.shows[t.cls][static_cast<std::size_t>(p)])
                        search.showsAlready(r, c);
                }
            const CursorPosition at = programs.cursor();
            cursor = Position{at.row + 1, at.col + 1 >= rules.columns ? 0 : at.col + 1};
            pen = pens.indexOf(programs.pen());
        }
        out.frames.push_back(search.best(cursor, pen, f == 0));
        out.statesLeftOut += search.statesLeftOut_;
        if (f < program.size()) show(programs, program[f]);
    }
    // The optimum's frames replayed, each on the terminal as the program's
    // frames before it left it.
    for (std::size_t f = 0; f < model.size() && out.problem.empty(); ++f) {
        VirtualTerminal terminal(rules.rows, rules.columns);
        fillWithStrangers(terminal, rules.rows, rules.columns);
        for (std::size_t p = 0; p < f && p < program.size(); ++p) show(terminal, program[p]);
        const Screen before = terminal.screen();
        show(terminal, out.frames[f]);
        const std::string why =
            differenceFromModel(model[f], terminal.screen(), rules.palette, &before);
        if (!why.empty()) out.problem = "frame " + std::to_string(f) + ": " + why;
    }
    return out;
}

}  // namespace bench
