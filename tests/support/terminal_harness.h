// What the end-to-end tests, the terminal tests and the benchmark share to
// see a program the way a user does: a real pseudo-terminal, read through a
// real terminal emulator (libvterm) into cells with their pens, and a fresh
// product directory laid out from the built program and its stand-in files.
#pragma once

#include <sys/types.h>
#include <termios.h>

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

struct VTerm;
struct VTermScreen;

namespace harness {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// ---------------------------------------------------------------------------
// The screen as a value

// A colour as the terminal keeps it: the default, a palette index or RGB.
struct Colour {
    enum class Kind : std::uint8_t { standard, indexed, rgb };
    Kind kind = Kind::standard;
    std::uint32_t value = 0;  // palette index, or 0xRRGGBB

    bool operator==(const Colour&) const = default;
};

// How a cell is drawn.
struct Pen {
    bool bold = false;
    bool underline = false;
    bool italic = false;
    bool blink = false;
    bool reverse = false;
    bool strike = false;
    Colour foreground{};
    Colour background{};

    bool operator==(const Pen&) const = default;
};

struct ScreenCell {
    char32_t glyph = U' ';  // one code point; a blank for an empty cell
    Pen pen;

    bool operator==(const ScreenCell&) const = default;
};

// A copy of a terminal's cells. Rows and columns count from 1.
class Screen {
public:
    Screen(int rows = 25, int columns = 80);

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    ScreenCell& at(int row, int column);
    const ScreenCell& at(int row, int column) const;

    // The glyphs of a row from `first` to `last` (0: the last column), as UTF-8.
    std::string text(int row, int first = 1, int last = 0) const;
    bool rowContains(int row, std::string_view utf8) const;
    bool contains(std::string_view utf8) const;
    // The last row that contains `utf8`, 0 when none does.
    int lastRowWith(std::string_view utf8) const;
    // A blank that shows nothing: no reverse video, no underline.
    bool isBlank(int row, int column) const;
    bool rowBlank(int row, int first = 1, int last = 0) const;
    // Rows first..first+count-1 as a screen of their own.
    Screen window(int first, int count) const;
    // The whole screen as text, for failure messages.
    std::string dump() const;

    bool operator==(const Screen&) const = default;

private:
    int rows_;
    int columns_;
    std::vector<ScreenCell> cells_;
};

std::string describe(const Colour& colour);
std::string describe(const Pen& pen);
std::string describe(const ScreenCell& cell);
// Where two screens of one size first differ and how, or empty.
std::string firstDifference(const Screen& a, const Screen& b);
// The cells whose glyph or pen differ between two screens of one size.
int changedCells(const Screen& before, const Screen& after);

// ---------------------------------------------------------------------------
// Keys by name, sent as the terminal sends them in its current modes

enum class KeyName {
    character,  // an ordinary character key; see Key::character
    enter,
    tab,
    backspace,
    up,
    down,
    left,
    right,
    home,
    pageDown,
    del,
    f1,
};

struct Key {
    KeyName name = KeyName::character;
    char character = 0;
    // A short name for tables and messages.
    std::string label() const;
};

inline Key charKey(char c) { return Key{KeyName::character, c}; }
inline Key namedKey(KeyName n) { return Key{n, 0}; }

// ---------------------------------------------------------------------------
// The terminal emulator

// 0-based, as the emulator counts.
struct CursorPosition {
    int row = 0;
    int col = 0;
};

// libvterm standing where the user's terminal would: it takes the bytes a
// program writes, keeps the screen they draw and the lines scrolled off its
// top, answers the program's queries and gives the bytes of named keys.
class VirtualTerminal {
public:
    VirtualTerminal(int rows = 25, int columns = 80);
    ~VirtualTerminal();
    VirtualTerminal(const VirtualTerminal&) = delete;
    VirtualTerminal& operator=(const VirtualTerminal&) = delete;

