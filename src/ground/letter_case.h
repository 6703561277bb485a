// Names compared as DOS compares them: ASCII letters without regard to
// case, every other byte as it is (whatever the locale says).
#pragma once

#include <string_view>

namespace LetterCase {
bool sameIgnoringCase(std::string_view a, std::string_view b);
}  // namespace LetterCase
