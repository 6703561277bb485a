#include "runtime/random.h"

#include <cstdint>
#include <cstring>

#include "runtime/global.h"

namespace Runtime {

namespace {

// SplitMix64: small, fast, and every seed gives a full-period sequence.
std::uint64_t nextRandom() {
    std::uint64_t z = (global.randomState += 0x9E3779B97F4A7C15ULL);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ULL;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBULL;
    return z ^ (z >> 31);
}

}  // namespace

void seedRandom(double seed) {
    std::uint64_t bits = 0;
    static_assert(sizeof bits == sizeof seed);
    std::memcpy(&bits, &seed, sizeof bits);
    global.randomState = bits;
}

float random() {
    // The top 24 bits fill a float's mantissa exactly: 0 up to 1 - 2^-24.
    return static_cast<float>(nextRandom() >> 40) / 16777216.0f;
}

}  // namespace Runtime