    // Whole UTF-8 characters only reach the emulator: a read may end inside
    // one, and libvterm 0.1.4 does not carry the rest over.
    void feed(std::string_view bytes);
    // The emulator's own size; what it keeps of its content is libvterm's.
    void resize(int rows, int columns);
    // A hard reset: a blank screen, every mode and the pen as at power-on.
    void reset();

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    Screen screen() const;
    // The lines scrolled off the top (oldest first), then the screen: what a
    // user could scroll back to.
    Screen withHistory() const;
    CursorPosition cursor() const;
    // The pen the terminal would draw the next character with.
    Pen pen() const;
    bool cursorVisible() const { return cursorVisible_; }
    int bells() const { return bells_; }

    // What the terminal has to send back to the program: answers to its
    // queries. Keys asked for with keyBytes are not among them.
    std::string takeReplies();
    // The bytes this terminal sends for the key, in its current modes.
    std::string keyBytes(const Key& key);

private:
    struct Callbacks;  // libvterm's, which need its types

    int rows_;
    int columns_;
    VTerm* vt_;
    VTermScreen* screen_;
    std::string replies_;
    std::string heldBack_;  // the start of a UTF-8 character still to be completed
    std::vector<std::vector<ScreenCell>> history_;
    bool cursorVisible_ = true;
    int bells_ = 0;
};

// ---------------------------------------------------------------------------
// The pseudo-terminal

// A pseudo-terminal whose master side is read into a VirtualTerminal. The
// slave side stays open here too, so that its modes can be read and a
// shell's writes made after a program has ended.
class PseudoTerminal {
public:
    PseudoTerminal(int rows = 25, int columns = 80);
    ~PseudoTerminal();
    PseudoTerminal(const PseudoTerminal&) = delete;
    PseudoTerminal& operator=(const PseudoTerminal&) = delete;

    int master() const { return master_; }
    int slave() const { return slave_; }
    // The terminal closes: the program's end of input.
    void closeMaster();
    void closeSlave();

    // Reads whatever is there without waiting, draws it and sends the
    // emulator's answers back. Returns the bytes read; `ended` turns true
    // once no writer is left on the slave side.
    std::string readAvailable();
    // The same, but no more than `limit` bytes (a slow link's share).
    std::string readAtMost(std::size_t limit);
    // Waits up to `timeoutMs` for output, then reads what is there.
    std::string pump(int timeoutMs);
    // Reads until `done` holds or `timeoutMs` passed; `done` is tried first.
    bool pumpUntil(const std::function<bool()>& done, int timeoutMs);
    // Writes bytes as the terminal sends them, reading output meanwhile so
    // that neither side blocks the other.
    // Gives up after `timeoutMs`, or as soon as `giveUp` holds.
    void type(std::string_view bytes, const std::function<bool()>& giveUp = {},
              int timeoutMs = 20000);
    // Sends the key; the time just before its bytes were written.
    Clock::time_point press(const Key& key);
    // Both the emulator's size and the pty's.
    void resize(int rows, int columns);
    // The terminal's modes as a program left them (or set them).
    termios modes() const;

    VirtualTerminal& terminal() { return terminal_; }
    const VirtualTerminal& terminal() const { return terminal_; }
    Screen screen() const { return terminal_.screen(); }
    // Every byte read from the master side, in order.
    const std::string& transcript() const { return transcript_; }
    bool ended() const { return ended_; }

private:
    void sendReplies();

    int master_ = -1;
    int slave_ = -1;
    VirtualTerminal terminal_;
    std::string transcript_;
    bool ended_ = false;
};

// ---------------------------------------------------------------------------
// A fresh product directory: the program beside the product's other files.

class ProductDirectory {
public:
    // `program` is copied in as melquard.exe, `standIns` (when it exists)
    // gives the product's other files.
    ProductDirectory(const fs::path& program, const fs::path& standIns);
    ~ProductDirectory();
    ProductDirectory(const ProductDirectory&) = delete;
    ProductDirectory& operator=(const ProductDirectory&) = delete;

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    bool exists(const std::string& name) const;
    std::string read(const std::string& name) const;
    void write(const std::string& name, std::string_view bytes) const;
    void remove(const std::string& name) const;
    // Everything in the directory, names only, sorted.
    std::vector<std::string> listing() const;
    // Kept on disk when the object goes (for looking at afterwards).
    void keep() { kept_ = true; }

private:
    fs::path path_;
    bool kept_ = false;
};

std::string readFile(const fs::path& path);
void writeFile(const fs::path& path, std::string_view bytes);

}  // namespace harness
