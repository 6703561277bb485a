/*
 * Compares two screens cell by cell and adds up the new glyph's UTF-8 length wherever glyph or pen
 * differs.
 */
#include "screen.h"

#include "support/utf8_text.h"

namespace bench {

long lowerBoundBytes(const Screen& before, const Screen& after) {
    long bytes = 0;
    for (int r = 1; r <= after.rows(); ++r)
        for (int c = 1; c <= after.columns(); ++c)
            if (!(before.at(r, c) == after.at(r, c)))
                bytes += static_cast<long>(testing_support::utf8(after.at(r, c).glyph).size());
    return bytes;
}

}  // namespace bench
