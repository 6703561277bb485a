// The window's keys: SDL's key events and text become the PC key codes that
// the terminal's keys also become.
#ifndef MELQUARD_WINDOW
#include <gtest/gtest.h>
// Checks how a key press becomes PC key codes along three paths: the code a key-down gives at
// once, the text that may follow it, and the repeats while the key is held. State links the first
// two, because fromKeyDown leaves in it whether the coming text counts; Typematic serves the
// third, told of presses and releases and then asked with a time. Time is passed in as a number,
// so no test waits. Without MELQUARD_WINDOW a single skipped test is built, so the test run names
// what it did not cover.
TEST(WindowKeys, IsBuilt) {
    GTEST_SKIP() << "the window is not built (libsdl2-dev, console-setup-linux)";
}
#else
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "console/pc_keys.h"
#include "window/keys.h"

namespace {

using PcKeys::extended;
using PcKeys::key;

struct KeyCase {
    const char* name;
    SDL_Keycode sym;
    // Lock keys are modifier bits too, so KMOD_NUM is how a case turns Num Lock on.
    std::uint16_t mod;
    std::string expected;  // empty: no key
};

TEST(WindowKeys, KeyDownsGiveThePcKeysOfTheTerminal) {
    // A key that types a character expects nothing here, because its text event brings the
    // character and a code from both would enter it twice. Keypad 4 shows both sides: Left without
    // Num Lock, nothing with it, when the text "4" follows.
    const KeyCase cases[] = {
        {"Enter", SDLK_RETURN, KMOD_NONE, key(PcKeys::enter)},
        {"keypad Enter", SDLK_KP_ENTER, KMOD_NUM, key(PcKeys::enter)},
        {"Shift+Enter", SDLK_RETURN, KMOD_LSHIFT, key(PcKeys::enter)},
        {"Esc, at once", SDLK_ESCAPE, KMOD_NONE, key(PcKeys::esc)},
        {"Up", SDLK_UP, KMOD_NONE, extended(PcKeys::up)},
        {"Down", SDLK_DOWN, KMOD_NONE, extended(PcKeys::down)},
        {"Left", SDLK_LEFT, KMOD_NONE, extended(PcKeys::left)},
        {"Right", SDLK_RIGHT, KMOD_NONE, extended(PcKeys::right)},
        {"Shift+Right acts as Right", SDLK_RIGHT, KMOD_RSHIFT, extended(PcKeys::right)},
        {"keypad 8 without Num Lock: Up", SDLK_KP_8, KMOD_NONE, extended(PcKeys::up)},
        {"keypad 2 without Num Lock: Down", SDLK_KP_2, KMOD_NONE, extended(PcKeys::down)},
        {"keypad 4 without Num Lock: Left", SDLK_KP_4, KMOD_NONE, extended(PcKeys::left)},
        {"keypad 6 without Num Lock: Right", SDLK_KP_6, KMOD_NONE, extended(PcKeys::right)},
        {"keypad 5 without Num Lock: nothing", SDLK_KP_5, KMOD_NONE, ""},
        {"keypad 4 with Num Lock: its digit comes as text", SDLK_KP_4, KMOD_NUM, ""},
        {"Home", SDLK_HOME, KMOD_NONE, extended(PcKeys::home)},
        {"keypad 9 without Num Lock: Page Up", SDLK_KP_9, KMOD_NONE, extended(PcKeys::pageUp)},
        {"Delete", SDLK_DELETE, KMOD_NONE, extended(PcKeys::del)},
        {"keypad . without Num Lock: Delete", SDLK_KP_PERIOD, KMOD_NONE, extended(PcKeys::del)},
        {"Insert", SDLK_INSERT, KMOD_NONE, extended(PcKeys::insert)},
        {"F1", SDLK_F1, KMOD_NONE, extended(PcKeys::f1)},
        {"F10", SDLK_F10, KMOD_NONE, extended(PcKeys::f10)},
        {"F12", SDLK_F12, KMOD_NONE, extended(PcKeys::f12)},
        {"F11 is the full screen, no key", SDLK_F11, KMOD_NONE, ""},
        {"Tab", SDLK_TAB, KMOD_NONE, key('\t')},
        {"Shift+Tab", SDLK_TAB, KMOD_LSHIFT, extended(PcKeys::shiftTab)},
        {"Backspace", SDLK_BACKSPACE, KMOD_NONE, key('\b')},
        {"a letter: its text follows", SDLK_c, KMOD_NONE, ""},
        {"Space: its text follows", SDLK_SPACE, KMOD_NONE, ""},
        {"Ctrl+Up", SDLK_UP, KMOD_LCTRL, ""},
        {"Alt+Up", SDLK_UP, KMOD_LALT, ""},
        {"AltGr (right Alt)+Down", SDLK_DOWN, KMOD_RALT, ""},
        {"logo key+Left", SDLK_LEFT, KMOD_LGUI, ""},
        {"Alt+Enter is the full screen", SDLK_RETURN, KMOD_LALT, ""},
        {"Alt+Esc", SDLK_ESCAPE, KMOD_LALT, ""},
        {"Ctrl+Enter", SDLK_RETURN, KMOD_RCTRL, ""},
        {"a key SDL knows but the PC has no code for", SDLK_PRINTSCREEN, KMOD_NONE, ""},
    };
    for (const KeyCase& c : cases) {
        WindowKeys::State state;
        EXPECT_EQ(WindowKeys::fromKeyDown(state, c.sym, c.mod), c.expected) << "case=" << c.name;
    }
}

TEST(WindowKeys, TextCountsOnlyAfterAKeyWithoutCtrlAltOrLogo) {
    struct Case {
        const char* name;
        SDL_Keycode sym;
        std::uint16_t mod;
        const char* text;
        // One entry for each key the text gives, empty when the text is dropped. The bytes g, C3,
        // A9, n give two keys: the two-byte character is left out and the letters around it stay.
        std::vector<std::string> expected;
    } cases[] = {
        {"a lower-case letter", SDLK_c, KMOD_NONE, "c", {"c"}},
        {"an upper-case letter with Shift", SDLK_c, KMOD_LSHIFT, "C", {"C"}},
        {"an upper-case letter with Caps Lock", SDLK_c, KMOD_CAPS, "C", {"C"}},
        {"a digit (the layout's own: AZERTY types 4 with Shift)",
         SDLK_QUOTE,
         KMOD_LSHIFT,
         "4",
         {"4"}},
        {"a keypad digit with Num Lock", SDLK_KP_4, KMOD_NUM, "4", {"4"}},
        {"Space", SDLK_SPACE, KMOD_NONE, " ", {" "}},
        {"AltGr's characters (Mode)", SDLK_q, KMOD_MODE, "@", {"@"}},
        {"Alt+C", SDLK_c, KMOD_LALT, "c", {}},
        {"Alt+Space", SDLK_SPACE, KMOD_RALT, " ", {}},
        {"Ctrl+C", SDLK_c, KMOD_LCTRL, "c", {}},
        {"logo+N", SDLK_n, KMOD_RGUI, "n", {}},
        {"a character beyond ASCII", SDLK_e, KMOD_NONE, "\xC3\xA9", {}},
        {"text of several characters (an input method)",
         SDLK_g,
         KMOD_NONE,
         "g\xC3\xA9n",
         {"g", "n"}},
    };
    for (const auto& c : cases) {
        WindowKeys::State state;
        // Called for what it leaves in state as much as for its result: the same text "c" that
        // counts after a plain press gives no key in fromText after Alt+C or Ctrl+C.
        EXPECT_EQ(WindowKeys::fromKeyDown(state, c.sym, c.mod), "") << "case=" << c.name;
        EXPECT_EQ(WindowKeys::fromText(state, c.text), c.expected) << "case=" << c.name;
    }
    // The next key decides anew: Alt+C, then C.
    WindowKeys::State state;
    // No text comes between the two presses, so the second must clear the refusal that the first
    // left; if it lasted, the plain c would be lost.
    WindowKeys::fromKeyDown(state, SDLK_c, KMOD_LALT);
    WindowKeys::fromKeyDown(state, SDLK_c, KMOD_NONE);
    EXPECT_EQ(WindowKeys::fromText(state, "c"), std::vector<std::string>{"c"});
}

// Left Alt with Enter and right Alt with keypad Enter both switch, but Ctrl held beside Alt, or
// with F11, means no switch.
TEST(WindowKeys, F11AndAltEnterSwitchTheFullScreen) {
    EXPECT_TRUE(WindowKeys::switchesFullScreen(SDLK_F11, KMOD_NONE));
    EXPECT_TRUE(WindowKeys::switchesFullScreen(SDLK_RETURN, KMOD_LALT));
    EXPECT_TRUE(WindowKeys::switchesFullScreen(SDLK_KP_ENTER, KMOD_RALT));
    EXPECT_FALSE(WindowKeys::switchesFullScreen(SDLK_RETURN, KMOD_NONE));
    EXPECT_FALSE(WindowKeys::switchesFullScreen(SDLK_F11, KMOD_LCTRL));
    EXPECT_FALSE(WindowKeys::switchesFullScreen(SDLK_RETURN, KMOD_LALT | KMOD_LCTRL));
}

// The typematic, step by step on a clock of the test's own: each step
// presses, releases or only looks at the time, and says which keys the
// repeat then gives and how long until the next.
TEST(WindowKeys, AHeldKeyRepeatsAtThePcsTypematicRateUntilItIsLetGo) {
    const std::string down = extended(PcKeys::down);
    enum class Act { press, release, look };
    struct Step {
        Act act;
        long long atMs;
        SDL_Keycode key;
        std::vector<std::string> gives;  // for a press: what the press gave
        std::vector<std::string> repeats;
        // -1 when no repeat is pending. After a step that gave a repeat it counts to the following
        // one.
        long long untilNextMs;
    };
    // With a second key, g is pressed at 400 and so is due at 400 + 500 = 900: at 500, when Down
    // would have repeated, nothing comes and 400 ms remain. Asked late at 2000, Down repeats once
    // and the next is set from then, at 2092, so 91 ms remain at 2001; the missed repeats are not
    // made up.
    struct Case {
        const char* name;
        std::vector<Step> steps;
    } cases[] = {
        {"held: the first repeat after 500 ms, then every 92 ms",
         {{Act::press, 0, SDLK_DOWN, {down}, {}, 500},
          {Act::look, 499, 0, {}, {}, 1},
          {Act::look, 500, 0, {}, {down}, 92},
          {Act::look, 591, 0, {}, {}, 1},
          {Act::look, 592, 0, {}, {down}, 92}}},
        {"let go: no more repeats, and nothing to wake for",
         {{Act::press, 0, SDLK_DOWN, {down}, {}, 500},
          {Act::release, 300, SDLK_DOWN, {}, {}, -1},
          {Act::look, 600, 0, {}, {}, -1}}},
        {"another key let go: the held one goes on",
         {{Act::press, 0, SDLK_DOWN, {down}, {}, 500},
          {Act::release, 100, SDLK_a, {}, {}, 400},
          {Act::look, 500, 0, {}, {down}, 92}}},
        {"a second key pressed: only it repeats, after its own delay",
         {{Act::press, 0, SDLK_DOWN, {down}, {}, 500},
          {Act::press, 400, SDLK_g, {key('g')}, {}, 500},
          {Act::look, 500, 0, {}, {}, 400},
          {Act::look, 900, 0, {}, {key('g')}, 92}}},
        {"a key that gave nothing (Ctrl+Down, F11) repeats nothing and never wakes",
         {{Act::press, 0, SDLK_DOWN, {}, {}, -1}, {Act::look, 5000, 0, {}, {}, -1}}},
        {"asked late: one repeat, the next a full interval on",
         {{Act::press, 0, SDLK_DOWN, {down}, {}, 500},
          {Act::look, 2000, 0, {}, {down}, 92},
          {Act::look, 2001, 0, {}, {}, 91}}},
        {"let go of whatever is held (the focus gone)",
         {{Act::press, 0, SDLK_DOWN, {down}, {}, 500},
          {Act::release, 10, SDLK_UNKNOWN, {}, {}, -1}}},
    };
    for (const Case& c : cases) {
        WindowKeys::Typematic typematic;
        for (std::size_t i = 0; i < c.steps.size(); ++i) {
            const Step& s = c.steps[i];
            if (s.act == Act::press) {
                // press starts the hold and gave then adds the code to repeat, so gave has to come
                // second. With an empty list gave is not called and no repeat falls due, as with
                // Ctrl+Down.
                WindowKeys::press(typematic, s.key, s.atMs);
                for (const std::string& k : s.gives) WindowKeys::gave(typematic, k);
            }
            // SDLK_UNKNOWN lets go of whatever key is held, while a named key ends the repeat only
            // if it is the one held: releasing a leaves Down due at 500.
            if (s.act == Act::release) WindowKeys::release(typematic, s.key);
            // Asked before msUntilRepeat, because handing out a repeat moves the next one on: at
            // 500 it gives Down, and the wait read afterwards is 92, not 0.
            EXPECT_EQ(WindowKeys::repeatDue(typematic, s.atMs), s.repeats)
                << "case=" << c.name << ", step " << i;
            EXPECT_EQ(WindowKeys::msUntilRepeat(typematic, s.atMs), s.untilNextMs)
                << "case=" << c.name << ", step " << i;
        }
    }
}

}  // namespace
#endif
