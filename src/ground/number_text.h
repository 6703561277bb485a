// How the system writes a number into text.
#pragma once

#include <string>

// The decimal text of a number: a blank before a value that is not
// negative, a minus sign before a negative one.
namespace NumberText {
std::string of(long value);
}  // namespace NumberText
