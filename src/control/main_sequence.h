// The program's spine: one straight sequence from the start to the launch.
#pragma once

namespace MainSequence {
void run();
}  // namespace MainSequence
