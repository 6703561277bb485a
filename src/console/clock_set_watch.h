// A watch on the host's clock: a descriptor that becomes readable when the
// clock is set (by hand, by a time service stepping it), for a display's
// sleep to wait on beside its own descriptors. A sleep for a time measured
// on the clock (the self-boot wait) then wakes, and its caller measures
// again on the clock as it now stands.
#pragma once

namespace ClockSetWatch {

// A new watch, not armed; -1 where the host offers none (the sleeps then
// run their full time).
int open();

// Armed afresh: readable at the next setting of the clock, not for one
// already noticed. Nothing for -1.
void arm(int watch);

// Nothing for -1.
void close(int watch);

}  // namespace ClockSetWatch
