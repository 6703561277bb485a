#include <algorithm>
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "console/appearance.h"
#include "console/code_page_437.h"
#include "terminal/frame_writer_pricing.h"

namespace FrameWriter {

namespace {

// The terminal look of the monochrome adapter's look, and back.
constexpr std::uint8_t terminalLook(const Appearance::Look& look) {
    return static_cast<std::uint8_t>(
        (look.intensity == Appearance::Intensity::high ? bold : plain) |
        (look.underline ? underline : plain) | (look.blink ? blink : plain) |
        (look.reverse ? reverse : plain));
}
constexpr Appearance::Look monochromeLook(std::uint8_t look) {
    Appearance::Look l;
    l.intensity = (look & bold) ? Appearance::Intensity::high : Appearance::Intensity::normal;
    l.underline = (look & underline) != 0;
    l.blink = (look & blink) != 0;
    l.reverse = (look & reverse) != 0;
    return l;
}

}  // namespace

const std::array<AttributeShows, 256> attributeShows = [] {
    std::array<AttributeShows, 256> table{};
    auto shows = [](std::uint8_t code, std::uint8_t attribute) {
        const Appearance::Shown shown = Appearance::shownFor(code, attribute);
        return Shown{true, shown.code, terminalLook(shown.look)};
    };
    for (int a = 0; a < 256; ++a) {
        const auto attribute = static_cast<std::uint8_t>(a);
        const Shown other = shows('x', attribute);
        table[static_cast<std::size_t>(a)] =
            AttributeShows{shows(' ', attribute), shows(0, attribute), other, other.code != 'x'};
    }
    return table;
}();

namespace {

// A blank shows plain in this look: bold and blink show nothing on a
// blank.
bool blankShowsPlainIn(std::uint8_t look) {
    return Appearance::blankShowsPlainIn(monochromeLook(look));
}

// The ASCII stand-ins, for texts of one character each.
const std::array<char, 256> asciiGlyphs = [] {
    std::array<char, 256> glyphs{};
    for (int code = 0; code < 256; ++code)
        glyphs[code] = CodePage437::ascii(static_cast<std::uint8_t>(code));
    return glyphs;
}();

int digitsOf(int n) {
    int digits = 1;
    while (n >= 10) {
        n /= 10;
        ++digits;
    }
    return digits;
}

}  // namespace

std::uint8_t resetLook(const Palette::Choice& palette) {
    return palette.phosphor == Palette::Phosphor::none ? plain : native;
}

bool mayEndFrameIn(const Palette::Choice& palette, std::uint8_t look) {
    return palette.phosphor == Palette::Phosphor::none ? blankShowsPlainIn(look) : look == native;
}

std::string_view glyphOf(const Screen& screen, std::uint8_t code) {
    if (screen.utf8) return CodePage437::utf8(code);
    return {&asciiGlyphs[code], 1};
}

std::string csi(int n, char final) {
    return n == 1 ? std::string("\x1b[") + final : "\x1b[" + std::to_string(n) + final;
}

int csiSize(int n) { return n == 1 ? 3 : 3 + digitsOf(n); }

// Cursor moves.
namespace {

// A piece of a move: a control sequence with a number, or a byte repeated.
struct MovePiece {
    // 0: nothing; '\r', '\n', '\b': that byte `count` times; 'M': ESC M `count` times.
    char final = 0;
    int count = 0;
    bool carriageReturnFirst = false;  // CR, then CUF by `count` (when a final)
};

bool isControlByte(char c) { return c == '\r' || c == '\n' || c == '\b'; }

int sizeOf(const MovePiece& piece) {
    if (piece.final == 0) return 0;
    if (piece.final == 'M') return 2 * piece.count;
    if (isControlByte(piece.final)) return piece.count;
    return (piece.carriageReturnFirst ? 1 : 0) + csiSize(piece.count);
}

void append(std::string& out, const MovePiece& piece) {
    if (piece.final == 0) return;
    if (piece.final == 'M') {
        for (int i = 0; i < piece.count; ++i) out += "\x1bM";
        return;
    }
    if (isControlByte(piece.final)) {
        out.append(static_cast<std::size_t>(piece.count), piece.final);
        return;
    }
    if (piece.carriageReturnFirst) out += '\r';
    out += csi(piece.count, piece.final);
}

// The pieces a move may be made of along one axis, in the order tried,
// and which of them is special: the line feeds among the vertical ones,
// the one that starts with CR among the horizontal ones (-1: none).
struct Pieces {
    MovePiece piece[4];
    int size[4];
    int count = 0;
    int special = -1;
    void add(const MovePiece& p) {
        size[count] = sizeOf(p);
        piece[count++] = p;
    }
};

Pieces verticalPieces(Cursor from, int row, int terminalRows) {
    Pieces v;
    const int down = row - from.row;
    if (down == 0) {
        v.add(MovePiece{});
        return v;
    }
    v.add(MovePiece{'d', row});
    v.add(down > 0 ? MovePiece{'B', down} : MovePiece{'A', -down});
    // Reverse index: up one row, two bytes (on the first row it would scroll).
    if (down == -1) v.add(MovePiece{'M', 1});
    // A line feed on the last row would scroll; above it, it only moves down.
    if (down > 0 && down <= 3 && row <= terminalRows) {
        v.special = v.count;
        v.add(MovePiece{'\n', down});
    }
    return v;
}

Pieces horizontalPieces(Cursor from, int column) {
    Pieces h;
    if (from.column == column) {
        h.add(MovePiece{});
        return h;
    }
    const int right = column - from.column;
    h.special = h.count;
    h.add(column == 1 ? MovePiece{'\r', 1} : MovePiece{'C', column - 1, true});
    h.add(MovePiece{'G', column});
    if (from.column != 0) {
        h.add(right > 0 ? MovePiece{'C', right} : MovePiece{'D', -right});
        if (right < 0 && right >= -3) h.add(MovePiece{'\b', -right});
    }
    return h;
}

// The cheapest way to the cell, priced without being written: CUP
// (`absolute`), or a vertical and a horizontal piece; the first of equals
// in the order tried.
struct MovePlan {
    int size = 0;
    bool absolute = true;
    MovePiece vertical, horizontal;
};

MovePlan planMove(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds) {
    MovePlan plan;
    if (from.row == row && from.column == column && row != 0) {
        plan.absolute = false;
        return plan;
    }
    // CUP, its numbers left out where they are the default 1.
    plan.size = row == 1 && column == 1 ? 3
                : column == 1           ? 3 + digitsOf(row)
                                        : 4 + digitsOf(row) + digitsOf(column);
    if (from.row == 0) return plan;
    const Pieces vertical = verticalPieces(from, row, terminalRows);
    const Pieces horizontal = horizontalPieces(from, column);
    for (int v = 0; v < vertical.count; ++v)
        for (int h = 0; h < horizontal.count; ++h) {
            // Where output processing turns a line feed into CR LF, it goes
            // to column 1: then it is used only where the column ends at 1.
            const bool sameEitherWay = column == 1 || h == horizontal.special;
            if (v == vertical.special && !bareLineFeeds && !sameEitherWay) continue;
            const int size = vertical.size[v] + horizontal.size[h];
            if (size < plan.size)
                plan = MovePlan{size, false, vertical.piece[v], horizontal.piece[h]};
        }
    return plan;
}

}  // namespace

void appendCursorMove(std::string& out, Cursor from, int row, int column, int terminalRows,
                      bool bareLineFeeds) {
    const MovePlan plan = planMove(from, row, column, terminalRows, bareLineFeeds);
    if (!plan.absolute) {
        append(out, plan.vertical);
        append(out, plan.horizontal);
        return;
    }
    // CUP, its numbers left out where they are the default 1.
    out += "\x1b[";
    if (row != 1 || column != 1) out += std::to_string(row);
    if (column != 1) out += ";" + std::to_string(column);
    out += 'H';
}

std::string cursorMove(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds) {
    std::string move;
    appendCursorMove(move, from, row, column, terminalRows, bareLineFeeds);
    return move;
}

// The size of planMove's plan, found without the pieces: the searches of a
// first screen price a few hundred thousand moves. The vertical and the
// horizontal part are each the cheapest of their pieces, but for a line
// feed where output processing adds a CR, which goes only with a
// horizontal piece that ends in column 1 either way.
int cursorMoveSize(Cursor from, int row, int column, int terminalRows, bool bareLineFeeds) {
    if (from.row == row && from.column == column && row != 0) return 0;
    const int absolute = row == 1 && column == 1 ? 3
                         : column == 1           ? 3 + digitsOf(row)
                                                 : 4 + digitsOf(row) + digitsOf(column);
    if (from.row == 0) return absolute;
    int horizontal = 0;
    // The horizontal part that may follow a line feed CR LF would make.
    int afterLineFeed = column == 1 ? 0 : -1;
    if (from.column != column) {
        const int carriage = column == 1 ? 1 : 1 + csiSize(column - 1);
        horizontal = std::min(carriage, csiSize(column));
        if (from.column != 0) {
            const int right = column - from.column;
            horizontal = std::min(horizontal, csiSize(right > 0 ? right : -right));
            if (right < 0 && right >= -3) horizontal = std::min(horizontal, -right);
        }
        afterLineFeed = column == 1 || bareLineFeeds ? horizontal : carriage;
    } else if (bareLineFeeds) {
        afterLineFeed = 0;
    }
    const int down = row - from.row;
    if (down == 0) return std::min(absolute, horizontal);
    int vertical = std::min(csiSize(row), csiSize(down > 0 ? down : -down));
    if (down == -1) vertical = std::min(vertical, 2);
    int best = std::min(absolute, vertical + horizontal);
    if (down > 0 && down <= 3 && row <= terminalRows && afterLineFeed >= 0)
        best = std::min(best, down + afterLineFeed);
    return best;
}

// Look changes.
namespace {

// What a look sets, slot by slot: bold, underline, blink, reverse,
// foreground, background; empty where a reset leaves the slot as it is.
constexpr int slotCount = 6;
struct Slots {
    std::string value[slotCount];
};
const char* const slotOff[slotCount] = {"22", "24", "25", "27", "39", "49"};

Slots slotsFor(std::uint8_t look, const Palette::Choice& palette) {
    Slots s;
    if (look == native) return s;
    const bool coloured = palette.phosphor != Palette::Phosphor::none;
    // With a palette, high intensity is the bright colour: SGR 1 is only a
    // heavier font on many terminals, and would add nothing.
    if ((look & bold) && !coloured) s.value[0] = "1";
    if (look & underline) s.value[1] = "4";
    if (look & blink) s.value[2] = "5";
    // Reverse video swaps the phosphor and black: a phosphor-coloured cell
    // with a black character.
    if (look & reverse) s.value[3] = "7";
    s.value[4] = Palette::foreground(palette, (look & bold) != 0);
    s.value[5] = Palette::blackBackground(palette);
    return s;
}

// The slots of every look, built once for each palette when first asked
// for: frames ask for them many times over, a run of the program for one
// palette only.
const Slots& slotsOf(std::uint8_t look, const Palette::Choice& palette) {
    constexpr int phosphors = 4, depths = 3;
    static std::vector<Slots> table[phosphors * depths];
    std::vector<Slots>& looks = table[static_cast<std::size_t>(
        static_cast<int>(palette.phosphor) * depths + static_cast<int>(palette.depth))];
    if (looks.empty())
        for (int l = 0; l <= lookCount; ++l)
            looks.push_back(slotsFor(static_cast<std::uint8_t>(l), palette));
    return looks[static_cast<std::size_t>(std::min<int>(look, lookCount))];
}

// Only the slots that change, or empty where none does.
std::string changedSlots(const Slots& had, const Slots& want) {
    std::string changes;
    for (int i = 0; i < slotCount; ++i)
        if (had.value[i] != want.value[i])
            changes += (changes.empty() ? "" : ";") +
                       (want.value[i].empty() ? std::string(slotOff[i]) : want.value[i]);
    return changes.empty() ? changes : "\x1b[" + changes + "m";
}

std::string composeLookChange(bool known, std::uint8_t from, std::uint8_t to,
                              const Palette::Choice& palette) {
    if (known && from == to) return {};
    const Slots& want = slotsOf(to, palette);
    std::string reset;
    for (const std::string& v : want.value)
        if (!v.empty()) reset += ";" + v;
    // An empty first parameter is the default, 0: the reset's own 0 left out.
    reset = "\x1b[" + reset + "m";
    if (!known) return reset;
    const std::string changes = changedSlots(slotsOf(from, palette), want);
    if (changes.empty()) return {};  // looks that differ only in name
    return changes.size() < reset.size() ? changes : reset;
}

// Choosing a frame's bytes prices the same few changes thousands of times,
// so each is composed once, when first asked for; null for looks and
// palettes out of the table's range.
const std::string* knownLookChange(bool known, std::uint8_t from, std::uint8_t to,
                                   const Palette::Choice& palette) {
    constexpr int phosphors = 4, depths = 3, looks = lookCount + 1;
    static std::vector<std::string> composed(phosphors * depths * 2 * looks * looks);
    static std::vector<bool> done(composed.size());
    const int p = static_cast<int>(palette.phosphor), d = static_cast<int>(palette.depth);
    if (p < 0 || p >= phosphors || d < 0 || d >= depths || from > lookCount || to > lookCount)
        return nullptr;
    const auto at =
        static_cast<std::size_t>((((p * depths + d) * 2 + known) * looks + from) * looks + to);
    if (!done[at]) {
        composed[at] = composeLookChange(known, from, to, palette);
        done[at] = true;
    }
    return &composed[at];
}

}  // namespace

std::string lookChange(bool known, std::uint8_t from, std::uint8_t to,
                       const Palette::Choice& palette) {
    const std::string* change = knownLookChange(known, from, to, palette);
    return change ? *change : composeLookChange(known, from, to, palette);
}

void appendLookChange(std::string& out, bool known, std::uint8_t from, std::uint8_t to,
                      const Palette::Choice& palette) {
    const std::string* change = knownLookChange(known, from, to, palette);
    out += change ? *change : composeLookChange(known, from, to, palette);
}

long lookChangeSize(bool known, std::uint8_t from, std::uint8_t to,
                    const Palette::Choice& palette) {
    const std::string* change = knownLookChange(known, from, to, palette);
    return static_cast<long>(change ? change->size()
                                    : composeLookChange(known, from, to, palette).size());
}

}  // namespace FrameWriter
