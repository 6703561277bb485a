#include "console/key_decoder.h"

#include <cstdint>

namespace KeyDecoder {

namespace {

constexpr char esc = 0x1B;

// PC scan codes of the extended keys.
enum Scan : int {
    none = 0,
    altBackspace = 14,
    shiftTab = 15,
    altEnter = 28,
    f1 = 59, f2, f3, f4, f5, f6, f7, f8, f9, f10,
    home = 71, up = 72, pageUp = 73, left = 75, right = 77, end = 79, down = 80,
    pageDown = 81, insert = 82, del = 83,
    f11 = 133, f12 = 134,
    altTab = 165,
};

std::string extended(int scan) { return std::string{'\0', static_cast<char>(scan)}; }

// CSI <number> ~ : the editing and function keys by their number.
struct NumberedKey {
    int number;
    int scan;
};
constexpr NumberedKey tildeKeys[] = {
    {1, home},  {2, insert}, {3, del},  {4, end},   {5, pageUp}, {6, pageDown},
    {7, home},  {8, end},    {11, f1},  {12, f2},   {13, f3},    {14, f4},
    {15, f5},   {17, f6},    {18, f7},  {19, f8},   {20, f9},    {21, f10},
    {23, f11},  {24, f12},
};

// CSI <final> and SS3 <final>: cursor keys and F1-F4.
struct LetterKey {
    char final;
    int scan;
};
constexpr LetterKey letterKeys[] = {
    {'A', up},  {'B', down}, {'C', right}, {'D', left}, {'H', home}, {'F', end},
    {'P', f1},  {'Q', f2},   {'R', f3},    {'S', f4},
};

// SS3 forms of the numeric keypad in application mode: the characters the
// keys are labelled with.
struct KeypadKey {
    char final;
    char character;
};
constexpr KeypadKey keypadKeys[] = {
    {'M', '\r'}, {'j', '*'}, {'k', '+'}, {'l', ','}, {'m', '-'}, {'n', '.'},
    {'o', '/'},  {'X', '='}, {'p', '0'}, {'q', '1'}, {'r', '2'}, {'s', '3'},
    {'t', '4'},  {'u', '5'}, {'v', '6'}, {'w', '7'}, {'x', '8'}, {'y', '9'},
};

// Alt with a key: the PC scan code of Alt with that key (US layout; a
// shifted character counts as its key). Keys without one are dropped.
struct AltKey {
    char character;
    int scan;
};
constexpr AltKey altKeys[] = {
    {'q', 16}, {'w', 17}, {'e', 18}, {'r', 19}, {'t', 20}, {'y', 21}, {'u', 22},
    {'i', 23}, {'o', 24}, {'p', 25}, {'[', 26}, {']', 27}, {'a', 30}, {'s', 31},
    {'d', 32}, {'f', 33}, {'g', 34}, {'h', 35}, {'j', 36}, {'k', 37}, {'l', 38},
    {';', 39}, {'\'', 40}, {'`', 41}, {'\\', 43}, {'z', 44}, {'x', 45}, {'c', 46},
    {'v', 47}, {'b', 48}, {'n', 49}, {'m', 50}, {',', 51}, {'.', 52}, {'/', 53},
    {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124}, {'6', 125},
    {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131},
    {'{', 26}, {'}', 27}, {':', 39}, {'"', 40}, {'~', 41}, {'|', 43}, {'<', 51},
    {'>', 52}, {'?', 53}, {'!', 120}, {'@', 121}, {'#', 122}, {'$', 123},
    {'%', 124}, {'^', 125}, {'&', 126}, {'*', 127}, {'(', 128}, {')', 129},
    {'_', 130}, {'+', 131},
};

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8.
constexpr int unmodified = 1;
constexpr int shiftOnly = 2;

int altScan(char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const AltKey& k : altKeys)
        if (k.character == c) return k.scan;
    return none;
}

int letterScan(char final) {
    for (const LetterKey& k : letterKeys)
        if (k.final == final) return k.scan;
    return none;
}

bool isParameter(unsigned char b) { return b >= 0x30 && b <= 0x3F; }
bool isIntermediate(unsigned char b) { return b >= 0x20 && b <= 0x2F; }
bool isFinal(unsigned char b) { return b >= 0x40 && b <= 0x7E; }

// The numbers of a parameter text such as "1;5"; false when the text is
// not plain numbers (private markers, sub-parameters).
bool parseNumbers(std::string_view text, std::vector<int>& numbers) {
    numbers.clear();
    if (text.empty()) return true;
    int value = -1;  // -1: omitted
    for (char c : text) {
        if (c == ';') {
            numbers.push_back(value);
            value = -1;
        } else if (c >= '0' && c <= '9') {
            value = (value < 0 ? 0 : value) * 10 + (c - '0');
            if (value > 100000) return false;
        } else {
            return false;
        }
    }
    numbers.push_back(value);
    return true;
}

bool isFunctionKey(int scan) { return (scan >= f1 && scan <= f10) || scan == f11 || scan == f12; }

// A cursor or editing key sent with Shift alone is the same key, as the
// PC's cursor block gives it with Shift; with Ctrl, Alt or Meta, and a
// function key with any modifier, the PC gives other codes, to which
// nothing reacts, so those are dropped.
bool sameKeyForModifier(int modifier, int scan) {
    if (modifier < 0 || modifier == unmodified) return true;
    return modifier == shiftOnly && !isFunctionKey(scan);
}

void pushKey(int scan, int modifier, std::vector<std::string>& keys) {
    if (scan != none && sameKeyForModifier(modifier, scan)) keys.push_back(extended(scan));
}

// A complete CSI sequence: parameters, intermediates and the final byte.
void decodeCsi(std::string_view parameters, std::string_view intermediates, char final,
               std::vector<std::string>& keys) {
    std::vector<int> numbers;
    // rxvt sends Shift with an editing key as CSI <n> $.
    const bool rxvtShift = intermediates == "$";
    if (!intermediates.empty() && !rxvtShift) return;
    if (!parseNumbers(parameters, numbers)) return;
    if (numbers.size() > 2) return;
    const int first = numbers.empty() ? -1 : numbers[0];
    const int modifier = rxvtShift ? shiftOnly : numbers.size() > 1 ? numbers[1] : -1;

    if (final == '~' || rxvtShift) {
        for (const NumberedKey& k : tildeKeys)
            if (k.number == first) {
                pushKey(k.scan, modifier, keys);
                return;
            }
        return;
    }
    // A cursor key comes without a number, or with 1 when modified.
    if (first != -1 && first != 1) return;
    if (final == 'Z') {
        if (modifier < 0) keys.push_back(extended(shiftTab));
        return;
    }
    // rxvt's Shift with a cursor key.
    if (final >= 'a' && final <= 'd' && numbers.empty()) final = static_cast<char>(final - 'a' + 'A');
    pushKey(letterScan(final), modifier, keys);
}

void decodeSs3(std::string_view parameters, char final, std::vector<std::string>& keys) {
    std::vector<int> numbers;
    if (!parseNumbers(parameters, numbers) || numbers.size() > 1) return;
    const int modifier = numbers.empty() ? -1 : numbers[0];
    for (const KeypadKey& k : keypadKeys)
        if (k.final == final) {
            if (modifier < 0 || modifier == unmodified) keys.push_back(std::string(1, k.character));
            return;
        }
    pushKey(letterScan(final), modifier, keys);
}

// A byte outside any escape sequence.
void decodePlain(unsigned char b, State& state, std::vector<std::string>& keys) {
    if (b == esc) {
        state.pending.assign(1, esc);
        return;
    }
    // NUL (Ctrl+Space and the like) and every byte of a non-ASCII UTF-8
    // character: no key of the system.
    if (b == 0 || b >= 0x80) return;
    // Backspace arrives as DEL on most terminals, as Ctrl+H on some.
    if (b == 0x7F) b = 8;
    keys.push_back(std::string(1, static_cast<char>(b)));
}

void finishSequence(State& state) {
    state.pending.clear();
    state.skipping = false;
    state.reportBytesLeft = 0;
    state.inString = false;
    state.stringEsc = false;
}

// ESC P, ESC ], ESC X, ESC ^ and ESC _ open a terminal string: whatever it
// holds is the terminal's, never typed keys.
bool opensString(unsigned char b) { return b == 'P' || b == ']' || b == 'X' || b == '^' || b == '_'; }

// Alt with a control key: Enter, Tab and Backspace have PC codes; the rest
// (Ctrl+Alt with a letter and the like) have none that anything reads.
void pushAltControl(unsigned char b, std::vector<std::string>& keys) {
    if (b == '\r') keys.push_back(extended(altEnter));
    else if (b == '\t') keys.push_back(extended(altTab));
    else if (b == 0x08) keys.push_back(extended(altBackspace));
}

void decodeByte(unsigned char b, State& state, std::vector<std::string>& keys) {
    if (state.pending.empty()) {
        decodePlain(b, state, keys);
        return;
    }
    std::string& p = state.pending;
    if (state.reportBytesLeft > 0) {
        // The three raw bytes of an X10 mouse report, whatever their value.
        if (--state.reportBytesLeft == 0) finishSequence(state);
        return;
    }
    if (state.inString) {
        if (state.stringEsc) {
            // ESC \ ends the string; ESC with anything else cuts it short
            // and starts a sequence of its own.
            finishSequence(state);
            if (b != '\\') {
                state.pending.assign(1, esc);
                decodeByte(b, state, keys);
            }
            return;
        }
        // BEL ends an OSC string; CAN and SUB cancel any string.
        if (b == 0x07 || b == 0x18 || b == 0x1A) finishSequence(state);
        else if (b == esc) state.stringEsc = true;
        return;
    }
    if (p.size() == 1) {  // ESC alone so far
        if (b == '[' || b == 'O') {
            p += static_cast<char>(b);
            return;
        }
        if (opensString(b)) {
            p += static_cast<char>(b);
            state.inString = true;
            return;
        }
        finishSequence(state);
        if (b >= 0x20 && b <= 0x7E) {
            if (const int scan = altScan(static_cast<char>(b))) keys.push_back(extended(scan));
        } else if (b == 0x7F) {
            keys.push_back(extended(altBackspace));
        } else if (b == esc) {
            // Esc twice: the first is Esc, the second waits for what follows.
            keys.push_back(std::string(1, esc));
            state.pending.assign(1, esc);
        } else if (b < 0x20) {
            pushAltControl(b, keys);
        }
        // Alt with a non-ASCII character: no PC key.
        return;
    }

    const bool csi = p[1] == '[';
    // The Linux console's F1-F5: ESC [ [ A..E.
    if (csi && p.size() == 3 && p[2] == '[') {
        finishSequence(state);
        if (b >= 'A' && b <= 'E') keys.push_back(extended(f1 + (b - 'A')));
        else if (b < 0x20 || b >= 0x7F) decodeByte(b, state, keys);
        return;
    }
    if (csi && p.size() == 2 && b == '[') {
        p += '[';
        return;
    }
    if (isParameter(b) || isIntermediate(b)) {
        if (p.size() >= longestSequence) state.skipping = true;
        if (!state.skipping) p += static_cast<char>(b);
        // rxvt's Shift with an editing key ends on '$'.
        if (csi && b == '$' && !state.skipping && p.size() > 3) {
            const std::string_view body = std::string_view(p).substr(2, p.size() - 3);
            if (body.find_first_not_of("0123456789") == std::string_view::npos) {
                decodeCsi(body, "$", '$', keys);
                finishSequence(state);
            }
        }
        return;
    }
    if (isFinal(b)) {
        const bool skipped = state.skipping;
        const std::string_view body = std::string_view(p).substr(2);
        const std::size_t split = body.find_first_not_of("0123456789:;<=>?");
        const std::string_view parameters = body.substr(0, split);
        const std::string_view intermediates =
            split == std::string_view::npos ? std::string_view{} : body.substr(split);
        if (csi && b == 'M' && body.empty()) {
            // An X10 mouse report: CSI M and three raw bytes.
            state.reportBytesLeft = 3;
            return;
        }
        if (!skipped) {
            if (csi) decodeCsi(parameters, intermediates, static_cast<char>(b), keys);
            else if (intermediates.empty()) decodeSs3(parameters, static_cast<char>(b), keys);
        }
        finishSequence(state);
        return;
    }
    // A control or non-ASCII byte cuts the sequence short: what came so far
    // is dropped and the byte counts on its own.
    finishSequence(state);
    decodePlain(b, state, keys);
}

}  // namespace

void feed(State& state, std::string_view bytes, std::vector<std::string>& keys) {
    if (bytes.empty()) return;
    for (char c : bytes) decodeByte(static_cast<unsigned char>(c), state, keys);
    state.silentMs = 0;
}

void elapse(State& state, int ms, std::vector<std::string>& keys) {
    if (ms <= 0 || state.pending.empty()) return;
    state.silentMs += ms;
    if (state.pending.size() == 1 && state.reportBytesLeft == 0) {
        if (state.silentMs >= escTimeoutMs) {
            finishSequence(state);
            keys.push_back(std::string(1, esc));
            state.silentMs = 0;
        }
        return;
    }
    if (state.silentMs >= sequenceTimeoutMs) {
        finishSequence(state);
        state.silentMs = 0;
    }
}

int msUntilDecision(const State& state) {
    if (state.pending.empty()) return -1;
    const int limit = state.pending.size() == 1 && state.reportBytesLeft == 0 ? escTimeoutMs
                                                                              : sequenceTimeoutMs;
    return state.silentMs >= limit ? 0 : limit - state.silentMs;
}

}  // namespace KeyDecoder
