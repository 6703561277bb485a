// The signals a display answers. Their handlers only note the signal and
// write a byte to a pipe, so that a wait already under way wakes; the
// display acts on them where the program waits (act), with what it plugged
// in to put itself back and to take itself again. Only a fault in the
// program cannot wait: its handler puts the display back on the spot.
//
// While the display is taken the handlers stand; once it is put back the
// signals have their usual effect again, as nothing is left to put back. A
// signal ignored from the start (nohup) stays ignored. No handler restarts
// what it interrupts: a call that is waiting returns, and the program acts
// on the signal.
#pragma once

#include <signal.h>

#include <cstddef>
#include <functional>
#include <iterator>
#include <vector>

namespace Signals {

// Signals that end the program, in the order they are acted on: the
// display is put back, and the status is 128 + the signal's number. Every
// signal whose default is to end the process, but the faults below and
// SIGKILL: these first, then SIGXFSZ, SIGPOLL, SIGSTKFLT, SIGPWR and the
// real-time signals (the C library keeps the two below SIGRTMIN for
// itself). The list is made once, before any handler goes in.
const std::vector<int>& ending();
// Every signal noted for the waits: those, the stop (Ctrl-Z), continuing,
// and a change of the terminal's size.
const std::vector<int>& noted();
// Signals of a fault in the program itself: the display is put back in the
// handler, and the signal then goes on as it would have.
inline constexpr int faults[] = {SIGABRT, SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGSYS, SIGTRAP};

// What the display does when a signal asks. Every member may be empty.
struct Display {
    // Puts the display back as it was found, before the program ends or
    // stops. It removes the handlers (remove) once there is nothing left
    // to put back.
    std::function<void()> putBack;
    // After a stop of the program's own (Ctrl-Z): the display taken again,
    // drawn whole at the next frame.
    std::function<void()> takeBack;
    // Continued after a stop from elsewhere (SIGSTOP): whatever ran
    // meanwhile may have changed the display.
    std::function<void()> continued;
    // The terminal's size changed.
    std::function<void()> resized;
    // At a fault, in the handler: what can be put back with calls that are
    // safe there.
    void (*putBackAtFault)() = nullptr;
};

// The module's state, process-wide since the handlers reach it.
struct Record {
    // Set by the handlers, acted on where the program waits.
    volatile sig_atomic_t arrived[NSIG] = {};
    // Set by a handler once its byte is in the pipe, cleared by act before
    // it drains the pipe: while it is clear no byte can stay in the pipe
    // for long, so act costs no call on the way of every key.
    volatile sig_atomic_t pending = 0;
    // Written by the handlers, read by the waits (-1 while closed).
    int wakePipe[2] = {-1, -1};
    bool installed = false;
    // By signal number.
    struct sigaction previous[NSIG] = {};
    struct sigaction previousFault[std::size(faults)] = {};
    Display display;
};

// Opens the pipe for `display`; nothing noted yet, no handler installed.
// False, with nothing changed, when no pipe can be had.
bool open(Display display);

// The handlers in place; nothing when they are.
void install();

// The handlers as they were found. A signal that ends the program and
// came meanwhile would be lost with its handler: it ends the program here,
// before whatever was to follow (the end, a hand-over).
void remove();

// Removes the handlers, closes the pipe and forgets the display.
void close();

// Becomes readable once a signal has arrived: the display's waits poll it
// beside their own descriptors. -1 while closed.
int descriptor();

// Acts on the signals that arrived: one that ends the program ends it
// here; a stop puts the display back, stops, and takes it back once
// continued; continuing and a resize go to the display. True when any
// signal had arrived since the last call.
bool act();

// Ends the program as `signalNumber` does: the display put back, status
// 128 + its number. For ends that count as a signal (a terminal that has
// hung up).
[[noreturn]] void end(int signalNumber);

}  // namespace Signals
