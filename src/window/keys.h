// The window's keyboard: SDL's key events turned into the PC key codes
// that the terminal's keys also become. Named keys (arrows, Enter, Esc,
// function and editing keys) come from the key-down event; characters
// from the text that SDL makes of a key, so that every keyboard layout
// types its own letters and digits. A key with Ctrl, Alt or the logo key
// gives nothing, and neither does the text it makes. There is no timing:
// Esc counts at once.
#pragma once

#include <SDL_keycode.h>

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace WindowKeys {

// What the last key-down said about the text that follows it.
struct State {
    bool textCounts = true;
};

// A key pressed: its PC key, or empty when it gives none of its own (a
// character key's text follows as a text event).
std::string fromKeyDown(State& state, SDL_Keycode key, std::uint16_t modifiers);

// Text typed: one key for each printable ASCII character, none when the key
// that made it had Ctrl, Alt or the logo key; other characters give nothing.
std::vector<std::string> fromText(const State& state, std::string_view utf8);

// F11 and Alt+Enter switch between the window and the full screen; they are
// no keys of the screens.
bool switchesFullScreen(SDL_Keycode key, std::uint16_t modifiers);

// The repeat of a held key, for displays that leave it to their programs
// (Wayland): at the PC keyboard's rate as the BIOS sets it, 500 ms before
// the first repeat, then about 10.9 a second. Only the key held last
// repeats, and only what its press gave (a key that gave nothing repeats
// nothing and never wakes the window).
struct Typematic {
    SDL_Keycode key = SDLK_UNKNOWN;
    std::vector<std::string> keys;
    long long dueMs = 0;
};
inline constexpr int typematicDelayMs = 500;
inline constexpr int typematicIntervalMs = 92;

// `key` pressed at `nowMs`: it is the held key; what it gives is added
// with `gave`.
void press(Typematic& typematic, SDL_Keycode key, long long nowMs);
void gave(Typematic& typematic, std::string key);
// Let go of `key` (SDLK_UNKNOWN: of whatever is held).
void release(Typematic& typematic, SDL_Keycode key);

// Milliseconds until the next repeat is due (0: it is); -1 when none will be.
long long msUntilRepeat(const Typematic& typematic, long long nowMs);

// The keys of the repeat due at `nowMs`, if one is: one repeat however late
// the call, as a keyboard buffer takes no more than the keyboard sends.
std::vector<std::string> repeatDue(Typematic& typematic, long long nowMs);

}  // namespace WindowKeys
