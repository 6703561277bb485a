// The program's clock: the host's local time of day plus an offset. Setting
// the time moves only the offset, which the started program receives.
#pragma once

#include <cstdint>
#include <string>

namespace Runtime {

// The environment variable through which the started program learns the
// offset of this program's clock from the host's, in whole milliseconds.
inline constexpr const char* clockOffsetVariable = "KAVENTIR_CLOCK_OFFSET";
// The offset that setTimeOfDay established (0 at start).
std::int64_t clockOffsetMs();

float secondsSinceMidnight();
std::string timeOfDay();
void setTimeOfDay(const std::string& text);
// A pause of up to `ms` between two clock readings of a waiting loop;
// returns how long it lasted (less when woken early for a reason).
int pause(int ms);
// The host's monotonic clock in milliseconds, for the time limits of waits
// on other processes and displays (never the program's clock above).
long long monotonicMs();

}  // namespace Runtime
