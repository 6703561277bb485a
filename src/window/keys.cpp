/*
 * Turns SDL key-downs and text into PC keys and makes the repeats of a held key. `fromKeyDown`
 * leaves in State whether the text that follows counts, and `fromText` obeys it. For repeats,
 * `press` starts afresh, `gave` adds what the press produced, and `repeatDue` hands that out
 * whenever `msUntilRepeat` reaches 0. The caller passes the time in; no clock is read here.
 */
#include "window/keys.h"

#include "console/pc_keys.h"

namespace WindowKeys {

namespace {

constexpr std::uint16_t dropping = KMOD_CTRL | KMOD_ALT | KMOD_GUI;

struct Named {
    SDL_Keycode key;
    int scan;  // the extended key's scan code; 0 for an ordinary key
    // Looked at only when `scan` is 0; if both are 0, as for keypad 5, the key gives an empty
    // string.
    char character;
};

// Keys with a PC code of their own. Shift changes none of them but Tab, as
// on the terminal.
// clang-format off
constexpr Named namedKeys[] = {
    {SDLK_RETURN, 0, PcKeys::enter},       {SDLK_KP_ENTER, 0, PcKeys::enter},
    {SDLK_ESCAPE, 0, PcKeys::esc},         {SDLK_TAB, 0, '\t'},
    {SDLK_BACKSPACE, 0, '\b'},
    {SDLK_UP, PcKeys::up, 0},              {SDLK_DOWN, PcKeys::down, 0},
    {SDLK_LEFT, PcKeys::left, 0},          {SDLK_RIGHT, PcKeys::right, 0},
    {SDLK_HOME, PcKeys::home, 0},          {SDLK_END, PcKeys::end, 0},
    {SDLK_PAGEUP, PcKeys::pageUp, 0},      {SDLK_PAGEDOWN, PcKeys::pageDown, 0},
    {SDLK_INSERT, PcKeys::insert, 0},      {SDLK_DELETE, PcKeys::del, 0},
    {SDLK_F1, PcKeys::f1, 0},   {SDLK_F2, PcKeys::f2, 0},   {SDLK_F3, PcKeys::f3, 0},
    {SDLK_F4, PcKeys::f4, 0},   {SDLK_F5, PcKeys::f5, 0},   {SDLK_F6, PcKeys::f6, 0},
    {SDLK_F7, PcKeys::f7, 0},   {SDLK_F8, PcKeys::f8, 0},   {SDLK_F9, PcKeys::f9, 0},
    {SDLK_F10, PcKeys::f10, 0}, {SDLK_F12, PcKeys::f12, 0},
};
// clang-format on

// The keypad without Num Lock is the cursor block (5 gives nothing); with
// it, its digits come as text.
// clang-format off
constexpr Named keypadKeys[] = {
    {SDLK_KP_8, PcKeys::up, 0},       {SDLK_KP_2, PcKeys::down, 0},
    {SDLK_KP_4, PcKeys::left, 0},     {SDLK_KP_6, PcKeys::right, 0},
    {SDLK_KP_7, PcKeys::home, 0},     {SDLK_KP_1, PcKeys::end, 0},
    {SDLK_KP_9, PcKeys::pageUp, 0},   {SDLK_KP_3, PcKeys::pageDown, 0},
    {SDLK_KP_0, PcKeys::insert, 0},   {SDLK_KP_PERIOD, PcKeys::del, 0},
    {SDLK_KP_5, 0, 0},
};
// clang-format on

std::string keyOf(const Named& n) {
    return n.scan ? PcKeys::extended(n.scan) : n.character ? PcKeys::key(n.character) : "";
}

}  // namespace

std::string fromKeyDown(State& state, SDL_Keycode key, std::uint16_t modifiers) {
    // Set ahead of every return, so that each key-down replaces the verdict of the one before.
    state.textCounts = !(modifiers & dropping);
    if (!state.textCounts || switchesFullScreen(key, modifiers)) return {};
    // Must precede the table, whose Tab entry ignores Shift.
    if (key == SDLK_TAB && (modifiers & KMOD_SHIFT)) return PcKeys::extended(PcKeys::shiftTab);
    for (const Named& n : namedKeys)
        if (n.key == key) return keyOf(n);
    if (!(modifiers & KMOD_NUM))
        for (const Named& n : keypadKeys)
            if (n.key == key) return keyOf(n);
    return {};
}

// Going byte by byte is enough: é arrives as C3h A9h, and both fail the range test whether char is
// signed (negative) or not (above 7Eh).
std::vector<std::string> fromText(const State& state, std::string_view utf8) {
    std::vector<std::string> keys;
    if (!state.textCounts) return keys;
    // Bytes of characters beyond ASCII are 80h and above.
    for (const char c : utf8)
        if (c >= 0x20 && c <= 0x7E) keys.push_back(PcKeys::key(c));
    return keys;
}

bool switchesFullScreen(SDL_Keycode key, std::uint16_t modifiers) {
    const bool other = modifiers & (KMOD_CTRL | KMOD_GUI);
    if (key == SDLK_F11) return !(modifiers & dropping);
    // Shift does not matter here: Alt+Shift+Enter switches too, Ctrl+Alt+Enter does not.
    return (key == SDLK_RETURN || key == SDLK_KP_ENTER) && (modifiers & KMOD_ALT) && !other;
}

void press(Typematic& typematic, SDL_Keycode key, long long nowMs) {
    typematic = Typematic{key, {}, nowMs + typematicDelayMs};
}

// Once the key is released, text that arrives late is not kept, so it cannot start a repeat.
void gave(Typematic& typematic, std::string key) {
    if (typematic.key != SDLK_UNKNOWN) typematic.keys.push_back(std::move(key));
}

// With A held and then B pressed, letting go of A changes nothing: B goes on repeating.
void release(Typematic& typematic, SDL_Keycode key) {
    if (key == SDLK_UNKNOWN || key == typematic.key) typematic = Typematic{};
}

long long msUntilRepeat(const Typematic& typematic, long long nowMs) {
    if (typematic.keys.empty()) return -1;
    return typematic.dueMs > nowMs ? typematic.dueMs - nowMs : 0;
}

std::vector<std::string> repeatDue(Typematic& typematic, long long nowMs) {
    if (msUntilRepeat(typematic, nowMs) != 0) return {};
    typematic.dueMs += typematicIntervalMs;
    // Due at 1500 and called at 1510, the next repeat is at 1592, so small delays do not add up.
    // Called at 1700, 1592 is already past: the missed repeats are dropped and the next is at
    // 1792.
    if (typematic.dueMs <= nowMs) typematic.dueMs = nowMs + typematicIntervalMs;
    return typematic.keys;
}

}  // namespace WindowKeys
