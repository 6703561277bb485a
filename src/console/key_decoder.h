// Turns the bytes a terminal sends for typed keys into PC key texts: one
// character for an ordinary key, code 0 and the PC scan code for an
// extended one. Pure: it is fed bytes and the time that passes between
// them, and knows nothing of terminals or of the console.
#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace KeyDecoder {

// A terminal sends a key's whole sequence at once. A lone ESC is the Esc key
// once this much silence has followed it; ESC and an introducer ([, O, or
// one that opens a terminal string) with this much silence after them are
// Alt with that character, so that they never take the keys typed next.
constexpr int escTimeoutMs = 50;
// Once a sequence is under way (ESC [ 1, a string's first byte, ESC [ M),
// the rest is awaited this long before the unfinished sequence is dropped
// (ESC [ M alone is then st's Ctrl+Delete). Long, since a mouse report is
// such a sequence and a slow link may split it: a person does not press
// Ctrl+Delete or half a key and then another key that fast on a screen
// where those do nothing, so losing that key is harmless, while a report's
// bytes taken as keys would act.
constexpr int sequenceTimeoutMs = 1000;
// An escape sequence longer than this is not a key: it is consumed to its
// end without being kept.
constexpr std::size_t longestSequence = 32;

struct State {
    // The bytes of an escape sequence that has begun but not ended.
    std::string pending;
    // The pending sequence came at once after another ESC: it is Alt with
    // that key (ESC ESC [ A is Alt+Up, ESC ESC alone Alt+Esc), and dropped.
    bool alt = false;
    // True while an overlong sequence is being consumed to its final byte.
    bool skipping = false;
    // Inside a terminal string (OSC, DCS, SOS, PM, APC), which ends at BEL or
    // ESC \; `stringBody` once a byte of it has arrived, `stringEsc` when its
    // last byte was ESC.
    bool inString = false;
    bool stringBody = false;
    bool stringEsc = false;
    // Within a mouse report after ESC [ M: its characters so far, and
    // whether its last byte began a UTF-8 character of two.
    int reportCharacters = 0;
    bool reportLead = false;
    // ESC [ alone has counted as Alt+[ after escTimeoutMs: what follows
    // within sequenceTimeoutMs goes on as its sequence, and is dropped.
    bool lateIntroducer = false;
    // Silence since the last byte arrived.
    int silentMs = 0;
};

// Bytes that arrived together: the keys they complete go to `keys`, oldest
// first; an unfinished escape sequence waits in `state`.
void feed(State& state, std::string_view bytes, std::vector<std::string>& keys);

// `ms` of silence have passed: a lone ESC becomes Esc (or, after another
// ESC, Alt+Esc) after escTimeoutMs, an unfinished sequence is dropped (ESC
// [ M becomes Ctrl+Delete) after sequenceTimeoutMs.
void elapse(State& state, int ms, std::vector<std::string>& keys);

// How much more silence decides what is pending; -1 when nothing is.
int msUntilDecision(const State& state);

}  // namespace KeyDecoder
