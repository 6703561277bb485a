// The frame writer's second floor: the cheapest ways to draw one run of
// cells on a row, searched over every look worth being in, each cell
// written in a look that shows it, blanks erased and stepped over.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/frame_writer.h"

namespace FrameWriter {

// One way of drawing a run of cells: its bytes and the cursor and look it
// leaves.
struct Stroke {
    std::string bytes;
    Cursor cursor;
    std::uint8_t look = plain;
};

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
    int look;    // otherLook: nothing written, the look in force kept
};
// A run of cells on one row that the terminal does not yet show as the
// model has them: what each should show, and whether the rest of the row
// may be erased (EL) on the way.
struct Run {
    int row, first, last;
    std::vector<Shown> want = {};
    bool eraseToEnd = false;
};

// Every cheapest way to draw one run, searched once; strokes are written
// from it only for the exits asked for.
struct StrokeSearch {
    int start;
    std::vector<Node> nodes;
    std::vector<Exit> exits;
};

// The cheapest ways to draw `run` from the look in force (unknown when
// `lookKnown` is false), one for each way out.
StrokeSearch searchStrokes(const Run& run, const Screen& screen, bool lookKnown, std::uint8_t look);

// The same, kept between frames: a key's frame draws runs that earlier
// frames drew from the same looks (an option chosen, then left), and
// searching them again was most of a key's work. Kept for the last few
// runs searched; what a search finds depends only on what is compared.
std::shared_ptr<const StrokeSearch> keptSearch(const Run& run, const Screen& screen, bool lookKnown,
                                               std::uint8_t look);
// Nothing kept: the next searches are made afresh (for the tests, which
// compare what a search kept gives with a fresh one).
void forgetKeptSearches();

// The bytes of the cheapest way to `exit`; each step's cost in the search
// is the length of what is written for it here.
Stroke writeStroke(const StrokeSearch& search, const Run& run, const Exit& exit,
                   const Screen& screen, bool lookKnown, std::uint8_t look);

// The cheapest way to draw a run (the first of equals).
Stroke cheapestStroke(const Run& run, const Screen& screen, bool lookKnown, std::uint8_t look);

}  // namespace FrameWriter
