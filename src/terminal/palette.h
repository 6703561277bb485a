// The colours of a monochrome monitor's phosphor, for terminals on which
// high intensity is only a heavier font (and a block glyph in it looks
// like one without). Chosen once from the environment; without a choice
// the terminal's own colours stay.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace Palette {

enum class Phosphor : std::uint8_t { none, green, amber, white };

// How colours are written: the 16 basic ones (SGR 30-37, 90-97), the
// 256-colour palette (38;5;n) or RGB (38;2;r;g;b).
enum class Depth : std::uint8_t { basic, indexed, direct };

struct Choice {
    Phosphor phosphor = Phosphor::none;
    Depth depth = Depth::basic;
    bool operator==(const Choice&) const = default;
};

// The environment variable that chooses the phosphor.
inline constexpr const char* variable = "KAVENTIR_MONITOR";

// The value of an environment variable, or null when it is not set.
using Lookup = std::function<const char*(const char*)>;

// The monitor named by KAVENTIR_MONITOR (green, amber or white, in any
// letter case), written in the deepest colours that COLORTERM and TERM
// advertise. An unknown or empty value chooses nothing.
Choice fromEnvironment(const Lookup& lookup);

// The SGR parameters of the phosphor's colour as the foreground, at
// normal or high intensity; empty without a phosphor.
std::string foreground(const Choice& choice, bool bright);

// The SGR parameters of a black background; empty without a phosphor.
std::string blackBackground(const Choice& choice);

}  // namespace Palette
