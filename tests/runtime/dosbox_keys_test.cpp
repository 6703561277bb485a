// When the phosphor's keys may go to DOSBox: its title tells whether its
// DOS shell runs a program, by which time F11 reaches its key mapper. Keys
// sent before (its title naming DOSBOX itself, during its splash screen)
// are lost, and the phosphor stays white.
#include <gtest/gtest.h>

#include "runtime/dosbox_keys_internal.h"

namespace {

TEST(DosboxTitle, NamesAProgramOnlyOnceTheShellRunsOne) {
    const struct {
        const char* title;
        bool namesOne;
    } cases[] = {
        {"DOSBox 0.74-3, CPU speed:     3000 cycles, Frameskip  0, Program:   DOSBOX", false},
        {"DOSBox 0.74-3, CPU speed:     3000 cycles, Frameskip  0, Program:    MOUNT", true},
        {"DOSBox 0.74-3, CPU speed:     3000 cycles, Frameskip  0, Program: ZORIMBEL", true},
        {"DOSBox 0.74-3, CPU speed:     3000 cycles, Frameskip  0, Program:   ", false},
        {"DOSBox 0.74-3", false},
        {"", false},
    };
    for (const auto& c : cases)
        EXPECT_EQ(Runtime::titleNamesAProgram(c.title), c.namesOne) << "title=" << c.title;
}

}  // namespace
