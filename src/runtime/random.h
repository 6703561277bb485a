// The random numbers of the notice's draw.
#pragma once

namespace SystemServices {

void seedRandom(double seed);
float random();

}  // namespace SystemServices
