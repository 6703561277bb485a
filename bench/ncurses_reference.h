// The reference renderer: ncurses, given the same screens one after the
// other, brings a terminal up to date with one doupdate per screen. What
// it writes is counted and drawn on a terminal emulator of its own, so
// that the reference can be checked to show what it was given.
#pragma once

#include <memory>
#include <string>

#include "screen.h"

namespace bench {

class NcursesReference {
public:
    // `terminalName` is the terminfo entry ncurses optimises for.
    NcursesReference(int rows, int columns, const std::string& terminalName);
    ~NcursesReference();
    NcursesReference(const NcursesReference&) = delete;
    NcursesReference& operator=(const NcursesReference&) = delete;

    // What ncurses wrote once, before any screen: its modes, the alternate
    // screen, the scroll region, colour resets and a clear, as its terminfo
    // entry has them. Screens given to render are drawn after it.
    long setupBytes() const { return static_cast<long>(setupWire_.size()); }
    const std::string& setupWire() const { return setupWire_; }
    const std::string& terminalName() const { return terminalName_; }

    // Puts `screen` into ncurses and updates the terminal once. Returns the
    // bytes written.
    long render(const Screen& screen);
    // The bytes of the last render.
    const std::string& lastFrame() const { return lastFrame_; }
    // The screen ncurses's output has drawn so far.
    Screen shown() const;
    // Empty, or why a screen could not be given to ncurses exactly (a pen
    // that curses has no attribute for).
    const std::string& problem() const { return problem_; }

private:
    struct State;
    std::unique_ptr<State> state_;
    std::string problem_;
    std::string lastFrame_;
    std::string setupWire_;
    std::string terminalName_;
};

}  // namespace bench
