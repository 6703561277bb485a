// The one place where every failure of the system is handled.
#pragma once

#include <string>

// The step number of the step being executed; every routine sets it before
// each of its steps, so that a failure names the innermost one.
extern int currentLine;

namespace ErrorTrap {

void arm();

// Called by a failing operation with its error number. Returns only when the
// failure is resumed; the caller then gives up without further effect.
// Otherwise the program ends here (SystemServices::endProgram).
void raise(int error);

// True when the trap resumes error `error` at step `step` without a word.
bool resumes(int error, int step);

}  // namespace ErrorTrap

// The decimal text of a number as the system writes it: a blank before a
// value that is not negative, a minus sign before a negative one.
std::string numberToText(long value);
