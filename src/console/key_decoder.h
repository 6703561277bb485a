// Turns the bytes a terminal sends for typed keys into PC key texts: one
// character for an ordinary key, code 0 and the PC scan code for an
// extended one. Pure: it is fed bytes and the time that passes between
// them, and knows nothing of terminals or of the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace KeyDecoder {

// A lone ESC is the Esc key once this much silence has followed it.
constexpr int escTimeoutMs = 50;
// Once ESC [ or ESC O has arrived, the rest of the sequence is awaited this
// long before the unfinished sequence is dropped.
constexpr int sequenceTimeoutMs = 500;
// An escape sequence longer than this is not a key: it is consumed to its
// end without being kept.
constexpr std::size_t longestSequence = 32;

struct State {
    // The bytes of an escape sequence that has begun but not ended.
    std::string pending;
    // True while an overlong sequence is being consumed to its final byte.
    bool skipping = false;
    // How many raw bytes of a mouse report are still to be consumed.
    int reportBytesLeft = 0;
    // Inside a terminal string (OSC, DCS, SOS, PM, APC), which ends at BEL or
    // ESC \; `stringEsc` when its last byte was ESC.
    bool inString = false;
    bool stringEsc = false;
    // Silence since the last byte arrived.
    int silentMs = 0;
};

// Bytes that arrived together: the keys they complete go to `keys`, oldest
// first; an unfinished escape sequence waits in `state`.
void feed(State& state, std::string_view bytes, std::vector<std::string>& keys);

// `ms` of silence have passed: a lone ESC becomes Esc after escTimeoutMs, an
// unfinished sequence is dropped after sequenceTimeoutMs.
void elapse(State& state, int ms, std::vector<std::string>& keys);

// How much more silence decides what is pending; -1 when nothing is.
int msUntilDecision(const State& state);

}  // namespace KeyDecoder
