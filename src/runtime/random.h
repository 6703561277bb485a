// The random numbers of the notice's draw.
#pragma once

namespace SystemServices {

void seedRandom(double seed);
float random();

// The generator back to its start (part of reset).
void resetRandom();

}  // namespace SystemServices
