// What the benchmark takes from the terminal harness (the screen as a value,
// keys by name, the terminal emulator), and the floor of a frame's bytes.
#pragma once

#include "support/terminal_harness.h"

namespace bench {

using harness::changedCells;
using harness::charKey;
using harness::Clock;
using harness::Colour;
using harness::CursorPosition;
using harness::describe;
using harness::firstDifference;
using harness::Key;
using harness::KeyName;
using harness::namedKey;
using harness::Pen;
using harness::Screen;
using harness::ScreenCell;
using harness::VirtualTerminal;

// The fewest bytes any renderer must send to turn `before` into `after`:
// every changed cell's glyph in UTF-8, and nothing for cursor movement or
// attributes. No real renderer reaches it; it is the floor.
long lowerBoundBytes(const Screen& before, const Screen& after);

}  // namespace bench
