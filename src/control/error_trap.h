// The one place where every failure of the system is handled.
#pragma once

namespace ErrorTrap {

// Installs the trap as the handler of every failure (Failure::raise).
void arm();

// The handler: gets a failing operation's error number. Returns only when the
// failure is resumed; the caller then gives up without further effect.
// Otherwise the program ends here (Runtime::endProgram).
void raise(int error);

// True when the trap resumes error `error` at step `step` without a word.
bool resumes(int error, int step);

}  // namespace ErrorTrap
