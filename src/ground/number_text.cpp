/*
 * Formats numbers with a sign place: 42 gives " 42", -7 gives "-7".
 */
#include "ground/number_text.h"

std::string numberToText(long value) {
    return (value < 0 ? "" : " ") + std::to_string(value);
}
