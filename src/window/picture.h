// The window's picture of the console: the 80 x 25 cells as the monochrome
// adapter shows them, 9 x 14 pixels each (720 x 350), and where that
// picture goes in a window of any size. Pure: no SDL, no window.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "console/console.h"
#include "console/monitor.h"

namespace WindowPicture {

constexpr int cellWidth = 9;
constexpr int cellHeight = 14;
constexpr int width = Console::columnCount * cellWidth;  // 720
constexpr int height = Console::rowCount * cellHeight;   // 350

// The adapter's blink: 16 frames on, 16 off at its 50 Hz (about 1.6 cycles
// a second, on for half of each).
constexpr int blinkPhaseMs = 320;

using Cells = Console::Cell[Console::rowCount][Console::columnCount];

// Pixels as 0xAARRGGBB, row by row from the top, width x height.
using Pixels = std::vector<std::uint32_t>;

// The phosphor's colours as pixels: off (the dark screen), normal and high
// intensity.
struct Colours {
    std::uint32_t dark, normal, bright;
};
// Without a phosphor named, green: the window always shows a monitor.
Colours coloursOf(Monitor::Phosphor phosphor);

// The picture of `cells` in the blink phase `blinkOn` (true: blinking
// cells show), into `pixels` (resized to width x height). Cells the system
// never wrote are dark: unlike a terminal's, the window held nothing before.
void render(const Cells& cells, bool blinkOn, const Colours& colours, Pixels& pixels);

// The same picture for `cells`, from `pixels` holding that of `before` in
// the same phase and colours: only the cells that differ are drawn again.
void update(const Cells& cells, const Cells& before, bool blinkOn, const Colours& colours,
            Pixels& pixels);

// True when some cell looks different in the two blink phases, so that a
// phase turn needs a frame.
bool blinkShows(const Cells& cells);

// The blink phase at `ms` of a clock that starts a phase at 0.
inline bool blinkOnAt(long long ms) { return (ms / blinkPhaseMs) % 2 == 0; }

// Lines written after the last screen, as a terminal shows them: from the
// cursor (row, column; column 81 is a pending wrap) in the plain attribute,
// wrapping at column 80, each line ending with a line end; past row 25 the
// whole screen scrolls up.
void writeLines(Console::Cell (&cells)[Console::rowCount][Console::columnCount], int row,
                int column, const std::vector<std::string>& lines);

struct Rect {
    int x = 0, y = 0, w = 0, h = 0;
    bool operator==(const Rect&) const = default;
};

// Where the picture goes in a window of w x h pixels: the 4:3 face of the
// monitor as large as the window takes, centred, the rest black. Where
// whole multiples of the 720 x 350 pixels come within 5 % of that shape and
// fill most of it, they are used instead, so that every pixel of the
// picture is the same block of the window's.
Rect placement(int windowWidth, int windowHeight);

// The first window's size on a screen whose usable area is w x h: twice
// the width and three times the height of the picture (1440 x 1050) where
// that fits, else the largest 4:3 size that does.
Rect firstWindowSize(int usableWidth, int usableHeight);

}  // namespace WindowPicture
