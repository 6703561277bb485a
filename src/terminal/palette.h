// The monitor's phosphor on a terminal, for terminals on which high
// intensity is only a heavier font (and a block glyph in it looks like one
// without): its colours written as SGR parameters, in the deepest colours
// the terminal advertises. Chosen once from the environment; without a
// phosphor the terminal's own colours stay.
#pragma once

#include <cstdint>
#include <string>

#include "console/monitor.h"

namespace Palette {

using Phosphor = Monitor::Phosphor;

// How colours are written: the 16 basic ones (SGR 30-37, 90-97), the
// 256-colour palette (38;5;n) or RGB (38;2;r;g;b).
enum class Depth : std::uint8_t { basic, indexed, direct };

struct Choice {
    Phosphor phosphor = Phosphor::none;
    Depth depth = Depth::basic;
    bool operator==(const Choice&) const = default;
};

// The monitor named by KAVENTIR_MONITOR, written in the deepest colours
// that COLORTERM and TERM advertise (inside GNU screen never RGB). An
// unknown or empty name chooses nothing.
Choice fromEnvironment(const Monitor::Lookup& lookup);

// Whether erased cells take the background in force (terminfo's bce), as
// they do on every terminal but GNU screen (TERM screen*), which fills
// them with its own colours.
bool backgroundErase(const Monitor::Lookup& lookup);

// The SGR parameters of the phosphor's colour as the foreground, at
// normal or high intensity; empty without a phosphor.
std::string foreground(const Choice& choice, bool bright);

// The SGR parameters of a black background; empty without a phosphor.
std::string blackBackground(const Choice& choice);

}  // namespace Palette
