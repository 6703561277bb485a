// The fewest bytes that draw the benchmark's screens, found independently
// of the program's frame writer: its own list of the operations a frame may
// be made of (every cursor move, SGR form and erase the program may use),
// each with its byte cost, and a search over them. Each key frame starts
// from the state the program's own previous frame left on the terminal
// (cursor, attributes, cells), so that the optimum is a lower bound for
// that frame and a regression in the program's choices shows as the
// distance to it. Its bytes are replayed through a terminal emulator and
// checked against the model's screens cell by cell.
#pragma once

#include <string>
#include <vector>

#include "model_frames.h"
#include "screen.h"
#include "terminal/palette.h"

namespace bench {

struct OptimumRules {
    int rows = 25;
    int columns = 80;
    // With a palette, the looks are its colours, as the program shows them.
    Palette::Choice palette;
    // Erased cells take the background in force (terminfo's bce): without
    // it (GNU screen) a palette's black cannot be erased to.
    bool backgroundErase = true;
    // REP (ESC [ n b, the last character repeated): not counted against the
    // program, which cannot rely on it (tmux, screen, st, urxvt and the
    // Linux console do not have it, and TERM does not tell).
    bool repeat = false;
    // Frames of at most this many runs of changed cells are searched over
    // every order of their runs; larger ones (a first screen) over the
    // orders that keep each run within `window` runs of reading order.
    int exactRuns = 12;
    int window = 7;
    // At most this many states (a cursor position and pen) are searched on
    // from each set of runs drawn, the cheapest.
    int states = 128;
};

struct OptimalRendering {
    // The bytes of each frame; frame 0 includes the output modes that every
    // run sets first (auto-wrap off, cursor hidden), as the program's does.
    std::vector<std::string> frames;
    // Why a replayed frame is not the model's picture, or empty.
    std::string problem;
    // States the search did not go on from for want of room: with none, no
    // order or way within the rules is left out.
    long statesLeftOut = 0;
};

// The optimum for each of `model`'s frames. Frame 0 starts on a terminal of
// which nothing is known; frame i after the program's frames 0 to i-1
// (`program`, the bytes the program wrote for each frame), as a terminal
// shows them.
OptimalRendering renderOptimally(const std::vector<ModelFrame>& model,
                                 const std::vector<std::string>& program,
                                 const OptimumRules& rules = {});

// Where a replayed screen differs from what the model's frame should show,
// or empty: glyphs and looks of every cell the model wrote (blanks only by
// reverse video and underline, and with a palette by their black
// background), and elsewhere the cells of `untouched` (a terminal's blank
// screen when not given).
std::string differenceFromModel(const ModelFrame& model, const Screen& shown,
                                const Palette::Choice& palette = {},
                                const Screen* untouched = nullptr);

}  // namespace bench
