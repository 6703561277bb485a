/*
 * Prefixes a blank unless std::to_string brings a minus: 0 gives " 0".
 */
#include "ground/number_text.h"

namespace NumberText {

std::string of(long value) { return (value < 0 ? "" : " ") + std::to_string(value); }

}  // namespace NumberText
