/*
 * Checks how the palette picks a monochrome monitor and a colour depth from environment variables,
 * and which SGR parameters that pick turns into. The functions that read the environment take a
 * lookup callback, so each case supplies its own variables and the process's real environment
 * plays no part. The Choice expected from the first test's lookups is the kind of value the last
 * test passes on to get foreground and background strings. Each test walks a table and puts the
 * case into the failure message, so one failing row does not hide the rest.
 */
#include "terminal/palette.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <string_view>

namespace {

using Palette::Choice;
using Palette::Depth;
using Palette::Phosphor;

TEST(PaletteTest, TheMonitorComesFromItsVariableAndTheColoursFromWhatTheTerminalAdvertises) {
    struct Case {
        const char* name;
        std::map<std::string, std::string> environment;
        // An empty initialiser means no monitor; rows using it with xterm-256color expect that
        // same default, so the advertised depth leaves no trace without a monitor.
        Choice choice;
    };
    // Rows with several variables fix their precedence: TERM=screen.xterm-256color with
    // COLORTERM=24bit must give indexed, because screen rules out direct while its TERM still
    // names 256 colours.
    const Case cases[] = {
        {"not set: the terminal's colours", {{"TERM", "xterm-256color"}}, {}},
        {"green",
         {{"KAVENTIR_MONITOR", "green"}, {"TERM", "xterm"}},
         {Phosphor::green, Depth::basic}},
        {"any letter case", {{"KAVENTIR_MONITOR", "AmBeR"}}, {Phosphor::amber, Depth::basic}},
        {"white",
         {{"KAVENTIR_MONITOR", "WHITE"}, {"TERM", "linux"}},
         {Phosphor::white, Depth::basic}},
        {"unknown value: ignored", {{"KAVENTIR_MONITOR", "blue"}, {"TERM", "xterm-256color"}}, {}},
        {"a longer word is unknown", {{"KAVENTIR_MONITOR", "greenish"}}, {}},
        {"empty value: ignored", {{"KAVENTIR_MONITOR", ""}}, {}},
        {"NO_COLOR alone: no colour", {{"NO_COLOR", "1"}, {"TERM", "xterm-256color"}}, {}},
        {"the monitor asked for by name wins over NO_COLOR",
         {{"KAVENTIR_MONITOR", "green"}, {"NO_COLOR", "1"}},
         {Phosphor::green, Depth::basic}},
        {"256 colours by TERM",
         {{"KAVENTIR_MONITOR", "green"}, {"TERM", "xterm-256color"}},
         {Phosphor::green, Depth::indexed}},
        {"true colour by COLORTERM",
         {{"KAVENTIR_MONITOR", "amber"}, {"TERM", "xterm-256color"}, {"COLORTERM", "truecolor"}},
         {Phosphor::amber, Depth::direct}},
        {"COLORTERM 24bit",
         {{"KAVENTIR_MONITOR", "white"}, {"COLORTERM", "24bit"}},
         {Phosphor::white, Depth::direct}},
        // GNU screen 4 reads RGB as separate attributes.
        {"inside screen never RGB",
         {{"KAVENTIR_MONITOR", "green"}, {"TERM", "screen"}, {"COLORTERM", "truecolor"}},
         {Phosphor::green, Depth::basic}},
        {"inside screen with 256 colours",
         {{"KAVENTIR_MONITOR", "amber"}, {"TERM", "screen.xterm-256color"}, {"COLORTERM", "24bit"}},
         {Phosphor::amber, Depth::indexed}},
        {"another COLORTERM says nothing of depth",
         {{"KAVENTIR_MONITOR", "white"}, {"COLORTERM", "yes"}, {"TERM", "screen"}},
         {Phosphor::white, Depth::basic}},
    };
    for (const Case& c : cases) {
        // Answers as getenv does: null for an unset variable, an empty string for one set to
        // nothing. The pointer stays valid because the case table owns the string and outlives the
        // call.
        const auto lookup = [&](const char* name) -> const char* {
            auto it = c.environment.find(name);
            return it == c.environment.end() ? nullptr : it->second.c_str();
        };
        EXPECT_EQ(Palette::fromEnvironment(lookup), c.choice) << "case=" << c.name;
    }
}

// GNU screen has no background-colour erase; every other terminal erases
// in the background in force.
TEST(PaletteTest, OnlyGnuScreenErasesWithoutTheBackgroundInForce) {
    // The name after "screen." must not count as the terminal: screen.xterm-256color expects
    // false, plain xterm-256color true. A null term stands for an unset TERM.
    const struct {
        const char* term;
        bool backgroundErase;
    } cases[] = {
        {"screen", false},        {"screen-256color", false}, {"screen.xterm-256color", false},
        {"xterm-256color", true}, {"tmux-256color", true},    {"linux", true},
        {nullptr, true},
    };
    for (const auto& c : cases) {
        const auto lookup = [&](const char* name) -> const char* {
            // Compares the text, since comparing two char pointers would compare addresses; any
            // other variable reads as unset.
            return std::string_view(name) == "TERM" ? c.term : nullptr;
        };
        EXPECT_EQ(Palette::backgroundErase(lookup), c.backgroundErase)
            << "TERM=" << (c.term ? c.term : "(unset)");
    }
}

TEST(PaletteTest, ColoursAreWrittenInTheChosenDepth) {
    // The strings are bare SGR parameters, without the escape introducer or the final m.
    struct Case {
        const char* name;
        Choice choice;
        const char* normal;
        const char* bright;
        const char* black;
    };
    // White agrees across depths: ramp entry 248 is 8 + 10 * (248 - 232) = 168, the grey of the
    // RGB row, and 231 = 16 + 36 * 5 + 6 * 5 + 5 is the cube's 255, 255, 255 corner.
    const Case cases[] = {
        {"no monitor: nothing", {}, "", "", ""},
        {"green, basic", {Phosphor::green, Depth::basic}, "32", "92", "40"},
        {"amber, basic", {Phosphor::amber, Depth::basic}, "33", "93", "40"},
        {"white, basic", {Phosphor::white, Depth::basic}, "37", "97", "40"},
        {"green, 256", {Phosphor::green, Depth::indexed}, "38;5;34", "38;5;83", "48;5;16"},
        {"amber, 256", {Phosphor::amber, Depth::indexed}, "38;5;136", "38;5;214", "48;5;16"},
        {"white, 256: from the grey ramp and the cube",
         {Phosphor::white, Depth::indexed},
         "38;5;248",
         "38;5;231",
         "48;5;16"},
        {"white, RGB",
         {Phosphor::white, Depth::direct},
         "38;2;168;168;168",
         "38;2;255;255;255",
         "48;2;0;0;0"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Palette::foreground(c.choice, false), c.normal) << "case=" << c.name;
        EXPECT_EQ(Palette::foreground(c.choice, true), c.bright) << "case=" << c.name;
        // Black has no bright variant, so one check per case is enough.
        EXPECT_EQ(Palette::blackBackground(c.choice), c.black) << "case=" << c.name;
    }
}

}  // namespace
