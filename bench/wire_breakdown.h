// What a stream of terminal output is made of: the glyphs it prints and
// the control sequences around them (cursor moves, attributes, modes).
#pragma once

#include <string_view>

namespace bench {

struct WireBreakdown {
    long glyphs = 0;        // characters printed, each one cell
    long glyphBytes = 0;    // their bytes in UTF-8
    long controlBytes = 0;  // everything else
};

// Reads escape sequences as ECMA-48 frames them: CSI up to its final
// byte, OSC, DCS, APC and PM strings up to their terminator, and
// two-byte or three-byte escapes (ESC ( B).
WireBreakdown breakDown(std::string_view bytes);

}  // namespace bench
