// Feeds the key decoder arbitrary terminal input, in arbitrary pieces with
// arbitrary silences between them, and checks what must hold for any input:
// every key is a PC key text, nothing stays pending for ever, the way the
// bytes are split into reads changes nothing, and a stream of complete
// control sequences never turns into ordinary keys (a stray letter would
// act as a hot key on the settings screen).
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
        check(state.pending.size() <= KeyDecoder::longestSequence + 8, "pending bytes grow unbounded");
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

// Complete CSI sequences built from the data: parameter bytes, intermediate
// bytes and a final byte, all sent at once.
std::string csiStream(std::string_view data) {
    std::string out;
    while (data.size() >= 2) {
        size_t params = static_cast<unsigned char>(data[0]) % 6;
        data.remove_prefix(1);
        std::string seq = "\x1b[";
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
        // ESC [ M alone opens a mouse report of three raw bytes, which a
        // terminal only ever sends whole.
        if (seq == "\x1b[" && final == 'M') continue;
        out += seq + final;
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    if (size == 0) return 0;
    std::string_view input(reinterpret_cast<const char*>(data) + 1, size - 1);
    if (data[0] & 1) {
        std::vector<Piece> pieces{{csiStream(input), 0}};
        std::vector<std::string> keys = decode(pieces, false);
        for (const std::string& k : keys)
            check(k.size() == 2, "a control sequence became an ordinary key");
        check(decode(pieces, true) == keys, "a control sequence decodes differently byte by byte");
    } else {
        std::vector<Piece> pieces = freePieces(input);
        check(decode(pieces, true) == decode(pieces, false),
              "the same bytes decode differently when split into single bytes");
    }
    return 0;
}
