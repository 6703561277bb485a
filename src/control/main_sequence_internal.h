// The main sequence's pieces, for tests.
#pragma once

#include "control/main_sequence.h"

namespace MainSequence {

void showStartupMessage();

}  // namespace MainSequence
