/*
 * Folds both names byte by byte and stops at the first differing pair.
 */
#include "ground/letter_case.h"

namespace {
unsigned char lower(unsigned char c) {
    return c >= 'A' && c <= 'Z' ? static_cast<unsigned char>(c - 'A' + 'a') : c;
}
}  // namespace

namespace LetterCase {

bool sameIgnoringCase(std::string_view a, std::string_view b) {
    // Equal sizes let one index serve both names; two empty names match.
    if (a.size() != b.size()) return false;
    for (std::size_t i = 0; i < a.size(); ++i)
        if (lower(static_cast<unsigned char>(a[i])) != lower(static_cast<unsigned char>(b[i])))
            return false;
    return true;
}

}  // namespace LetterCase
