// Feeds the key decoder arbitrary terminal input, in arbitrary pieces with
// arbitrary silences between them, and checks what must hold for any input:
// every key is a PC key text, nothing stays pending for ever, the way the
// bytes are split into reads changes nothing, a stream of complete
// control sequences never turns into ordinary keys (a stray letter would
// act as a hot key on the settings screen) nor changes the keys typed after
// it, and the same stream with Alt (an ESC in front of each sequence, and
// ESC ESC alone) gives no key at all; and a mouse report in any encoding,
// split anywhere after its ESC [ with any silence within the sequence
// window, gives no key and leaves the keys typed after it as they are.
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "console/key_decoder.h"

namespace {

void check(bool condition, const char* what) {
    if (condition) return;
    std::fprintf(stderr, "key decoder: %s\n", what);
    std::abort();
}

void checkKeys(const std::vector<std::string>& keys) {
    for (const std::string& k : keys) {
        check(!k.empty(), "an empty key");
        check(k.size() <= 2, "a key of more than two characters");
        if (k.size() == 2) check(k[0] == '\0', "a two-character key that is not an extended key");
    }
}

// Lets silence pass until nothing is pending any more; bounded, so that a
// decoder that never decides shows as a failure instead of a hang.
void settle(KeyDecoder::State& state, std::vector<std::string>& keys) {
    for (int round = 0; round < 8; ++round) {
        int wait = KeyDecoder::msUntilDecision(state);
        if (wait < 0) break;
        KeyDecoder::elapse(state, wait + 1, keys);
    }
    check(KeyDecoder::msUntilDecision(state) < 0, "a decision that never comes");
    check(state.pending.empty(), "bytes left pending after the timeouts");
    check(!state.skipping, "still skipping an overlong sequence after the timeouts");
}

struct Piece {
    std::string bytes;
    int silenceMs;
};

// Decodes the pieces as given, or with every piece cut into single bytes
// that arrive without any silence between them.
std::vector<std::string> decode(const std::vector<Piece>& pieces, bool byteByByte) {
    KeyDecoder::State state;
    std::vector<std::string> keys;
    for (const Piece& p : pieces) {
        if (byteByByte) {
            for (char c : p.bytes) KeyDecoder::feed(state, std::string_view(&c, 1), keys);
        } else {
            KeyDecoder::feed(state, p.bytes, keys);
        }
        check(state.pending.size() <= KeyDecoder::longestSequence + 8,
              "pending bytes grow unbounded");
        if (p.silenceMs > 0) KeyDecoder::elapse(state, p.silenceMs, keys);
    }
    settle(state, keys);
    checkKeys(keys);
    return keys;
}

// Free input: each piece is led by one byte, its low five bits the length
// and its high three bits the silence after it.
std::vector<Piece> freePieces(std::string_view data) {
    static const int silences[8] = {0, 0, 0, 1, 20, 49, 51, 600};
    std::vector<Piece> pieces;
    while (!data.empty()) {
        unsigned char lead = static_cast<unsigned char>(data[0]);
        data.remove_prefix(1);
        size_t length = std::min<size_t>(lead & 0x1F, data.size());
        pieces.push_back({std::string(data.substr(0, length)), silences[lead >> 5]});
        data.remove_prefix(length);
    }
    return pieces;
}

// Complete CSI and SS3 sequences built from the data: parameter bytes,
// intermediate bytes and a final byte, all sent at once. With `alt`, each
// comes after an ESC of its own, and some are ESC ESC alone (Alt+Esc).
std::string sequenceStream(std::string_view data, bool alt) {
    std::string out;
    while (data.size() >= 2) {
        const unsigned char lead = static_cast<unsigned char>(data[0]);
        size_t params = lead % 6;
        data.remove_prefix(1);
        if (alt && (lead & 0x80)) {
            out += "\x1b\x1b";
            continue;
        }
        const bool csi = (lead & 0x40) == 0;
        std::string seq = csi ? "\x1b[" : "\x1bO";
        for (size_t i = 0; i < params && !data.empty(); ++i) {
            seq += static_cast<char>(0x30 + static_cast<unsigned char>(data[0]) % 16);
            data.remove_prefix(1);
        }
        if (!data.empty() && (static_cast<unsigned char>(data[0]) & 0xE0) == 0xE0) {
            // rxvt ends shifted keys with '$' (ESC [ 5 $ is Shift+Page Up),
            // so '$' counts as a final byte, not as an intermediate one.
            char intermediate = static_cast<char>(0x20 + static_cast<unsigned char>(data[0]) % 16);
            seq += intermediate == '$' ? ' ' : intermediate;
            data.remove_prefix(1);
        }
        if (data.empty()) break;
        char final = static_cast<char>(0x40 + static_cast<unsigned char>(data[0]) % 63);
        data.remove_prefix(1);
        // ESC [ [ is the start of the Linux console's F1-F5, not a whole sequence.
        if (seq == "\x1b[" && final == '[') continue;
        out += (alt ? "\x1b" : "") + seq + final;
    }
    return out;
}

// The character 32 + value as a mouse report of the X10 form writes it: a
// byte (NUL where it does not fit), or in xterm's UTF-8 mode one character.
std::string reportCharacter(int value, bool utf8) {
    const int code = 32 + value;
    if (!utf8) return std::string(1, code > 255 ? '\0' : static_cast<char>(code));
    if (code < 0x80) return std::string(1, static_cast<char>(code));
    return {static_cast<char>(0xC0 | (code >> 6)), static_cast<char>(0x80 | (code & 0x3F))};
}

// A mouse report built from the data: its encoding (X10, 1005, 1006,
// 1015), then button, column and row, two bytes each.
std::string mouseReport(std::string_view& data) {
    auto take = [&data](int limit) {
        int value = 0;
        for (int i = 0; i < 2 && !data.empty(); ++i) {
            value = value * 256 + static_cast<unsigned char>(data[0]);
            data.remove_prefix(1);
        }
        return value % limit;
    };
    const int encoding = take(4);
    // Buttons as xterm codes them (modifiers, motion, wheel, extra buttons).
    const int button = take(256);
    const int column = take(encoding == 0 ? 240 : 2000) + 1;
    const int row = take(encoding == 0 ? 240 : 2000) + 1;
    const bool utf8 = encoding == 1;
    switch (encoding) {
        case 0:
        case 1:
            return "\x1b[M" + reportCharacter(button, utf8) + reportCharacter(column, utf8) +
                   reportCharacter(row, utf8);
        case 2:
            return "\x1b[<" + std::to_string(button) + ";" + std::to_string(column) + ";" +
                   std::to_string(row) + (button & 1 ? "m" : "M");
        default:
            return "\x1b[" + std::to_string(32 + button) + ";" + std::to_string(column) + ";" +
                   std::to_string(row) + "M";
    }
}

// The report cut after its ESC [ at places the data gives, with a silence
// shorter than the sequence window after each piece.
std::vector<Piece> splitReport(const std::string& report, std::string_view data) {
    static const int silences[8] = {0, 0, 1, 20, 49, 80, 600, KeyDecoder::sequenceTimeoutMs - 1};
    std::vector<Piece> pieces;
    std::size_t at = 0;
    while (at < report.size()) {
        std::size_t length = report.size() - at;
        int silence = 0;
        if (!data.empty()) {
            const unsigned char b = static_cast<unsigned char>(data[0]);
            data.remove_prefix(1);
            length = std::min<std::size_t>(length, (b & 0x1F) + 1);
            silence = silences[b >> 5];
        }
        // The ESC [ that begins it comes at once: ESC alone is Esc, ESC [
        // alone Alt+[, as a person may type them.
        if (at == 0) length = std::max<std::size_t>(length, 3);
        pieces.push_back({report.substr(at, length), silence});
        at += length;
    }
    return pieces;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        const bool alt = (data[0] & 2) != 0;
        const std::string stream = sequenceStream(input, alt);
        std::vector<Piece> pieces{{stream, 0}};
        std::vector<std::string> keys = decode(pieces, false);
        if (alt) check(keys.empty(), "a key with Alt was not dropped");
        // The keypad in application mode sends SS3 sequences for the
        // characters on its keys.
        for (const std::string& k : keys)
            check(k.size() == 2 ||
                      std::string_view("\r*+,-./=0123456789").find(k[0]) != std::string_view::npos,
                  "a control sequence became an ordinary key");
        check(decode(pieces, true) == keys, "a control sequence decodes differently byte by byte");
        // ESC [ M (st's Ctrl+Delete) with printable bytes at once after it is
        // a mouse report: keys typed after it come after a person's pause.
        const int pause = stream.ends_with("\x1b[M") ? KeyDecoder::sequenceTimeoutMs : 0;
        std::vector<std::string> followed = decode({{stream, pause}, {"nb", 0}}, false);
        keys.insert(keys.end(), {"n", "b"});
        check(followed == keys, "a control sequence changed the keys typed after it");
    } else if (data[0] & 4) {
        const std::string report = mouseReport(input);
        std::vector<Piece> pieces = splitReport(report, input);
        check(decode(pieces, false).empty(), "a mouse report made a key");
        pieces.back().silenceMs = KeyDecoder::sequenceTimeoutMs;
        pieces.push_back({"nb", 0});
        const std::vector<std::string> typed{"n", "b"};
        check(decode(pieces, false) == typed, "a mouse report changed the keys typed after it");
    } else {
        std::vector<Piece> pieces = freePieces(input);
        check(decode(pieces, true) == decode(pieces, false),
              "the same bytes decode differently when split into single bytes");
    }
    return 0;
}
