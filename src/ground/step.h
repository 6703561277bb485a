// The number of the step being executed. Every routine numbers its steps in
// a range of its own and sets this before each step, so that a failure
// names the innermost one.
#pragma once

namespace Step {
extern int current;
}  // namespace Step
