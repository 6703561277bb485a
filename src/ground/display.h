// What a display does: everything the system asks of what shows the
// console and feeds it keys (the terminal, the window). A display is a
// folder that defines one Display::Hooks; the list in control/entry.cpp
// says which displays there are and in which order they are tried. The
// display the run uses is installed here, where every layer reaches it: the
// console draws and waits through it, the runtime releases it before a
// hand-over, the error trap tells it of a message held on the last screen.
#pragma once

#include <functional>
#include <string>

namespace Display {

// Every member may be empty (nothing to do), except `name` and `open` in a
// display of the entry's list.
struct Hooks {
    // As KAVENTIR_DISPLAY names the display.
    const char* name = "";
    // Takes the display. False, with nothing left taken, when it cannot:
    // `complaint` then holds what standard error is to say (whole lines;
    // possibly nothing) should no display open. `asked`: the user named
    // this display.
    std::function<bool(bool asked, std::string& complaint)> open;
    // Bring what the user sees up to date with the console's model (one
    // frame).
    std::function<void()> present;
    // Wait up to waitMs (without a limit when negative) for typed keys and
    // hand them to Console::typeKey. It may return without a key once
    // something else happened (a signal, a resize).
    std::function<void(int waitMs)> fetchKeys;
    // Present, then pause up to ms while acting on signals; returns how
    // long it paused, less than ms when woken for a reason. Installed as
    // the host's sleep.
    std::function<int(int ms)> sleep;
    // Acts on a signal that has arrived meanwhile (a signal that ends the
    // program ends it here). Called before every open for output, so that a
    // signal during the write of one file ends the program before the next
    // file is touched.
    std::function<void()> actOnSignals;
    // Called just before another program replaces this process and at the
    // end of the program, after the files are closed: shows the last frame
    // and puts the display back.
    std::function<void()> release;
    // A line for the user after the last screen (a failed start and why).
    // By default on standard output, where the shell goes on.
    std::function<void(const std::string& line)> lineAfterScreen;
    // The program goes back to the shell with its last screen still shown
    // (after the banner: a DOS session, whatever ended it, or a start that
    // failed): the shell's next line is to land below that screen, never
    // inside it. Safe after lines after the screen.
    std::function<void()> endBelowScreen;
    // Before another program runs beside this process (DOSBox, in a window
    // of its own, while this one waits for it): lets go of a display that
    // would otherwise stand still meanwhile, and sends the lines after the
    // screen elsewhere.
    std::function<void()> letGo;
    // Told by the error trap, once it has written its message and before
    // the end: the program ends with a message of its own on the screen. A
    // display that goes with the program keeps that screen for the user.
    std::function<void()> messageShown;
    // A failure nobody expected ends the run: what the user's terminal
    // needs back at once.
    std::function<void()> putBack;
    // After the run: the display goes.
    std::function<void()> close;
};

// The display the run uses (none at program start).
extern Hooks shown;

// Writes `line` and a line end on standard output: where the lines after
// the screen go without a display that shows them.
void lineToStandardOutput(const std::string& line);

// No display: every hook empty, the lines after the screen on standard
// output (for tests).
void reset();

}  // namespace Display
