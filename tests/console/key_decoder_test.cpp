#include "console/key_decoder.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Keys = std::vector<std::string>;

std::string ext(int scan) { return std::string{'\0', static_cast<char>(scan)}; }
std::string ch(char c) { return std::string(1, c); }

// Feeds each chunk as one read, with `gapMs` of silence after each.
Keys decode(const std::vector<std::string>& chunks, int gapMs = 0) {
    KeyDecoder::State state;
    Keys keys;
    for (const std::string& chunk : chunks) {
        KeyDecoder::feed(state, chunk, keys);
        if (gapMs) KeyDecoder::elapse(state, gapMs, keys);
    }
    return keys;
}

std::string show(const Keys& keys) {
    std::string s;
    for (const std::string& k : keys) {
        s += '[';
        for (std::size_t i = 0; i < k.size(); ++i)
            s += (i ? "," : "") + std::to_string(static_cast<unsigned char>(k[i]));
        s += ']';
    }
    return s;
}

struct Case {
    const char* name;
    std::vector<std::string> chunks;
    Keys expect;
};

TEST(KeyDecoder, SequencesGiveTheirPcKeys) {
    const Case cases[] = {
        {"enter", {"\r"}, {ch(13)}},
        // Keypad Enter of alacritty and tmux.
        {"line feed is enter", {"\n"}, {ch(13)}},
        {"keypad enter", {"\x1bOM"}, {ch(13)}},
        {"space and letters", {" aZ9"}, {ch(' '), ch('a'), ch('Z'), ch('9')}},
        {"backspace as DEL", {"\x7f"}, {ch(8)}},
        {"backspace as ctrl-h", {"\x08"}, {ch(8)}},
        {"tab", {"\t"}, {ch(9)}},
        {"ctrl letters", {"\x01\x1a"}, {ch(1), ch(26)}},
        {"csi arrows", {"\x1b[A\x1b[B\x1b[D\x1b[C"}, {ext(72), ext(80), ext(75), ext(77)}},
        {"ss3 arrows", {"\x1bOA\x1bOB\x1bOD\x1bOC"}, {ext(72), ext(80), ext(75), ext(77)}},
        {"home end both forms",
         {"\x1b[H\x1b[F\x1bOH\x1bOF\x1b[1~\x1b[4~\x1b[7~\x1b[8~"},
         {ext(71), ext(79), ext(71), ext(79), ext(71), ext(79), ext(71), ext(79)}},
        {"editing block", {"\x1b[2~\x1b[3~\x1b[5~\x1b[6~"}, {ext(82), ext(83), ext(73), ext(81)}},
        {"f1-f4 ss3", {"\x1bOP\x1bOQ\x1bOR\x1bOS"}, {ext(59), ext(60), ext(61), ext(62)}},
        {"f1-f4 csi tilde",
         {"\x1b[11~\x1b[12~\x1b[13~\x1b[14~"},
         {ext(59), ext(60), ext(61), ext(62)}},
        {"f5-f12",
         {"\x1b[15~\x1b[17~\x1b[18~\x1b[19~\x1b[20~\x1b[21~\x1b[23~\x1b[24~"},
         {ext(63), ext(64), ext(65), ext(66), ext(67), ext(68), ext(133), ext(134)}},
        {"linux console f1-f5", {"\x1b[[A\x1b[[E"}, {ext(59), ext(63)}},
        {"shift-tab", {"\x1b[Z"}, {ext(15)}},
        // clang-format off
        {"alt letter", {"\x1bx\x1b" "C"}, {ext(45), ext(46)}},
        {"alt digit", {"\x1b" "1\x1b" "0"}, {ext(120), ext(129)}},
        // clang-format on
        {"alt backspace", {"\x1b\x7f"}, {ext(14)}},
        {"keypad application digits", {"\x1bOp\x1bOy\x1bOk"}, {ch('0'), ch('9'), ch('+')}},
        {"shift arrow is the arrow", {"\x1b[1;2A\x1b[a"}, {ext(72), ext(72)}},
        {"shift delete is delete", {"\x1b[3;2~\x1b[3$"}, {ext(83), ext(83)}},
        // Alt with a control key is never Esc followed by that key: Alt+Enter
        // must not leave the settings screen.
        {"alt enter", {"\x1b\r"}, {ext(28)}},
        {"alt tab", {"\x1b\t"}, {ext(165)}},
        {"alt backspace as ctrl-h", {"\x1b\x08"}, {ext(14)}},
        {"ctrl-alt letter", {"\x1b\x01"}, {}},
        {"alt line feed", {"\x1b\n"}, {}},
        {"line feed inside a string", {"\x1b]4a\nb\x07"}, {}},
        {"alt nul", {std::string("\x1b\0", 2)}, {}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(decode(c.chunks)), show(c.expect)) << "keys=" << c.name;
}

TEST(KeyDecoder, ModifiedAndUnknownSequencesAreConsumedWholeWithoutLetters) {
    const Case cases[] = {
        {"ctrl right", {"\x1b[1;5C"}, {}},
        {"alt up", {"\x1b[1;3A"}, {}},
        {"ctrl f5", {"\x1b[15;5~"}, {}},
        {"shift f1 both forms", {"\x1b[1;2P\x1bO2P\x1b[15;2~"}, {}},
        {"ctrl keypad enter", {"\x1bO5M"}, {}},
        {"ctrl-shift home ss3", {"\x1bO6H"}, {}},
        {"unknown tilde number", {"\x1b[99~"}, {}},
        {"bracketed paste markers", {"\x1b[200~ab\x1b[201~"}, {ch('a'), ch('b')}},
        {"focus in and out", {"\x1b[I\x1b[O"}, {}},
        {"sgr mouse report", {"\x1b[<0;12;7M"}, {}},
        {"device attributes reply", {"\x1b[?64;1;2c"}, {}},
        {"kitty key", {"\x1b[99;5u"}, {}},
        {"intermediate byte", {"\x1b[1 q"}, {}},
        {"keypad five", {"\x1b[E\x1bOE"}, {}},
        {"overlong sequence", {"\x1b[" + std::string(200, '1') + "C"}, {}},
        {"ctrl arrow then letter", {"\x1b[1;5Cn"}, {ch('n')}},
        {"sequence cut by esc", {"\x1b[1;\x1b[B"}, {ext(80)}},
        {"sequence cut by control", {"\x1b[1\r"}, {ch(13)}},
        {"sequence cut by line feed", {"\x1b[1\n"}, {ch(13)}},
        // Terminal strings hold the terminal's text, never typed keys.
        {"osc colour reply", {"\x1b]11;rgb:0000/0000/0000\x1b\\"}, {}},
        {"osc ended by bel", {"\x1b]4a\x07n"}, {ch('n')}},
        {"dcs reply", {"\x1bP+q4a\x1b\\g"}, {ch('g')}},
        {"apc", {"\x1b_4a\x1b\\"}, {}},
        {"pm", {"\x1b^4a\x1b\\"}, {}},
        {"sos holding a blank", {"\x1bX \x1b\\"}, {}},
        {"string split across reads", {"\x1b]11;r", "gb:0\x1b", "\\n"}, {ch('n')}},
        // clang-format off
        {"string cancelled", {"\x1b]4a\x18" "c"}, {ch('c')}},
        // clang-format on
        {"string cut by a sequence", {"\x1b]4a\x1b[B"}, {ext(80)}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(decode(c.chunks)), show(c.expect)) << "keys=" << c.name;
}

// Alt sent as an ESC in front of the key's own bytes (rxvt, PuTTY, xterm
// with "meta sends escape", and Alt+Esc on most terminals): Alt keys are
// dropped, and the keys after them stay what they are.
TEST(KeyDecoder, EscInFrontOfAKeyIsThatKeyWithAltAndDropped) {
    const Case cases[] = {
        {"alt up csi", {"\x1b\x1b[A"}, {}},
        {"alt up ss3", {"\x1b\x1bOA"}, {}},
        {"alt shift up with parameters", {"\x1b\x1b[1;2A"}, {}},
        {"alt f1 tilde", {"\x1b\x1b[11~"}, {}},
        {"alt f1 ss3", {"\x1b\x1bOP"}, {}},
        {"alt linux console f1 and f5", {"\x1b\x1b[[A\x1b\x1b[[E"}, {}},
        {"alt keypad enter", {"\x1b\x1bOM"}, {}},
        {"alt rxvt shift delete", {"\x1b\x1b[3$"}, {}},
        {"alt st ctrl delete", {"\x1b\x1b[M"}, {}},
        {"alt esc in one burst", {"\x1b\x1b"}, {}},
        {"alt up then letter and down", {"\x1b\x1b[An\x1b[B"}, {ch('n'), ext(80)}},
        {"alt f1 then down", {"\x1b\x1b[11~\x1b[B"}, {ext(80)}},
        {"alt esc then letter", {"\x1b\x1bn"}, {ch('n')}},
        {"alt esc then enter", {"\x1b\x1b\r"}, {ch(13)}},
        {"alt esc then up", {"\x1b\x1b\x1b[A"}, {ext(72)}},
        {"alt esc twice", {"\x1b\x1b\x1b\x1b"}, {}},
        {"alt esc then lone esc", {"\x1b\x1b\x1b"}, {ch(27)}},
        {"alt esc then a string", {"\x1b\x1b]11;?\x07n"}, {ch('n')}},
    };
    // Each in one read, then silence.
    for (const Case& c : cases)
        EXPECT_EQ(show(decode(c.chunks, 60)), show(c.expect)) << "keys=" << c.name;
    // Split across reads inside the lone-Esc window it is still one key.
    EXPECT_EQ(show(decode({"\x1b", "\x1b", "n"}, 20)), show({ch('n')}));
    EXPECT_EQ(show(decode({"\x1b", "\x1b[1;", "5A", "n"}, 20)), show({ch('n')}));
}

// The forms of st (keypad in numeric mode) and urxvt for editing and cursor
// keys: Shift gives the plain key, Ctrl nothing, and no byte of them is
// ever a typed key or changes the keys after them.
TEST(KeyDecoder, StAndRxvtFormsGiveThePlainKeyForShiftAndNothingForCtrl) {
    const Case cases[] = {
        {"st delete", {"\x1b[P"}, {ext(83)}},
        {"st insert", {"\x1b[4h"}, {ext(82)}},
        {"st shift insert", {"\x1b[4l"}, {ext(82)}},
        {"st shift delete", {"\x1b[2K"}, {ext(83)}},
        {"st shift home", {"\x1b[2J"}, {ext(71)}},
        {"st shift end", {"\x1b[K"}, {ext(79)}},
        {"st ctrl insert, delete and end", {"\x1b[L\x1b[M\x1b[J"}, {}},
        {"rxvt shift arrows", {"\x1b[a\x1b[b\x1b[c\x1b[d"}, {ext(72), ext(80), ext(77), ext(75)}},
        {"rxvt ctrl arrows", {"\x1bOa\x1bOb\x1bOc\x1bOd"}, {}},
        {"rxvt shift editing keys",
         {"\x1b[2$\x1b[5$\x1b[6$\x1b[7$\x1b[8$"},
         {ext(82), ext(73), ext(81), ext(71), ext(79)}},
        {"rxvt ctrl editing keys", {"\x1b[2^\x1b[3^\x1b[5^\x1b[7^"}, {}},
        {"rxvt ctrl shift editing keys", {"\x1b[2@\x1b[6@\x1b[8@"}, {}},
        {"rxvt modified function keys", {"\x1b[11^\x1b[25~\x1b[34^\x1b[23@"}, {}},
        {"rxvt ctrl page up then letter", {"\x1b[5^n"}, {ch('n')}},
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(decode(c.chunks)), show(c.expect)) << "keys=" << c.name;
}

// A terminal sends mouse reports only where an earlier program left a mouse
// mode on. An X10 report is ESC [ M and three bytes of 32 or more at once
// (a left click's first byte is a blank, which would accept); ESC [ M with
// nothing after it within the Esc window is st's Ctrl+Delete, and the keys
// typed after it stay keys.
TEST(KeyDecoder, MouseReportsAreDroppedWholeAndCtrlDeleteAloneStaysAKey) {
    const struct {
        const char* name;
        std::vector<std::string> chunks;
        int gapMs;  // silence after each chunk
        Keys expect;
    } cases[] = {
        {"x10 left click", {"\x1b[M !!"}, 0, {}},
        {"x10 press and release", {"\x1b[M !!\x1b[M#!!"}, 0, {}},
        {"x10 far corner", {"\x1b[M \xff\xf8"}, 0, {}},
        {"x10 click then a letter at once", {"\x1b[M !!n"}, 0, {ch('n')}},
        {"x10 click then space typed", {"\x1b[M !!", " "}, 60, {ch(' ')}},
        {"x10 split after the final", {"\x1b[M", " !!"}, 20, {}},
        {"x10 split after the button", {"\x1b[M ", "!!"}, 20, {}},
        {"x10 byte by byte", {"\x1b", "[", "M", " ", "!", "!"}, 20, {}},
        {"x10 cut short by a control", {"\x1b[M !\r"}, 0, {ch(13)}},
        // Within the report window a blank after ESC [ M is a button, and
        // a letter a coordinate, never a key.
        {"x10 split after the final by 60 ms", {"\x1b[M", " "}, 60, {}},
        {"ctrl delete, a letter at once lost, then down", {"\x1b[M", "n", "\x1b[B"}, 60, {ext(80)}},
        {"ctrl delete alone then space after the window", {"\x1b[M", " "}, 1000, {ch(' ')}},
        {"ctrl delete then down at once", {"\x1b[M\x1b[B"}, 0, {ext(80)}},
        {"ctrl delete then enter at once", {"\x1b[M\r"}, 0, {ch(13)}},
        {"ctrl delete held", {"\x1b[M\x1b[M\x1b[M"}, 60, {}},
        {"sgr press and release", {"\x1b[<0;12;7M\x1b[<0;12;7m"}, 0, {}},
        {"sgr split", {"\x1b[<0;1", "2;7M", "n"}, 20, {ch('n')}},
        {"urxvt 1015", {"\x1b[32;12;7M"}, 0, {}},
        {"urxvt 1015 split", {"\x1b[32;12", ";7M", "n"}, 20, {ch('n')}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(show(decode(c.chunks, c.gapMs)), show(c.expect)) << "keys=" << c.name;

    // Ctrl+Delete and a report begun are both decided in the sequence's
    // window.
    KeyDecoder::State state;
    Keys keys;
    KeyDecoder::feed(state, "\x1b[M", keys);
    EXPECT_EQ(KeyDecoder::msUntilDecision(state), KeyDecoder::sequenceTimeoutMs);
    KeyDecoder::feed(state, " ", keys);
    EXPECT_EQ(KeyDecoder::msUntilDecision(state), KeyDecoder::sequenceTimeoutMs);
    KeyDecoder::elapse(state, KeyDecoder::sequenceTimeoutMs, keys);
    KeyDecoder::feed(state, "!", keys);
    EXPECT_EQ(show(keys), show({ch('!')})) << "a report cut off by silence takes no later key";
}

// Mouse reports in every encoding terminals use, whole and split by a slow
// link at every byte boundary: none of their bytes becomes a key. Their
// bytes are chosen to act if they leaked: a blank button (Space, which
// accepts) and coordinates that are hot keys (C, A, 4, M).
TEST(KeyDecoder, MouseReportsSplitAnywhereByLagMakeNoKey) {
    const struct {
        const char* name;
        std::string report;
    } reports[] = {
        {"x10 left click", "\x1b[M C4"},
        {"x10 release", "\x1b[M#C4"},
        // clang-format off
        {"x10 column past 223 as NUL", std::string("\x1b[M \0" "4", 6)},
        {"x10 far corner", "\x1b[M \xff\xf8"},
        {"1005 column 100 row 20", "\x1b[M \xc2\x84" "4"},
        {"1005 column 300 row 150", "\x1b[M \xc5\x8c\xc2\xb6"},
        {"1005 button 8 in two bytes", "\x1b[M\xc2\xa0" "CA"},
        // clang-format on
        {"1006 press", "\x1b[<0;35;20M"},
        {"1006 release", "\x1b[<0;35;20m"},
        {"1015", "\x1b[32;35;20M"},
    };
    for (const auto& r : reports) {
        EXPECT_EQ(show(decode({r.report})), show({})) << "report=" << r.name;
        // Split right after ESC [, the introducer counts as Alt+[, to which
        // nothing reacts; none of the rest becomes a key.
        for (std::size_t at = 2; at < r.report.size(); ++at)
            for (const int lagMs : {80, 600}) {
                Keys keys = decode({r.report.substr(0, at), r.report.substr(at)}, lagMs);
                if (at == 2 && !keys.empty() && keys.front() == ext(26)) keys.erase(keys.begin());
                EXPECT_EQ(show(keys), show({})) << "report=" << r.name << " split after byte " << at
                                                << " by " << lagMs << " ms";
            }
        // Split after the ESC, it is Esc, which leaves the screen before
        // anything after it can act.
        for (const int lagMs : {80, 600}) {
            const Keys keys = decode({r.report.substr(0, 1), r.report.substr(1)}, lagMs);
            EXPECT_TRUE(!keys.empty() && keys.front() == ch(27))
                << "report=" << r.name << " " << show(keys);
        }
        // Byte by byte, each a read of its own with a moment between them.
        std::vector<std::string> bytes;
        for (char c : r.report) bytes.push_back(std::string(1, c));
        EXPECT_EQ(show(decode(bytes, 20)), show({})) << "report=" << r.name << " byte by byte";
    }
}

TEST(KeyDecoder, BytesOfNonAsciiCharactersAndNulAreDropped) {
    const Case cases[] = {
        // clang-format off
        {"utf-8 two bytes", {"a\xc3\xa9" "b"}, {ch('a'), ch('b')}},
        {"utf-8 four bytes", {"\xf0\x9f\x98\x80"}, {}},
        {"invalid utf-8", {"\xff\xfe\x80" "C"}, {ch('C')}},
        {"nul bytes", {std::string("\0\0N", 3)}, {ch('N')}},
        {"alt with non-ascii", {"\x1b\xc3\xa9"}, {}},
        {"csi with non-ascii inside", {"\x1b[1\xc3\xa9" "A"}, {ch('A')}},
        // clang-format on
    };
    for (const Case& c : cases)
        EXPECT_EQ(show(decode(c.chunks)), show(c.expect)) << "keys=" << c.name;
}

TEST(KeyDecoder, SequencesSplitAcrossReadsAreJoined) {
    const Case cases[] = {
        {"esc | [A", {"\x1b", "[A"}, {ext(72)}},
        {"esc[ | A", {"\x1b[", "A"}, {ext(72)}},
        {"byte by byte f12", {"\x1b", "[", "2", "4", "~"}, {ext(134)}},
        {"ss3 split", {"\x1bO", "M"}, {ch(13)}},
        {"modified split", {"\x1b[1;", "5C", "x"}, {ch('x')}},
        {"alt split", {"\x1b", "g"}, {ext(34)}},
        {"alt up split", {"\x1b", "\x1b", "[", "A", "G"}, {ch('G')}},
    };
    // 20 ms between reads: well inside both timeouts.
    for (const Case& c : cases)
        EXPECT_EQ(show(decode(c.chunks, 20)), show(c.expect)) << "keys=" << c.name;
}

TEST(KeyDecoder, LoneEscIsEscAfterFiftyMillisecondsOfSilence) {
    KeyDecoder::State state;
    Keys keys;
    KeyDecoder::feed(state, "\x1b", keys);
    EXPECT_EQ(KeyDecoder::msUntilDecision(state), KeyDecoder::escTimeoutMs);
    KeyDecoder::elapse(state, 30, keys);
    EXPECT_TRUE(keys.empty());
    EXPECT_EQ(KeyDecoder::msUntilDecision(state), 20);
    KeyDecoder::elapse(state, 20, keys);
    EXPECT_EQ(show(keys), show({ch(27)}));
    EXPECT_EQ(KeyDecoder::msUntilDecision(state), -1);

    // Silence longer than the timeout between ESC and a letter: Esc, then the letter.
    EXPECT_EQ(show(decode({"\x1b", "C"}, 60)), show({ch(27), ch('C')}));
    // Esc pressed twice by a person: the presses are further apart than the
    // window, and each is Esc. Together, within the window, they are Alt+Esc.
    EXPECT_EQ(show(decode({"\x1b", "\x1b"}, 60)), show({ch(27), ch(27)}));
    EXPECT_EQ(show(decode({"\x1b\x1b"}, 60)), show(Keys{}));
    EXPECT_EQ(show(decode({"\x1b", "\x1b"}, 49)), show(Keys{}));
}

// ESC with a sequence's introducer and nothing after it at once is Alt with
// that character (Alt+[, Alt+O, Alt+]), never the start of a sequence that
// would take the keys typed next: Alt+O and then M is not keypad Enter.
TEST(KeyDecoder, IntroducerAloneIsAltWithThatCharacterAfterTheEscWindow) {
    // After Alt+[ the sequence's second passes before keys count again: a
    // mouse report split there goes on as its sequence, and is dropped.
    const struct {
        const char* start;
        int scan;
        int thenMs;
    } cases[] = {{"\x1b[", 26, KeyDecoder::sequenceTimeoutMs},
                 {"\x1bO", 24, -1},
                 {"\x1b]", 27, -1},
                 {"\x1bP", 25, -1},
                 {"\x1b_", 130, -1}};
    for (const auto& c : cases) {
        KeyDecoder::State state;
        Keys keys;
        KeyDecoder::feed(state, c.start, keys);
        KeyDecoder::elapse(state, KeyDecoder::escTimeoutMs - 1, keys);
        EXPECT_EQ(KeyDecoder::msUntilDecision(state), 1) << "start=" << c.start + 1;
        KeyDecoder::elapse(state, 1, keys);
        EXPECT_EQ(KeyDecoder::msUntilDecision(state), c.thenMs) << "start=" << c.start + 1;
        if (c.thenMs > 0) KeyDecoder::elapse(state, c.thenMs, keys);
        KeyDecoder::feed(state, "M", keys);
        EXPECT_EQ(show(keys), show({ext(c.scan), ch('M')})) << "start=" << c.start + 1;
    }
    // After ESC ESC it is an Alt key too, and dropped.
    EXPECT_EQ(show(decode({"\x1b\x1b[", "M"}, 60)), show({ch('M')}));
    // Within that second, reports split after their ESC [ make no key; a
    // control byte cuts the sequence short and counts.
    EXPECT_EQ(show(decode({"\x1b[", "M C4", "x"}, 60)), show({ext(26), ch('x')}));
    EXPECT_EQ(show(decode({"\x1b[", "<0;35;20M", "x"}, 60)), show({ext(26), ch('x')}));
    EXPECT_EQ(show(decode({"\x1b[", "\x7f"}, 60)), show({ext(26), ch(8)}));
}

TEST(KeyDecoder, UnfinishedSequenceIsDroppedAfterASecond) {
    for (const char* start : {"\x1b[1", "\x1bO5", "\x1b[1;5", "\x1b[[", "\x1b\x1b[1", "\x1b]4a ",
                              "\x1bP+", "\x1b[M", "\x1b[M \xc2"}) {
        KeyDecoder::State state;
        Keys keys;
        KeyDecoder::feed(state, start, keys);
        KeyDecoder::elapse(state, KeyDecoder::sequenceTimeoutMs - 1, keys);
        EXPECT_EQ(KeyDecoder::msUntilDecision(state), 1) << "start=" << start + 1;
        KeyDecoder::elapse(state, 1, keys);
        EXPECT_EQ(KeyDecoder::msUntilDecision(state), -1) << "start=" << start + 1;
        // What follows is read afresh, never as the end of the old sequence.
        KeyDecoder::feed(state, "C", keys);
        EXPECT_EQ(show(keys), show({ch('C')})) << "start=" << start + 1;
    }
}

TEST(KeyDecoder, ThousandsOfKeysAtOnceComeOutInOrder) {
    std::string bytes;
    Keys expect;
    for (int i = 0; i < 3000; ++i) {
        if (i % 3 == 0) {
            bytes += "\x1b[B";
            expect.push_back(ext(80));
        } else {
            const char c = static_cast<char>('a' + i % 26);
            bytes += c;
            expect.push_back(ch(c));
        }
    }
    EXPECT_EQ(decode({bytes}), expect);
}

}  // namespace
