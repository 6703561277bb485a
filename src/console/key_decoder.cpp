#include "console/key_decoder.h"

#include <algorithm>
#include <cstdint>

#include "console/pc_keys.h"

namespace KeyDecoder {

namespace {

using namespace PcKeys;

// ESC, the byte that opens the terminal's sequences (and, alone, the Esc
// key).
constexpr char escByte = 0x1B;

// xterm's modifier parameter: 1 + Shift 1 + Alt 2 + Ctrl 4 + Meta 8.
constexpr int omitted = -1;
constexpr int unmodified = 1;
constexpr int shiftOnly = 2;
constexpr int ctrlOnly = 5;
constexpr int ctrlShift = 6;

// CSI <number> ~ : the editing and function keys by their number.
struct NumberedKey {
    int number;
    int scan;
};
constexpr NumberedKey tildeKeys[] = {
    {1, home}, {2, insert}, {3, del}, {4, end},  {5, pageUp}, {6, pageDown}, {7, home},
    {8, end},  {11, f1},    {12, f2}, {13, f3},  {14, f4},    {15, f5},      {17, f6},
    {18, f7},  {19, f8},    {20, f9}, {21, f10}, {23, f11},   {24, f12},
};

// rxvt ends a numbered key with its modifiers instead of a parameter for
// them: CSI 5 $ is Shift+Page Up, CSI 5 ^ Ctrl+Page Up, CSI 5 @ both.
struct NumberedFinal {
    char final;
    int modifier;
};
constexpr NumberedFinal numberedFinals[] = {
    {'~', omitted},
    {'$', shiftOnly},
    {'^', ctrlOnly},
    {'@', ctrlShift},
};

// CSI <final> and SS3 <final>: cursor keys and F1-F4.
struct LetterKey {
    char final;
    int scan;
};
constexpr LetterKey letterKeys[] = {
    {'A', up},  {'B', down}, {'C', right}, {'D', left}, {'H', home},
    {'F', end}, {'P', f1},   {'Q', f2},    {'R', f3},   {'S', f4},
};

// rxvt's cursor keys in lower case: CSI a..d with Shift, SS3 a..d with Ctrl.
constexpr LetterKey rxvtLetterKeys[] = {{'a', up}, {'b', down}, {'c', right}, {'d', left}};
constexpr int rxvtCsiLetterModifier = shiftOnly;
constexpr int rxvtSs3LetterModifier = ctrlOnly;

// Whole CSI sequences (what follows ESC [) that st sends for editing keys
// while the keypad is in numeric mode, as this program leaves it: they
// borrow the screen-editing controls. Checked before the general forms,
// since CSI P would otherwise read as F1.
struct WholeSequence {
    std::string_view body;
    int scan;
    int modifier;
};
constexpr WholeSequence stSequences[] = {
    {"P", del, omitted},     {"4h", insert, omitted}, {"4l", insert, shiftOnly},
    {"2K", del, shiftOnly},  {"2J", home, shiftOnly}, {"K", end, shiftOnly},
    {"L", insert, ctrlOnly}, {"M", del, ctrlOnly},    {"J", end, ctrlOnly},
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
    {'q', 16},  {'w', 17},  {'e', 18},  {'r', 19},  {'t', 20},  {'y', 21},  {'u', 22},  {'i', 23},
    {'o', 24},  {'p', 25},  {'[', 26},  {']', 27},  {'a', 30},  {'s', 31},  {'d', 32},  {'f', 33},
    {'g', 34},  {'h', 35},  {'j', 36},  {'k', 37},  {'l', 38},  {';', 39},  {'\'', 40}, {'`', 41},
    {'\\', 43}, {'z', 44},  {'x', 45},  {'c', 46},  {'v', 47},  {'b', 48},  {'n', 49},  {'m', 50},
    {',', 51},  {'.', 52},  {'/', 53},  {'1', 120}, {'2', 121}, {'3', 122}, {'4', 123}, {'5', 124},
    {'6', 125}, {'7', 126}, {'8', 127}, {'9', 128}, {'0', 129}, {'-', 130}, {'=', 131}, {'{', 26},
    {'}', 27},  {':', 39},  {'"', 40},  {'~', 41},  {'|', 43},  {'<', 51},  {'>', 52},  {'?', 53},
    {'!', 120}, {'@', 121}, {'#', 122}, {'$', 123}, {'%', 124}, {'^', 125}, {'&', 126}, {'*', 127},
    {'(', 128}, {')', 129}, {'_', 130}, {'+', 131},
};

int altScan(char c) {
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    for (const AltKey& k : altKeys)
        if (k.character == c) return k.scan;
    return none;
}

template <std::size_t N>
int letterScan(const LetterKey (&table)[N], char final) {
    for (const LetterKey& k : table)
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
    int value = omitted;
    for (char c : text) {
        if (c == ';') {
            numbers.push_back(value);
            value = omitted;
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
    if (modifier == omitted || modifier == unmodified) return true;
    return modifier == shiftOnly && !isFunctionKey(scan);
}

// The PC key for a key with a modifier; empty when there is none to give.
std::string pcKey(int scan, int modifier) {
    if (scan == none || !sameKeyForModifier(modifier, scan)) return {};
    return extended(scan);
}

// A sequence's body after its introducer, cut into its parts.
struct Body {
    std::string_view parameters;
    std::string_view intermediates;
    char final;
};

Body split(std::string_view body) {
    Body parts{{}, {}, body.back()};
    body.remove_suffix(1);
    const std::size_t end = std::min(body.find_first_not_of("0123456789:;<=>?"), body.size());
    parts.parameters = body.substr(0, end);
    parts.intermediates = body.substr(end);
    return parts;
}

// The key of a complete CSI sequence: `body` is what follows ESC [.
std::string csiKey(std::string_view body) {
    for (const WholeSequence& s : stSequences)
        if (s.body == body) return pcKey(s.scan, s.modifier);
    const Body parts = split(body);
    std::vector<int> numbers;
    if (!parts.intermediates.empty() || !parseNumbers(parts.parameters, numbers)) return {};
    if (numbers.size() > 2) return {};
    const int first = numbers.empty() ? omitted : numbers[0];
    const int modifier = numbers.size() > 1 ? numbers[1] : omitted;

    for (const NumberedFinal& n : numberedFinals) {
        if (n.final != parts.final) continue;
        // rxvt's finals carry the modifier themselves.
        if (n.modifier != omitted && numbers.size() > 1) return {};
        for (const NumberedKey& k : tildeKeys)
            if (k.number == first)
                return pcKey(k.scan, n.modifier != omitted ? n.modifier : modifier);
        return {};
    }
    // A cursor key comes without a number, or with 1 when modified.
    if (first != omitted && first != 1) return {};
    if (parts.final == 'Z') return modifier == omitted ? extended(shiftTab) : std::string{};
    if (numbers.empty())
        if (const int scan = letterScan(rxvtLetterKeys, parts.final))
            return pcKey(scan, rxvtCsiLetterModifier);
    return pcKey(letterScan(letterKeys, parts.final), modifier);
}

// The key of a complete SS3 sequence: `body` is what follows ESC O.
std::string ss3Key(std::string_view body) {
    const Body parts = split(body);
    std::vector<int> numbers;
    if (!parts.intermediates.empty() || !parseNumbers(parts.parameters, numbers)) return {};
    if (numbers.size() > 1) return {};
    const int modifier = numbers.empty() ? omitted : numbers[0];
    for (const KeypadKey& k : keypadKeys)
        if (k.final == parts.final)
            return modifier == omitted || modifier == unmodified ? std::string(1, k.character)
                                                                 : std::string{};
    if (numbers.empty())
        if (const int scan = letterScan(rxvtLetterKeys, parts.final))
            return pcKey(scan, rxvtSs3LetterModifier);
    return pcKey(letterScan(letterKeys, parts.final), modifier);
}

// A byte outside any escape sequence.
void decodePlain(unsigned char b, State& state, std::vector<std::string>& keys) {
    if (b == escByte) {
        state.pending.assign(1, escByte);
        return;
    }
    // NUL (Ctrl+Space and the like) and every byte of a non-ASCII UTF-8
    // character: no key of the system.
    if (b == 0 || b >= 0x80) return;
    // Backspace arrives as DEL on most terminals, as Ctrl+H on some.
    if (b == 0x7F) b = 8;
    // Keypad Enter arrives as LF from some terminals (alacritty, tmux). The
    // PC has no key of its own for LF (Ctrl+Enter and Ctrl+J give it, and
    // nothing reacts to them), so a lone LF is Enter.
    if (b == '\n') b = '\r';
    keys.push_back(std::string(1, static_cast<char>(b)));
}

void decodeByte(unsigned char b, State& state, std::vector<std::string>& keys);

void finishSequence(State& state) {
    state.pending.clear();
    state.reportCharacters = 0;
    state.reportLead = false;
    state.lateIntroducer = false;
    state.alt = false;
    state.skipping = false;
    state.inString = false;
    state.stringBody = false;
    state.stringEsc = false;
}

// A sequence is complete: its key goes out, unless it came with Alt (after
// an ESC of its own), since every Alt key is dropped.
void complete(State& state, const std::string& key, std::vector<std::string>& keys) {
    if (!key.empty() && !state.alt) keys.push_back(key);
    finishSequence(state);
}

// ESC P, ESC ], ESC X, ESC ^ and ESC _ open a terminal string: whatever it
// holds is the terminal's, never typed keys.
bool opensString(unsigned char b) {
    return b == 'P' || b == ']' || b == 'X' || b == '^' || b == '_';
}

// Alt with an ordinary key (ESC and that key's byte). Enter, Tab and
// Backspace have PC codes with Alt; other control keys (Ctrl+Alt with a
// letter and the like) and non-ASCII characters have none that anything
// reads.
std::string altKey(unsigned char b) {
    if (b >= 0x20 && b <= 0x7E) {
        const int scan = altScan(static_cast<char>(b));
        return scan ? extended(scan) : std::string{};
    }
    if (b == '\r') return extended(altEnter);
    if (b == '\t') return extended(altTab);
    if (b == 0x08 || b == 0x7F) return extended(altBackspace);
    return {};
}

// The byte after an ESC that began a sequence.
void decodeAfterEsc(unsigned char b, State& state, std::vector<std::string>& keys) {
    if (b == '[' || b == 'O' || opensString(b)) {
        state.pending += static_cast<char>(b);
        state.inString = opensString(b);
        return;
    }
    if (b == escByte && !state.alt) {
        // ESC ESC: Alt with whatever key follows at once, Alt+Esc when
        // nothing does. Esc pressed twice by a person comes slower than
        // escTimeoutMs, so the first has already counted as Esc.
        state.alt = true;
        return;
    }
    if (state.alt) {
        // After ESC ESC a byte that begins no sequence: the two were
        // Alt+Esc, and the byte is a key of its own.
        finishSequence(state);
        decodePlain(b, state, keys);
        return;
    }
    complete(state, altKey(b), keys);
}

// A mouse report in the X10 form is ESC [ M and three characters: button,
// column, row, each 32 more than its value. A terminal sends one only where
// an earlier program left a mouse mode on, in one of two encodings of the
// characters: a byte each (where xterm cannot tell a column past 223, that
// byte is NUL), or in xterm's UTF-8 mode (1005) one UTF-8 character each,
// of two bytes from 128 on. A left click's button is a blank, which would
// accept, and coordinates are letters and digits, which would choose
// options: every byte of it is dropped, also when a slow link splits it.
constexpr int reportCharacters = 3;

bool isUtf8Lead(unsigned char b) { return b >= 0xC2 && b <= 0xDF; }
bool isUtf8Continuation(unsigned char b) { return b >= 0x80 && b <= 0xBF; }

bool inReport(const State& state) {
    return state.pending.size() >= 3 && state.pending.compare(0, 3, "\x1b[M") == 0;
}

// ESC [ M with nothing after it yet: st's Ctrl+Delete, or the start of an
// X10 mouse report.
bool awaitsReport(const State& state) { return state.pending == "\x1b[M"; }

// One character of the report is complete; the report ends with its third.
void countReportCharacter(State& state) {
    if (++state.reportCharacters == reportCharacters) finishSequence(state);
}

// A byte after ESC [ M: one of a mouse report, dropped whole with it; a
// control byte ends what came before it, which alone was st's Ctrl+Delete
// and with report bytes a report cut short. Where the two encodings differ
// (a UTF-8 lead byte and a continuation after it), the longer one is
// taken: a key typed at once after a report may be lost, but no byte of a
// report becomes a key.
void decodeReportByte(unsigned char b, State& state, std::vector<std::string>& keys) {
    if (state.reportLead) {
        state.reportLead = false;
        const bool continued = isUtf8Continuation(b);
        countReportCharacter(state);
        if (continued) return;
        if (state.pending.empty()) {
            // The lead byte was the report's last character alone.
            decodeByte(b, state, keys);
            return;
        }
    }
    if (b == 0 || b >= 0x20) {
        state.pending += static_cast<char>(b);
        if (isUtf8Lead(b)) state.reportLead = true;
        else countReportCharacter(state);
        return;
    }
    if (awaitsReport(state)) complete(state, csiKey("M"), keys);
    else finishSequence(state);
    decodeByte(b, state, keys);
}

// A byte inside a terminal string (OSC, DCS, SOS, PM, APC): none of it is
// a key.
void decodeStringByte(unsigned char b, State& state, std::vector<std::string>& keys) {
    state.stringBody = true;
    if (state.stringEsc) {
        // ESC \ ends the string; ESC with anything else cuts it short and
        // starts a sequence of its own.
        finishSequence(state);
        if (b != '\\') {
            state.pending.assign(1, escByte);
            decodeByte(b, state, keys);
        }
        return;
    }
    // BEL ends an OSC string; CAN and SUB cancel any string.
    if (b == 0x07 || b == 0x18 || b == 0x1A) finishSequence(state);
    else if (b == escByte) state.stringEsc = true;
}

// The byte after ESC [ [: the Linux console's F1-F5 are ESC [ [ A..E.
void decodeLinuxConsoleByte(unsigned char b, State& state, std::vector<std::string>& keys) {
    if (b >= 'A' && b <= 'E') {
        complete(state, extended(f1 + (b - 'A')), keys);
        return;
    }
    finishSequence(state);
    if (b < 0x20 || b >= 0x7F) decodePlain(b, state, keys);
}

// A parameter or intermediate byte of a CSI or SS3 sequence.
void addParameterByte(unsigned char b, State& state, std::vector<std::string>& keys) {
    std::string& p = state.pending;
    if (p.size() >= longestSequence) state.skipping = true;
    if (state.skipping) return;
    p += static_cast<char>(b);
    // rxvt's Shift with an editing key ends on '$', which is otherwise an
    // intermediate byte.
    const std::string_view body = std::string_view(p).substr(2);
    if (p[1] == '[' && b == '$' && body.size() > 1 &&
        body.find_first_not_of("0123456789") == body.size() - 1)
        complete(state, csiKey(body), keys);
}

// A byte of a CSI or SS3 sequence after its introducer.
void decodeSequenceByte(unsigned char b, State& state, std::vector<std::string>& keys) {
    std::string& p = state.pending;
    const bool csi = p[1] == '[';
    if (csi && p.size() == 3 && p[2] == '[') {
        decodeLinuxConsoleByte(b, state, keys);
    } else if (csi && p.size() == 2 && b == '[') {
        p += '[';
    } else if (isParameter(b) || isIntermediate(b)) {
        addParameterByte(b, state, keys);
    } else if (isFinal(b) && state.skipping) {
        finishSequence(state);
    } else if (isFinal(b)) {
        p += static_cast<char>(b);
        // What follows tells Ctrl+Delete from a mouse report.
        if (awaitsReport(state)) return;
        const std::string_view body = std::string_view(p).substr(2);
        complete(state, csi ? csiKey(body) : ss3Key(body), keys);
    } else {
        // A control or non-ASCII byte cuts the sequence short: what came so
        // far is dropped and the byte counts on its own.
        finishSequence(state);
        decodePlain(b, state, keys);
    }
}

void decodeByte(unsigned char b, State& state, std::vector<std::string>& keys) {
    if (state.pending.empty()) decodePlain(b, state, keys);
    else if (state.inString) decodeStringByte(b, state, keys);
    else if (state.pending.size() == 1) decodeAfterEsc(b, state, keys);
    else if (inReport(state)) decodeReportByte(b, state, keys);
    else decodeSequenceByte(b, state, keys);
}

// ESC alone, or ESC with an introducer that nothing followed at once.
bool awaitsIntroducedByte(const State& state) {
    return state.pending.size() == 1 || (state.pending.size() == 2 && !state.stringBody);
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
    if (msUntilDecision(state) > 0) return;
    if (state.pending.size() == 1) {
        // A lone ESC is Esc; after another ESC, Alt+Esc, which is dropped.
        complete(state, key(esc), keys);
    } else if (awaitsReport(state)) {
        // ESC [ M with nothing after it for so long: st's Ctrl+Delete.
        complete(state, csiKey("M"), keys);
    } else if (awaitsIntroducedByte(state)) {
        // ESC [ and the like with nothing after them: Alt with that character.
        const bool csi = state.pending == "\x1b[" && !state.alt;
        complete(state, altKey(static_cast<unsigned char>(state.pending[1])), keys);
        // What comes within the sequence's second may be the rest of a
        // mouse report that a slow link split after its ESC [ (a left
        // click's blank button would accept, its coordinates choose
        // options): it goes on as that sequence, and like every Alt key it
        // makes none. Alt+[ does nothing on any screen, so a key a person
        // types that soon after it is lost harmlessly.
        if (csi) {
            state.pending = "\x1b[";
            state.alt = true;
            state.lateIntroducer = true;
        }
    } else {
        finishSequence(state);
    }
    state.silentMs = 0;
}

int msUntilDecision(const State& state) {
    if (state.pending.empty()) return -1;
    const bool introducer = awaitsIntroducedByte(state) && !state.lateIntroducer;
    const int limit = introducer ? escTimeoutMs : sequenceTimeoutMs;
    return state.silentMs >= limit ? 0 : limit - state.silentMs;
}

}  // namespace KeyDecoder
