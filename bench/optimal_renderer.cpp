#include "optimal_renderer.h"

#include <algorithm>
#include <map>

#include "console/code_page_437.h"
#include "console/console.h"
#include "terminal/frame_writer_internals.h"
#include "support/utf8_text.h"

namespace bench {

namespace {

namespace fw = FrameWriter;

// The looks are the writer's: the 16 of the model's cells, then the
// terminal's own colours (fw::native), then "not known".
constexpr int unknownLook = fw::native + 1;
constexpr int lookStates = unknownLook + 1;
// From any state, any cursor position and look are at most this many
// bytes away (CUP to row 25 column 80, then a reset with every attribute
// and colour): a state dearer than the cheapest by more can never win.
long widestDetour(const Palette::Choice& palette) {
    std::size_t widest = 0;
    for (int look = 0; look < 16; ++look)
        widest = std::max(widest, fw::lookChange(false, fw::plain, static_cast<std::uint8_t>(look), palette).size());
    return 8 + static_cast<long>(widest);
}

// A point the search reached: what it cost, how (the bytes since its
// parent), and where it left the cursor and the look.
struct Node {
    long cost = 0;
    int parent = -1;
    int frame = 0;
    std::string bytes;
    fw::Cursor cursor;
    int look = unknownLook;
};

struct Candidate {
    long cost;
    int parent;
    std::string bytes;
    fw::Cursor cursor;
    int look;
};

int keyOf(fw::Cursor c, int look) { return (c.row * 82 + c.column) * lookStates + look; }

std::uint8_t knownLook(int look) { return static_cast<std::uint8_t>(look == unknownLook ? fw::plain : look); }

// The cheapest way into each cursor position and look, pruned to those
// that may still win.
using Layer = std::map<int, Candidate>;
using States = std::vector<int>;  // node numbers

void offer(Layer& layer, Candidate c) {
    const int key = keyOf(c.cursor, c.look);
    auto it = layer.find(key);
    if (it == layer.end()) layer.emplace(key, std::move(c));
    else if (c.cost < it->second.cost) it->second = std::move(c);
}

using fw::Run;

Console::State stateOf(const ModelFrame& frame) {
    Console::State s;
    for (int r = 1; r <= Console::rowCount; ++r)
        for (int c = 1; c <= Console::columnCount; ++c) {
            const ModelCell& m = frame.at(r, c);
            s.cells[r - 1][c - 1] = Console::Cell{m.code, m.attribute, m.written};
        }
    s.cursorVisible = false;
    return s;
}

int shownRows(const fw::Screen& screen) { return std::min(screen.rows, Console::rowCount); }

class Search {
public:
    explicit Search(const Palette::Choice& palette) : detour(widestDetour(palette)) {}
    std::vector<Node> nodes;
    long detour;

    int add(const Candidate& c, int frame) {
        nodes.push_back(Node{c.cost, c.parent, frame, c.bytes, c.cursor, c.look});
        return static_cast<int>(nodes.size()) - 1;
    }

    States settle(const Layer& layer, int frame) {
        long cheapest = -1;
        for (const auto& [key, c] : layer)
            if (cheapest < 0 || c.cost < cheapest) cheapest = c.cost;
        States out;
        for (const auto& [key, c] : layer)
            if (c.cost <= cheapest + detour) out.push_back(add(c, frame));
        return out;
    }

