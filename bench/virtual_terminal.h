// A terminal emulator (libvterm) standing where the user's terminal would:
// it takes the bytes a program writes, keeps the screen they draw, answers
// the program's queries and turns named keys into the bytes a terminal
// sends for them in its current modes.
#pragma once

#include <cstddef>
#include <string>

#include "screen.h"

struct VTerm;
struct VTermScreen;

namespace bench {

// The keys the benchmark presses.
enum class KeyName {
    character,  // an ordinary character key; see Key::character
    enter,
    tab,
    backspace,
    up,
    down,
    left,
    right,
    home,
    pageDown,
    del,
    f1,
};

struct Key {
    KeyName name = KeyName::character;
    char character = 0;
    // A short name for tables and messages.
    std::string label() const;
};

inline Key charKey(char c) { return Key{KeyName::character, c}; }
inline Key namedKey(KeyName n) { return Key{n, 0}; }

class VirtualTerminal {
public:
    VirtualTerminal(int rows = 25, int columns = 80);
    ~VirtualTerminal();
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    void feed(const char* bytes, std::size_t length);
    Screen screen() const;

    // What the terminal has to send back to the program: answers to its
    // queries, and the bytes of keys asked for with keyBytes.
    std::string takeReplies();
    // The bytes this terminal sends for the key, in its current modes.
    std::string keyBytes(const Key& key);

private:
    int rows_;
    int columns_;
    VTerm* vt_;
    VTermScreen* screen_;
    std::string replies_;
    std::string pending_;  // the start of a UTF-8 character still to be completed
};

}  // namespace bench
