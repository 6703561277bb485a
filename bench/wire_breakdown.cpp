/*
 * Walks the bytes once from the front, and the first byte at each position decides whether an
 * escape sequence, a single control byte or a UTF-8 character starts there. The whole unit goes to
 * its counter and the index jumps past it, so the parameters inside a sequence are not mistaken
 * for glyphs.
 */
#include "wire_breakdown.h"

namespace bench {

WireBreakdown breakDown(std::string_view bytes) {
    WireBreakdown w;
    const std::size_t n = bytes.size();
    std::size_t i = 0;
    auto at = [&](std::size_t k) { return static_cast<unsigned char>(bytes[k]); };
    while (i < n) {
        const unsigned char c = at(i);
        if (c == 0x1b && i + 1 < n) {
            const unsigned char kind = at(i + 1);
            std::size_t end = i + 2;
            if (kind == '[') {
                while (end < n && !(at(end) >= 0x40 && at(end) <= 0x7e)) ++end;
                end = end < n ? end + 1 : n;
            } else if (kind == ']' || kind == 'P' || kind == '_' || kind == '^') {
                // A string up to BEL or ST (ESC \).
                while (end < n && at(end) != 0x07 &&
                       !(at(end) == 0x1b && end + 1 < n && at(end + 1) == '\\'))
                    ++end;
                // A BEL ends the string with one byte, ST with two; a string without a terminator
                // takes the rest of the input.
                end = end >= n ? n : at(end) == 0x07 ? end + 1 : end + 2;
            } else if (kind >= 0x20 && kind <= 0x2f) {
                // Intermediate bytes, then one final byte: ESC ( B.
                while (end < n && at(end) >= 0x20 && at(end) <= 0x2f) ++end;
                end = end < n ? end + 1 : n;
            }
            w.controlBytes += static_cast<long>(end - i);
            i = end;
        } else if (c < 0x20 || c == 0x7f) {
            // An ESC that is the very last byte also lands here, as one control byte.
            ++w.controlBytes;
            ++i;
        } else {
            const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
            ++w.glyphs;
            w.glyphBytes += static_cast<long>(length);
            i += length;
        }
    }
    return w;
}

}  // namespace bench
