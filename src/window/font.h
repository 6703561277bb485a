// The PC's 8 x 14 glyphs of code page 437, made at build time from a Linux
// console font (the generated file lies in the build directory).
#pragma once

#include <cstdint>

namespace WindowFont {

constexpr int width = 8;
constexpr int height = 14;

// Row by row from the top; bit 7 is the leftmost pixel.
extern const std::uint8_t glyphs[256][height];

// True where the font lacked the character and the glyph is that of the
// code's ASCII stand-in.
extern const bool standIn[256];

}  // namespace WindowFont
