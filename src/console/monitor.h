// The monochrome monitor behind the adapter: its phosphor's colours at the
// adapter's two intensities, and the monitor the user names. A display
// that draws its own colours (a window, a terminal with a palette) takes
// them from here.
#pragma once

#include <cstdint>
#include <functional>

namespace Monitor {

enum class Phosphor : std::uint8_t { none, green, amber, white };

struct Rgb {
    std::uint8_t red = 0, green = 0, blue = 0;
    bool operator==(const Rgb&) const = default;
};

// A phosphor's colour at normal and at high intensity.
struct Tones {
    Rgb normal, high;
    bool operator==(const Tones&) const = default;
};

// The phosphor's tones; black for none. Normal intensity lies well below
// high intensity, so that the emblem's faces and shadows stay apart.
Tones tonesOf(Phosphor phosphor);

// Where no phosphor is lit: the background, and the character of a cell in
// reverse video.
inline constexpr Rgb black{};

// The environment variable that names the monitor.
inline constexpr const char* variable = "KAVENTIR_MONITOR";

// The value of an environment variable, or null when it is not set.
using Lookup = std::function<const char*(const char*)>;

// The phosphor named by KAVENTIR_MONITOR: green, amber or white, in any
// letter case. None when it is not set, empty or names no monitor; each
// display decides what that means for it.
Phosphor fromEnvironment(const Lookup& lookup);

}  // namespace Monitor
