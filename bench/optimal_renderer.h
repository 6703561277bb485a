// The fewest bytes that draw the benchmark's screens: a search per frame
// over the order of the changed runs, the cursor moves, the SGR forms and
// the erases, chained across frames, against which the program's own
// bytes are measured. Its bytes are replayed through a terminal emulator
// to show that they draw the screens the model holds.
#pragma once

#include <string>
#include <vector>

#include "terminal/palette.h"
#include "model_frames.h"
#include "screen.h"

namespace bench {

struct OptimalRendering {
    // The bytes of each frame; frame 0 includes the output modes that
    // every run sets first (auto-wrap off, cursor hidden).
    std::vector<std::string> frames;
    // Why a replayed frame is not the model's picture, or empty.
    std::string problem;
};

// Frame 0 starts on a terminal of which nothing is known, each next frame
// where the one before left the cursor and attributes. Frames with at most
// `exactRuns` changed runs are searched over every order of their runs;
// larger ones (a whole first screen) draw their runs top to bottom, with
// everything else still searched. With a palette, the looks are its
// colours, as the program's writer gives them.
OptimalRendering renderOptimally(const std::vector<ModelFrame>& frames, int rows = 25,
                                 int columns = 80, int exactRuns = 10,
                                 const Palette::Choice& palette = {});

// Where a replayed screen differs from what the model's frame should
// show, or empty: glyphs and looks of every cell the model wrote (blanks
// only by reverse video and underline, and with a palette by their black
// background) and untouched cells elsewhere.
std::string differenceFromModel(const ModelFrame& model, const Screen& shown,
                                const Palette::Choice& palette = {});

}  // namespace bench
