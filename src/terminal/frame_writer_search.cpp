#include "terminal/frame_writer_search.h"

#include <utility>

#include "terminal/frame_writer_pricing.h"

namespace FrameWriter {

namespace {

// A search in progress: the cells wanted, the looks worth being in and
// what changing between them costs, the steps found so far.
struct RunSearch {
    const Screen& screen;
    int row, first, length, start;
    const std::vector<Shown>& want;
    // The rest of the row may be erased with EL.
    bool eraseToEnd;
    // The looks worth being in: the one in force, the ones the cells need,
    // and plain for blanks and erasing. Only these are priced and
    // searched: a run needs two or three of the sixteen. Each has a slot
    // among the search's steps, and so has the look in force when it is
    // none of them.
    bool useful[lookCount + 1] = {};
    int usefulLooks[lookCount + 1] = {};
    int usefulCount = 0;
    int slotLooks[lookCount + 1] = {};
    int slots = 0;
    int slotOf[lookCount + 1] = {};
    int change[lookCount + 1][lookCount] = {};
    std::vector<Node> nodes = {};
    std::vector<Exit> exits = {};
};

void chooseLooks(RunSearch& s) {
    s.useful[s.start] = true;
    s.useful[plain] = true;
    for (const Shown& w : s.want) s.useful[w.look] = true;
    for (int l = 0; l < lookCount; ++l)
        if (s.useful[l]) s.usefulLooks[s.usefulCount++] = l;
    for (int u = 0; u < s.usefulCount; ++u) s.slotLooks[s.slots++] = s.usefulLooks[u];
    if (s.start == otherLook) s.slotLooks[s.slots++] = otherLook;
    for (int slot = 0; slot < s.slots; ++slot) s.slotOf[s.slotLooks[slot]] = slot;
}

void priceChanges(RunSearch& s, bool lookKnown, std::uint8_t look) {
    for (int from = 0; from <= lookCount; ++from) {
        if (!s.useful[from]) continue;
        for (int u = 0; u < s.usefulCount; ++u) {
            const auto to = static_cast<std::uint8_t>(s.usefulLooks[u]);
            s.change[from][to] = static_cast<int>(
                from < lookCount
                    ? lookChangeSize(true, static_cast<std::uint8_t>(from), to, s.screen.palette)
                    : lookChangeSize(lookKnown, look, to, s.screen.palette));
        }
    }
}

int index(const RunSearch& s, int i, int look, int erased) {
    return (i * s.slots + s.slotOf[look]) * 2 + erased;
}

void relax(RunSearch& s, int to, long cost, int from, Kind kind, int newLook, int count) {
    Node& n = s.nodes[static_cast<std::size_t>(to)];
    if (n.cost >= 0 && n.cost <= cost) return;
    n = Node{cost, from, kind, static_cast<std::uint8_t>(newLook), count};
}

void leave(RunSearch& s, long cost, int node, int column, int pen) {
    for (Exit& e : s.exits)
        if (e.column == column && e.look == pen) {
            if (cost < e.cost) e = Exit{cost, node, column, pen};
            return;
        }
    s.exits.push_back(Exit{cost, node, column, pen});
}

// Within the row, both ends known.
int stepOver(const RunSearch& s, int from, int to) {
    return cursorMoveSize(Cursor{s.row, s.first + from}, s.row, s.first + to, s.screen.rows);
}

// Erased already: the blanks stepped over, or left behind at the end.
void stepOverErased(RunSearch& s, int i, int blanks, int at, long cost, int pen) {
    for (int k = 1; k <= blanks; ++k) {
        if (i + k == s.length) leave(s, cost, at, s.first + i, pen);
        else relax(s, index(s, i + k, pen, 1), cost + stepOver(s, i, i + k), at, skip, pen, k);
    }
}

// The blanks erased in each look that erases plain: to the end of the
// row, or some of them.
void eraseBlanks(RunSearch& s, int i, int blanks, int at, long cost, int pen) {
    for (int u = 0; u < s.usefulCount; ++u) {
        const int to = s.usefulLooks[u];
        if (!erasesPlainIn(to)) continue;
        if (s.eraseToEnd)
            relax(s, index(s, i, to, 1), cost + s.change[pen][to] + 3, at, eraseRest, to, 0);
        for (int k = 1; k <= blanks; ++k) {
            const long erasing = cost + s.change[pen][to] + csiSize(k);
            // The cursor stays where it erased from: the next cell is
            // stepped to, or the run ends there.
            if (i + k < s.length) {
                relax(s, index(s, i + k, to, 0), erasing + stepOver(s, i, i + k), at, erase, to, k);
                continue;
            }
            s.nodes.push_back(Node{erasing, at, erase, static_cast<std::uint8_t>(to), k});
            leave(s, erasing, static_cast<int>(s.nodes.size()) - 1, s.first + i, to);
        }
    }
}

// Every step from cell i in the slot's look.
void stepFrom(RunSearch& s, int i, int erased, int slot) {
    const int pen = s.slotLooks[slot];
    const int at = index(s, i, pen, erased);
    const long cost = s.nodes[static_cast<std::size_t>(at)].cost;
    if (cost < 0) return;
    if (i == s.length) {
        leave(s, cost, at, i == 0 ? s.first : columnAfter(s.screen, s.first + i - 1), pen);
        return;
    }
    const Shown& w = s.want[static_cast<std::size_t>(i)];
    const int glyph = static_cast<int>(glyphOf(s.screen, w.code).size());
    for (int u = 0; u < s.usefulCount; ++u) {
        const int to = s.usefulLooks[u];
        if (showsIn(w, to))
            relax(s, index(s, i + 1, to, erased), cost + s.change[pen][to] + glyph, at, write, to,
                  1);
    }
    if (w != blank || !mayErase(s.screen)) return;
    int blanks = 0;
    while (i + blanks < s.length && s.want[static_cast<std::size_t>(i + blanks)] == blank) ++blanks;
    if (erased) stepOverErased(s, i, blanks, at, cost, pen);
    else eraseBlanks(s, i, blanks, at, cost, pen);
}

}  // namespace

StrokeSearch searchStrokes(const Run& run, const Screen& screen, bool lookKnown,
                           std::uint8_t look) {
    const int length = run.last - run.first + 1;
    const int start = lookKnown && look < lookCount ? look : otherLook;
    RunSearch s{screen, run.row, run.first, length, start, run.want, run.eraseToEnd};
    chooseLooks(s);
    priceChanges(s, lookKnown, look);
    s.nodes.resize(static_cast<std::size_t>((length + 1) * s.slots * 2));
    s.nodes[static_cast<std::size_t>(index(s, 0, start, 0))].cost = 0;
    for (int i = 0; i <= length; ++i)
        for (int erased = 0; erased < 2; ++erased)
            for (int slot = 0; slot < s.slots; ++slot) stepFrom(s, i, erased, slot);
    return StrokeSearch{start, std::move(s.nodes), std::move(s.exits)};
}

namespace {

// What a run's search depends on: the run, the look it starts from, and
// the screen's size and ways of showing.
struct SearchKey {
    int row, first, last;
    bool eraseToEnd, lookKnown;
    std::uint8_t look;
    int rows, columns;
    bool utf8, backgroundErase;
    Palette::Choice palette;
    bool operator==(const SearchKey&) const = default;
};

struct KeptSearch {
    SearchKey key;
    std::vector<Shown> want;
    std::shared_ptr<const StrokeSearch> search;
};

// A settings screen's keys go back and forth among a few dozen runs.
constexpr std::size_t searchesKept = 64;

std::vector<KeptSearch> kept;
std::size_t oldestKept = 0;  // replaced next once all are taken

}  // namespace

void forgetKeptSearches() {
    kept.clear();
    oldestKept = 0;
}

std::shared_ptr<const StrokeSearch> keptSearch(const Run& run, const Screen& screen, bool lookKnown,
                                               std::uint8_t look) {
    // The look in force counts only where it is known.
    const SearchKey key{run.row,       run.first,
                        run.last,      run.eraseToEnd,
                        lookKnown,     lookKnown ? look : std::uint8_t{0},
                        screen.rows,   screen.columns,
                        screen.utf8,   screen.backgroundErase,
                        screen.palette};
    for (const KeptSearch& k : kept)
        if (k.key == key && k.want == run.want) return k.search;
    auto search = std::make_shared<const StrokeSearch>(searchStrokes(run, screen, lookKnown, look));
    if (kept.size() < searchesKept) {
        kept.push_back(KeptSearch{key, run.want, search});
    } else {
        kept[oldestKept] = KeptSearch{key, run.want, search};
        oldestKept = (oldestKept + 1) % searchesKept;
    }
    return search;
}

Stroke writeStroke(const StrokeSearch& search, const Run& run, const Exit& exit,
                   const Screen& screen, bool lookKnown, std::uint8_t look) {
    const auto& nodes = search.nodes;
    const int length = run.last - run.first + 1;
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
            if (pen == otherLook)
                appendLookChange(stroke.bytes, lookKnown, look, n.look, screen.palette);
            else
                appendLookChange(stroke.bytes, true, static_cast<std::uint8_t>(pen), n.look,
                                 screen.palette);
            pen = n.look;
        }
        switch (n.kind) {
            case write:
                stroke.bytes += glyphOf(screen, run.want[static_cast<std::size_t>(i)].code);
                break;
            case eraseRest: stroke.bytes += "\x1b[K"; break;
            case erase: stroke.bytes += csi(n.count, 'X'); [[fallthrough]];
            case skip:
                if (i + n.count < length)
                    appendCursorMove(stroke.bytes, Cursor{run.row, run.first + i}, run.row,
                                     run.first + i + n.count, screen.rows);
                break;
            case none: break;
        }
        i += n.kind == eraseRest ? 0 : n.count;
    }
    stroke.cursor = Cursor{run.row, exit.column};
    stroke.look = static_cast<std::uint8_t>(pen);
    // Nothing written: the look in force stays (see the caller).
    if (pen == otherLook) stroke.look = lookKnown ? look : std::uint8_t{plain};
    return stroke;
}

Stroke cheapestStroke(const Run& run, const Screen& screen, bool lookKnown, std::uint8_t look) {
    const StrokeSearch search = searchStrokes(run, screen, lookKnown, look);
    const Exit* best = &search.exits.front();
    for (const Exit& e : search.exits)
        if (e.cost < best->cost) best = &e;
    return writeStroke(search, run, *best, screen, lookKnown, look);
}

}  // namespace FrameWriter