    // Every way of drawing the frame's changed cells from the given states.
    States drawFrame(const Console::State& model, const fw::Screen& screen, const States& start,
                     int frame, int exactRuns) {
        const std::vector<Run> runs = fw::changedRuns(model, screen);
        if (runs.empty()) return start;
        std::map<int, std::vector<fw::Stroke>> strokes;
        auto strokesOf = [&](std::size_t run, int look) -> const std::vector<fw::Stroke>& {
            const int key = static_cast<int>(run) * lookStates + look;
            auto it = strokes.find(key);
            if (it == strokes.end()) {
                const Run& r = runs[run];
                it = strokes
                         .emplace(key, fw::runStrokes(model, screen, r.row, r.first, r.last,
                                                      look != unknownLook, knownLook(look)))
                         .first;
            }
            return it->second;
        };
        auto extend = [&](const States& from, std::size_t run, Layer& into) {
            const Run& r = runs[run];
            for (int id : from) {
                const Node& n = nodes[static_cast<std::size_t>(id)];
                const std::string way =
                    fw::approach(model, screen, n.cursor, r.row, r.first, n.look != unknownLook,
                                 knownLook(n.look), true);
                for (const fw::Stroke& s : strokesOf(run, n.look))
                    offer(into, Candidate{n.cost + static_cast<long>(way.size() + s.bytes.size()), id,
                                          way + s.bytes, s.cursor, s.look});
            }
        };
        const std::size_t count = runs.size();
        if (static_cast<int>(count) <= exactRuns) {
            // Every order: the cheapest way to have drawn each set of runs,
            // ending in each run.
            std::vector<Layer> done(std::size_t{1} << count);
            std::vector<States> settled(done.size());
            settled[0] = start;
            for (std::size_t mask = 0; mask < done.size(); ++mask) {
                if (mask != 0) settled[mask] = settle(done[mask], frame);
                for (std::size_t run = 0; run < count; ++run)
                    if (!(mask & (std::size_t{1} << run)))
                        extend(settled[mask], run, done[mask | (std::size_t{1} << run)]);
                if (mask != done.size() - 1) done[mask].clear();
            }
            return settled.back();
        }
        States states = start;
        for (std::size_t run = 0; run < count; ++run) {
            Layer next;
            extend(states, run, next);
            states = settle(next, frame);
        }
        return states;
    }
};

void showModel(const Console::State& model, fw::Screen& screen) {
    for (int r = 1; r <= shownRows(screen); ++r)
        for (int c = 1; c <= Console::columnCount; ++c)
            if (model.cells[r - 1][c - 1].written)
                screen.cells[r - 1][c - 1] = fw::shownFor(model.cells[r - 1][c - 1]);
}

long cheapestCost(const Search& search, const States& states) {
    long best = -1;
    for (int id : states)
        if (best < 0 || search.nodes[static_cast<std::size_t>(id)].cost < best)
            best = search.nodes[static_cast<std::size_t>(id)].cost;
    return best;
}

// The frame drawn as it stands, and after an erase of the screen from the
// first row from which all cells are the model's (on a terminal of exactly
// the screen's size), where most of them are to be drawn.
States drawWithErases(Search& search, const Console::State& model, const fw::Screen& screen,
                      const States& start, int frame, int exactRuns) {
    States best = search.drawFrame(model, screen, start, frame, exactRuns);
    if (screen.rows != Console::rowCount || screen.columns != Console::columnCount) return best;
    for (int from = Console::rowCount; from >= 1; --from) {
        int toDraw = 0;
        bool allWritten = true;
        for (int r = from; r <= Console::rowCount; ++r)
            for (int c = 1; c <= Console::columnCount; ++c) {
                allWritten = allWritten && model.cells[r - 1][c - 1].written;
                toDraw += fw::needsDrawing(model, screen, r, c);
            }
        if (!allWritten) break;
        if (from > 1 && [&] {
                for (int c = 1; c <= Console::columnCount; ++c)
                    if (!model.cells[from - 2][c - 1].written) return false;
                return true;
            }())
            continue;
        if (toDraw * 2 < (Console::rowCount - from + 1) * Console::columnCount) break;
        fw::Screen erased = screen;
        for (int r = from; r <= Console::rowCount; ++r)
            for (fw::Shown& s : erased.cells[r - 1]) s = fw::Shown{true, ' ', fw::plain};
        Layer afterErase;
        for (int id : start) {
            const Node& n = search.nodes[static_cast<std::size_t>(id)];
            const std::string move = fw::cursorMove(n.cursor, from, 1, screen.rows, true);
            for (int look = 0; look < 16; ++look) {
                if (look & fw::reverse) continue;  // erasing fills with the background
                const std::string change = fw::lookChange(n.look != unknownLook, knownLook(n.look),
                                                          static_cast<std::uint8_t>(look), screen.palette);
                offer(afterErase, Candidate{n.cost + static_cast<long>(move.size() + change.size() + 3),
                                            id, move + change + "\x1b[J", fw::Cursor{from, 1}, look});
            }
        }
        const States erasedStart = search.settle(afterErase, frame);
        States drawn = search.drawFrame(model, erased, erasedStart, frame, exactRuns);
        if (cheapestCost(search, drawn) < cheapestCost(search, best)) best = std::move(drawn);
    }
    return best;
}

int cheapestOf(const Search& search, const States& states) {
    int best = states.front();
    for (int id : states)
        if (search.nodes[static_cast<std::size_t>(id)].cost < search.nodes[static_cast<std::size_t>(best)].cost)
            best = id;
    return best;
}

// A frame ends in a look the writer's frames may end in: some terminals
// fill the cells a resize adds with the look in force.
States endInBlankLook(Search& search, const States& states, int frame, const Palette::Choice& palette) {
    Layer ends;
    for (int id : states) {
        const Node& n = search.nodes[static_cast<std::size_t>(id)];
        if (n.look == unknownLook || fw::mayEndFrameIn(palette, static_cast<std::uint8_t>(n.look))) {
            offer(ends, Candidate{n.cost, id, "", n.cursor, n.look});
            continue;
        }
        const std::uint8_t end = fw::resetLook(palette);
        const std::string change = fw::lookChange(true, static_cast<std::uint8_t>(n.look), end, palette);
        offer(ends, Candidate{n.cost + static_cast<long>(change.size()), id, change, n.cursor, end});
    }
    return search.settle(ends, frame);
}

}  // namespace

namespace {

// The pen a terminal draws a look with, as the writer's SGR for it sets it.
Pen penOf(std::uint8_t look, const Palette::Choice& palette) {
    VirtualTerminal terminal(1, 1);
    const std::string bytes = fw::lookChange(false, fw::plain, look, palette) + "x";
    terminal.feed(bytes);
    return terminal.screen().at(1, 1).pen;
}

}  // namespace

std::string differenceFromModel(const ModelFrame& model, const Screen& shown, const Palette::Choice& palette) {
    const bool coloured = palette.phosphor != Palette::Phosphor::none;
    Pen pens[16];
    for (int look = 0; look < 16; ++look) pens[look] = penOf(static_cast<std::uint8_t>(look), palette);
    for (int r = 1; r <= shown.rows() && r <= Console::rowCount; ++r)
        for (int c = 1; c <= Console::columnCount && c <= shown.columns(); ++c) {
            const ModelCell& m = model.at(r, c);
            const ScreenCell& s = shown.at(r, c);
            const std::string where = "row " + std::to_string(r) + ", column " + std::to_string(c) + ": ";
            if (!m.written) {
                if (!(s == ScreenCell{})) return where + "drawn, though the model never wrote it";
                continue;
            }
            const fw::Shown want = fw::shownFor(Console::Cell{m.code, m.attribute, true});
            if (testing_support::utf8(s.glyph) != CodePage437::utf8(want.code))
                return where + "glyph " + describe(s) + " for code " + std::to_string(want.code);
            const Pen& p = s.pen;
            if (p.italic || p.strike || (!coloured && (!(p.foreground == Colour{}) || !(p.background == Colour{}))))
                return where + "a pen the program never uses: " + describe(s);
            const bool plainBlank = want == fw::Shown{true, ' ', fw::plain};
            const bool same = plainBlank ? !p.reverse && !p.underline && p.background == pens[fw::plain].background
                          : coloured     ? p == pens[want.look]
                                         : p.bold == bool(want.look & fw::bold) &&
                                               p.underline == bool(want.look & fw::underline) &&
                                               p.blink == bool(want.look & fw::blink) &&
                                               p.reverse == bool(want.look & fw::reverse);
            if (!same) return where + "look " + describe(s);
        }
    return {};
}

OptimalRendering renderOptimally(const std::vector<ModelFrame>& frames, int rows, int columns,
                                 int exactRuns, const Palette::Choice& palette) {
    OptimalRendering out;
    if (frames.empty()) return out;
    fw::Screen screen;
    screen.rows = rows;
    screen.columns = columns;
    screen.palette = palette;
    Search search(palette);
    fw::Screen modes;
    const std::string acquire = fw::acquire(modes);
    search.nodes.push_back(Node{static_cast<long>(acquire.size()), -1, 0, acquire, fw::Cursor{}, unknownLook});
    States states{0};
    for (std::size_t f = 0; f < frames.size(); ++f) {
        const Console::State model = stateOf(frames[f]);
        states = drawWithErases(search, model, screen, states, static_cast<int>(f), exactRuns);
        states = endInBlankLook(search, states, static_cast<int>(f), palette);
        // The first screen is its own measure: its cheapest end goes on.
        if (f == 0) states = {cheapestOf(search, states)};
        showModel(model, screen);
    }
    out.frames.assign(frames.size(), std::string());
    for (int id = cheapestOf(search, states); id >= 0; id = search.nodes[static_cast<std::size_t>(id)].parent) {
        const Node& n = search.nodes[static_cast<std::size_t>(id)];
        out.frames[static_cast<std::size_t>(n.frame)].insert(0, n.bytes);
    }
    VirtualTerminal terminal(rows, columns);
    for (std::size_t f = 0; f < frames.size() && out.problem.empty(); ++f) {
        terminal.feed(out.frames[f]);
        const std::string why = differenceFromModel(frames[f], terminal.screen(), palette);
        if (!why.empty()) out.problem = "frame " + std::to_string(f) + ": " + why;
    }
    return out;
}

}  // namespace bench
