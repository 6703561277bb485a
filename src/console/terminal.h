// The Linux terminal behind the console: raw keyboard input decoded into PC
// key codes, and frames that bring the terminal up to date with the model.
// It knows the console model and nothing else of the system.
#pragma once

namespace Terminal {

// Takes the terminal on standard input and output, or the controlling
// terminal when either is redirected: raw mode, cursor hidden, auto-wrap off,
// signal handlers in place. False, with nothing changed, when there is none.
bool open();

// Writes one frame: what changed in the model since the last frame.
void present();

// Presents, then waits up to waitMs for input and queues the keys it makes.
void fetchKeys(int waitMs);

// Presents, then waits about ms without reading keys.
void sleep(int ms);

// Puts the terminal back as it was found (attributes, cursor, modes), with
// the cursor where the model's cursor stands. Safe to call more than once.
void restore();

}  // namespace Terminal
