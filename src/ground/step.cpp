#include "ground/step.h"

namespace Step {
int current = 0;
}  // namespace Step
