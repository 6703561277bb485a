// The glyphs of code page 437, the character set of the PC text screen, as
// a display can name them: as Unicode characters in UTF-8, or as plain
// ASCII stand-ins where those cannot be shown (a terminal whose locale is
// not UTF-8).
#pragma once

#include <cstdint>
#include <string_view>

namespace CodePage437 {

// The UTF-8 bytes of the glyph for `code` (1 to 3 bytes). Code 0 shows as a
// blank, as on the PC screen.
std::string_view utf8(std::uint8_t code);

// A printable ASCII character that looks most like the glyph: the glyph
// itself for 32..126, `=` `|` `+` `#` and the like for lines and blocks,
// the bare letter for accented ones.
char ascii(std::uint8_t code);

}  // namespace CodePage437
