// The keys the benchmark presses on the settings screen, all from the
// screen as it opens with the default settings (cursor on Normal).
#pragma once

#include <vector>

#include "screen.h"

namespace bench {

// Forty keys for the bytes on the wire: arrows (also against the edges of
// the grid), Enter (also on the last row), every hot key, and keys the
// screen does not handle. Neither Space nor Esc: the screen stays open.
std::vector<Key> wireSequence();

// Ten keys of which each changes the screen and which together bring it
// back to where it started, so that they can be repeated for as long as
// latency is measured.
std::vector<Key> latencyCycle();

}  // namespace bench
