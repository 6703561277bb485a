// The random numbers of the notice's draw.
#pragma once

namespace Runtime {

void seedRandom(double seed);
float random();

}  // namespace Runtime
