/*
 * Runs terminal programs against a pseudo-terminal and turns what they write into cells that can
 * be compared. Bytes read from the master side go into the transcript and through libvterm, and
 * the answers libvterm produces are written back to the program before the read returns. screen()
 * copies the emulator's cells into a Screen value, which later output does not change. The
 * emulator counts rows and columns from 0 and Screen from 1, so each copy between them shifts by
 * one. The end of the code lays out temporary product directories and clears them away again.
 */
#include "support/terminal_harness.h"

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sys/ioctl.h>
#include <unistd.h>
#include <vterm.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

#include "support/utf8_text.h"

namespace harness {

using testing_support::utf8;

// ---------------------------------------------------------------------------
// Screen

Screen::Screen(int rows, int columns)
    : rows_(rows), columns_(columns), cells_(static_cast<std::size_t>(rows * columns)) {}

// Cells lie row by row in one vector, so with 80 columns row 2, column 3 is index (2 - 1) * 80 +
// (3 - 1) = 82. The check covers both coordinates because a column past the edge would otherwise
// land silently in the next row.
ScreenCell& Screen::at(int row, int column) {
    if (row < 1 || row > rows_ || column < 1 || column > columns_)
        throw std::out_of_range("screen position " + std::to_string(row) + "," +
                                std::to_string(column) + " out of range");
    return cells_[static_cast<std::size_t>((row - 1) * columns_ + (column - 1))];
}

const ScreenCell& Screen::at(int row, int column) const {
    // The cast lets both overloads share one range check. The other overload changes nothing
    // itself, and its reference leaves here as const.
    return const_cast<Screen*>(this)->at(row, column);
}

std::string Screen::text(int row, int first, int last) const {
    // 0 and anything past the right edge both mean the last column. A `first` beyond `last` gives
    // an empty string, while a `first` below 1 makes at() throw.
    if (last == 0 || last > columns_) last = columns_;
    std::string out;
    for (int c = first; c <= last; ++c) out += utf8(at(row, c).glyph);
    return out;
}

bool Screen::rowContains(int row, std::string_view needle) const {
    // The row is checked before text() is called, so a row off the screen answers false instead of
    // throwing. The match stays within one row: words that wrap onto the next are not found.
    return row >= 1 && row <= rows_ && text(row).find(needle) != std::string::npos;
}

bool Screen::contains(std::string_view needle) const { return lastRowWith(needle) != 0; }

int Screen::lastRowWith(std::string_view needle) const {
    // Searching from the bottom finds the newest of several equal lines on a screen that scrolls.
    // An empty needle matches at once, in the bottom row.
    for (int r = rows_; r >= 1; --r)
        if (rowContains(r, needle)) return r;
    return 0;
}

bool Screen::isBlank(int row, int column) const {
    const ScreenCell& c = at(row, column);
    // Colours are not looked at: a space on a coloured background still counts as blank.
    return c.glyph == U' ' && !c.pen.reverse && !c.pen.underline;
}

bool Screen::rowBlank(int row, int first, int last) const {
    if (last == 0 || last > columns_) last = columns_;
    for (int c = first; c <= last; ++c)
        if (!isBlank(row, c)) return false;
    return true;
}

Screen Screen::window(int first, int count) const {
    Screen w(count, columns_);
    // Rows outside this screen stay blank rather than throwing. On a 25-row screen, window(24, 3)
    // copies rows 24 and 25 and leaves its third row empty.
    for (int r = 1; r <= count; ++r)
        if (first + r - 1 >= 1 && first + r - 1 <= rows_)
            for (int c = 1; c <= columns_; ++c) w.at(r, c) = at(first + r - 1, c);
    return w;
}

std::string Screen::dump() const {
    std::string out;
    for (int r = 1; r <= rows_; ++r) {
        char label[16];
        std::snprintf(label, sizeof label, "%2d|", r);
        out += label + text(r) + "|\n";
    }
    return out;
}

std::string describe(const Colour& c) {
    switch (c.kind) {
        case Colour::Kind::standard: return "default";
        case Colour::Kind::indexed: return "colour " + std::to_string(c.value);
        case Colour::Kind::rgb: {
            char b[16];
            // Six digits with leading zeros keep the channels readable: 0x00ff00 becomes
            // "#00ff00".
            std::snprintf(b, sizeof b, "#%06x", static_cast<unsigned>(c.value));
            return b;
        }
    }
    return "?";
}

std::string describe(const Pen& p) {
    std::string d;
    for (auto [on, name] : {std::pair{p.bold, "bold"},
                            {p.underline, "underline"},
                            {p.italic, "italic"},
                            {p.blink, "blink"},
                            {p.reverse, "reverse"},
                            {p.strike, "strike"}})
        if (on) d += std::string(d.empty() ? "" : " ") + name;
    if (d.empty()) d = "plain";
    // Colours are named only when at least one differs from the default, and then as a pair. A pen
    // with nothing but palette colour 1 as its foreground reads "plain on colour 1/default".
    if (!(p.foreground == Colour{}) || !(p.background == Colour{}))
        d += " on " + describe(p.foreground) + "/" + describe(p.background);
    return d;
}

std::string describe(const ScreenCell& cell) {
    return "'" + utf8(cell.glyph) + "' " + describe(cell.pen);
}

std::string firstDifference(const Screen& a, const Screen& b) {
    // The loops follow the size of `a`. A smaller `b` makes at() throw, and the extra cells of a
    // larger one are not compared.
    for (int r = 1; r <= a.rows(); ++r)
        for (int c = 1; c <= a.columns(); ++c)
            if (!(a.at(r, c) == b.at(r, c)))
                return "row " + std::to_string(r) + ", column " + std::to_string(c) + ": " +
                       describe(a.at(r, c)) + " against " + describe(b.at(r, c));
    return {};
}

int changedCells(const Screen& before, const Screen& after) {
    int changed = 0;
    // Here the size of `after` rules, so `before` must be at least as large or at() throws.
    for (int r = 1; r <= after.rows(); ++r)
        for (int c = 1; c <= after.columns(); ++c)
            if (!(before.at(r, c) == after.at(r, c))) ++changed;
    return changed;
}

std::string Key::label() const {
    switch (name) {
        case KeyName::character: return std::string(1, character);
        case KeyName::enter: return "Enter";
        case KeyName::tab: return "Tab";
        case KeyName::backspace: return "Backspace";
        case KeyName::up: return "Up";
        case KeyName::down: return "Down";
        case KeyName::left: return "Left";
        case KeyName::right: return "Right";
        case KeyName::home: return "Home";
        case KeyName::pageDown: return "PageDown";
        case KeyName::del: return "Delete";
        case KeyName::f1: return "F1";
    }
    return "?";
}

// ---------------------------------------------------------------------------
// VirtualTerminal

namespace {

Colour colourOf(const VTermColor& c, bool foreground) {
    // The default has to be tested first: libvterm marks it with a flag on top of an ordinary
    // indexed or RGB colour, so the later tests would take it for a colour the program chose.
    if (foreground ? VTERM_COLOR_IS_DEFAULT_FG(&c) : VTERM_COLOR_IS_DEFAULT_BG(&c)) return {};
    if (VTERM_COLOR_IS_INDEXED(&c)) return {Colour::Kind::indexed, c.indexed.idx};
    // Red goes to the top byte: 0x12, 0x34 and 0x56 give 0x123456.
    return {Colour::Kind::rgb,
            (std::uint32_t{c.rgb.red} << 16) | (std::uint32_t{c.rgb.green} << 8) | c.rgb.blue};
}

ScreenCell cellOf(const VTermScreenCell& cell) {
    ScreenCell out;
    // libvterm leaves chars[0] at 0 in a cell never written. Making it a space lets such a cell
    // equal one where a space was printed with the same pen. Combining characters, which follow in
    // chars[1] onwards, are dropped.
    out.glyph = cell.chars[0] ? static_cast<char32_t>(cell.chars[0]) : U' ';
    out.pen.bold = cell.attrs.bold;
    out.pen.underline = cell.attrs.underline != VTERM_UNDERLINE_OFF;
    out.pen.italic = cell.attrs.italic;
    out.pen.blink = cell.attrs.blink;
    out.pen.reverse = cell.attrs.reverse;
    out.pen.strike = cell.attrs.strike;
    out.pen.foreground = colourOf(cell.fg, true);
    out.pen.background = colourOf(cell.bg, false);
    return out;
}

VTermKey vtermKey(KeyName name) {
    switch (name) {
        case KeyName::enter: return VTERM_KEY_ENTER;
        case KeyName::tab: return VTERM_KEY_TAB;
        case KeyName::backspace: return VTERM_KEY_BACKSPACE;
        case KeyName::up: return VTERM_KEY_UP;
        case KeyName::down: return VTERM_KEY_DOWN;
        case KeyName::left: return VTERM_KEY_LEFT;
        case KeyName::right: return VTERM_KEY_RIGHT;
        case KeyName::home: return VTERM_KEY_HOME;
        case KeyName::pageDown: return VTERM_KEY_PAGEDOWN;
        case KeyName::del: return VTERM_KEY_DEL;
        case KeyName::f1: return static_cast<VTermKey>(VTERM_KEY_FUNCTION(1));
        // Character keys have no libvterm key code; keyBytes sends them by their code point and
        // does not come here.
        case KeyName::character: break;
    }
    return VTERM_KEY_NONE;
}

}  // namespace

// Plain static functions, as a C library needs. Each gets its VirtualTerminal back through `user`,
// the pointer registered in the constructor, so the object must stay at one address for as long as
// `vt_` lives.
struct VirtualTerminal::Callbacks {
    static void output(const char* bytes, std::size_t length, void* user) {
        // Answers to queries and the bytes of keys both arrive here; keyBytes has to tell them
        // apart.
        static_cast<VirtualTerminal*>(user)->replies_.append(bytes, length);
    }
    static int property(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE)
            static_cast<VirtualTerminal*>(user)->cursorVisible_ = value->boolean;
        return 1;
    }
    static int bell(void* user) {
        ++static_cast<VirtualTerminal*>(user)->bells_;
        return 1;
    }
    static int scrolledOff(int columns, const VTermScreenCell* cells, void* user) {
        // The cells belong to libvterm and are valid only during the call, so they are converted
        // and copied. The row keeps the width it had when it scrolled off, even if the terminal is
        // resized later.
        std::vector<ScreenCell> row(static_cast<std::size_t>(columns));
        for (int c = 0; c < columns; ++c) row[static_cast<std::size_t>(c)] = cellOf(cells[c]);
        static_cast<VirtualTerminal*>(user)->history_.push_back(std::move(row));
        return 1;
    }
};

VirtualTerminal::VirtualTerminal(int rows, int columns)
    : rows_(rows), columns_(columns), vt_(vterm_new(rows, columns)) {
    if (!vt_) throw std::runtime_error("vterm_new failed");
    vterm_set_utf8(vt_, 1);
    vterm_output_set_callback(vt_, &Callbacks::output, this);
    screen_ = vterm_obtain_screen(vt_);
    // The entries are positional and must keep the order of libvterm's struct. The table is static
    // because libvterm stores the pointer, not a copy. The last entry, which would hand lines back
    // when the screen grows, is null, so lines in history_ stay there.
    static const VTermScreenCallbacks callbacks = {
        nullptr,
        nullptr,
        nullptr,
        &Callbacks::property,
        &Callbacks::bell,
        nullptr,
        &Callbacks::scrolledOff,
        nullptr,
    };
    vterm_screen_set_callbacks(screen_, &callbacks, this);
    vterm_screen_enable_altscreen(screen_, 1);
    // libvterm needs a reset before its first input. It comes after the callbacks are set, so that
    // properties announced during the reset reach them.
    vterm_screen_reset(screen_, 1);
}

VirtualTerminal::~VirtualTerminal() { vterm_free(vt_); }

void VirtualTerminal::feed(std::string_view bytes) {
    heldBack_.append(bytes);
    // With the three bytes of a box-drawing character split 2 and 1 over two reads, the first call
    // holds two bytes back and the second passes all three on together.
    const std::size_t complete = testing_support::completeUtf8Prefix(heldBack_);
    if (complete) vterm_input_write(vt_, heldBack_.data(), complete);
    heldBack_.erase(0, complete);
}

void VirtualTerminal::resize(int rows, int columns) {
    rows_ = rows;
    columns_ = columns;
    vterm_set_size(vt_, rows, columns);
}

// Only the emulator starts over: history_ and bells_ keep what they gathered before.
void VirtualTerminal::reset() { vterm_screen_reset(screen_, 1); }

Screen VirtualTerminal::screen() const {
    Screen s(rows_, columns_);
    for (int r = 0; r < rows_; ++r)
        for (int c = 0; c < columns_; ++c) {
            VTermScreenCell cell{};
            vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
            s.at(r + 1, c + 1) = cellOf(cell);
        }
    return s;
}

Screen VirtualTerminal::withHistory() const {
    const Screen now = screen();
    const int old = static_cast<int>(history_.size());
    // With 3 lines of history and 25 rows the result has 28 rows, and screen row 1 becomes row 4.
    Screen s(old + rows_, columns_);
    // A line that scrolled off at another width is cut at the present one, or leaves blanks to its
    // right.
    for (int r = 0; r < old; ++r)
        for (int c = 0; c < columns_ && c < static_cast<int>(history_[r].size()); ++c)
            s.at(r + 1, c + 1) = history_[static_cast<std::size_t>(r)][static_cast<std::size_t>(c)];
    for (int r = 1; r <= rows_; ++r)
        for (int c = 1; c <= columns_; ++c) s.at(old + r, c) = now.at(r, c);
    return s;
}

CursorPosition VirtualTerminal::cursor() const {
    VTermPos p{};
    // Counted from 0: add 1 to both parts before using them with Screen::at.
    vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
    return {p.row, p.col};
}

Pen VirtualTerminal::pen() const {
    VTermState* state = vterm_obtain_state(vt_);
    auto get = [&](VTermAttr attr) {
        VTermValue v{};
        vterm_state_get_penattr(state, attr, &v);
        return v;
    };
    Pen pen;
    pen.bold = get(VTERM_ATTR_BOLD).boolean;
    pen.underline = get(VTERM_ATTR_UNDERLINE).number != 0;
    pen.italic = get(VTERM_ATTR_ITALIC).boolean;
    pen.blink = get(VTERM_ATTR_BLINK).boolean;
    pen.reverse = get(VTERM_ATTR_REVERSE).boolean;
    pen.strike = get(VTERM_ATTR_STRIKE).boolean;
    pen.foreground = colourOf(get(VTERM_ATTR_FOREGROUND).color, true);
    pen.background = colourOf(get(VTERM_ATTR_BACKGROUND).color, false);
    return pen;
}

std::string VirtualTerminal::takeReplies() {
    std::string out;
    out.swap(replies_);
    return out;
}

std::string VirtualTerminal::keyBytes(const Key& key) {
    // Answers still waiting are set aside, because the key's bytes come out through the same
    // callback. They are put back afterwards, so the next takeReplies returns them without the key
    // mixed in.
    std::string pending = takeReplies();
    if (key.name == KeyName::character)
        vterm_keyboard_unichar(vt_, static_cast<unsigned char>(key.character), VTERM_MOD_NONE);
    else vterm_keyboard_key(vt_, vtermKey(key.name), VTERM_MOD_NONE);
    std::string bytes = takeReplies();
    replies_ = std::move(pending);
    return bytes;
}

// ---------------------------------------------------------------------------
// PseudoTerminal

PseudoTerminal::PseudoTerminal(int rows, int columns) : terminal_(rows, columns) {
    // The size is given to openpty so that a program sees it from its first query. Afterwards both
    // descriptors are marked close-on-exec, so a child keeps only the copies made for it, and the
    // master is made non-blocking, which the read and write loops here rely on to stop at EAGAIN.
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    ::fcntl(master_, F_SETFD, FD_CLOEXEC);
    ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
    ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
}

PseudoTerminal::~PseudoTerminal() {
    closeMaster();
    closeSlave();
}

void PseudoTerminal::closeMaster() {
    if (master_ >= 0) ::close(master_);
    // The -1 makes a second close harmless and tells the reading and writing methods that there is
    // nothing left to use.
    master_ = -1;
}

void PseudoTerminal::closeSlave() {
    if (slave_ >= 0) ::close(slave_);
    slave_ = -1;
}

void PseudoTerminal::sendReplies() {
    const std::string replies = terminal_.takeReplies();
    std::size_t done = 0;
    while (done < replies.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, replies.data() + done, replies.size() - done);
        if (n > 0) {
            // A write may take only part of the answers, so the rest is sent from `done`. A full
            // queue is waited on for 10 ms at a time, and an interrupted write is tried again.
            done += static_cast<std::size_t>(n);
        } else if (n < 0 && errno == EAGAIN) {
            pollfd p{master_, POLLOUT, 0};
            ::poll(&p, 1, 10);
        } else if (n < 0 && errno != EINTR) {
            return;
        }
    }
}

std::string PseudoTerminal::readAvailable() {
    std::string got;
    if (master_ < 0) return got;
    char buffer[65536];
    for (;;) {
        const ssize_t n = ::read(master_, buffer, sizeof buffer);
        if (n > 0) {
            got.append(buffer, static_cast<std::size_t>(n));
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // While `slave_` is open here it counts as a writer, so a program's exit alone does not
        // set `ended_`; closeSlave has to be called too.
        if (n == 0 || (n < 0 && errno != EAGAIN)) ended_ = true;  // EIO: no writer is left
        break;
    }
    transcript_ += got;
    // Feeding comes before sendReplies because it is what produces the answers. A program that
    // asks for the cursor position may wait for its answer before it writes more.
    terminal_.feed(got);
    sendReplies();
    return got;
}

std::string PseudoTerminal::readAtMost(std::size_t limit) {
    std::string got;
    if (master_ < 0 || limit == 0) return got;
    got.resize(limit);
    ssize_t n;
    // A single successful read, unlike readAvailable, so output beyond `limit` stays queued for
    // the next call.
    do n = ::read(master_, got.data(), limit);
    while (n < 0 && errno == EINTR);
    if (n == 0 || (n < 0 && errno != EAGAIN)) ended_ = true;
    got.resize(n > 0 ? static_cast<std::size_t>(n) : 0);
    transcript_ += got;
    terminal_.feed(got);
    sendReplies();
    return got;
}

std::string PseudoTerminal::pump(int timeoutMs) {
    if (master_ < 0 || ended_) return {};
    pollfd p{master_, POLLIN, 0};
    // A hang-up wakes poll as well, and the read that follows then records the end.
    if (::poll(&p, 1, timeoutMs) <= 0) return {};
    return readAvailable();
}

bool PseudoTerminal::pumpUntil(const std::function<bool()>& done, int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    for (;;) {
        readAvailable();
        // Tested after a read and before the deadline, so even a timeout of 0 gets one try, and
        // output that arrived together with the program's end still counts.
        if (done()) return true;
        const auto left =
            std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0 || ended_) return false;
        // Waits are cut to 100 ms so that a condition which does not depend on output, such as a
        // file appearing, is noticed soon. With 250 ms left and no output, the waits are about
        // 100, 100 and 50 ms.
        pump(static_cast<int>(std::min<long long>(left, 100)));
    }
}

void PseudoTerminal::type(std::string_view bytes, const std::function<bool()>& giveUp,
                          int timeoutMs) {
    const Clock::time_point deadline = Clock::now() + std::chrono::milliseconds(timeoutMs);
    std::size_t done = 0;
    while (done < bytes.size() && master_ >= 0) {
        const ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
        if (n > 0) {
            done += static_cast<std::size_t>(n);
            continue;
        }
        if (n < 0 && errno != EAGAIN && errno != EINTR) break;
        // Reached only when a write made no progress, so neither the deadline nor `giveUp` stops
        // bytes that are still being accepted.
        if (Clock::now() > deadline || (giveUp && giveUp())) break;
        pollfd p{master_, POLLIN | POLLOUT, 0};
        // A program blocked on its own output reads no input; draining that output lets it go on
        // and make room for the rest of the bytes.
        if (::poll(&p, 1, 10) > 0 && (p.revents & POLLIN)) readAvailable();
    }
}

Clock::time_point PseudoTerminal::press(const Key& key) {
    // Answers already waiting go out first, so the program receives them ahead of the key. The
    // time is taken after the key is encoded, which leaves that work out of a measured delay.
    sendReplies();
    const std::string bytes = terminal_.keyBytes(key);
    const Clock::time_point sent = Clock::now();
    type(bytes);
    return sent;
}

// Changing the pty's size makes the kernel send SIGWINCH to the foreground process group, which is
// how a running program learns of it.
void PseudoTerminal::resize(int rows, int columns) {
    terminal_.resize(rows, columns);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    ::ioctl(master_, TIOCSWINSZ, &size);
}

termios PseudoTerminal::modes() const {
    // Read from the slave side, so `slave_` must still be open; after closeSlave the call fails
    // and the zeroed structure comes back.
    termios t{};
    ::tcgetattr(slave_, &t);
    return t;
}

// ---------------------------------------------------------------------------
// ProductDirectory

std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives an empty string, the same as an empty file.
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

ProductDirectory::ProductDirectory(const fs::path& program, const fs::path& standIns) {
    std::string pattern = (fs::temp_directory_path() / "melquard-product-XXXXXX").string();
    // mkdtemp replaces the X's in `pattern` itself, so the string holds the real name only after
    // the call.
    if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
    path_ = pattern;
    std::error_code error;
    if (fs::is_directory(standIns, error))
        fs::copy(standIns, path_, fs::copy_options::recursive, error);
    fs::copy_file(program, path_ / "melquard.exe", fs::copy_options::overwrite_existing);
    fs::permissions(path_ / "melquard.exe", fs::perms(0755));
}

ProductDirectory::~ProductDirectory() {
    if (kept_) return;
    std::error_code ignored;
    // Undo what a test did to make files unreadable or read-only.
    fs::permissions(path_, fs::perms::owner_all, fs::perm_options::add, ignored);
    // The iterator enters a subdirectory only on its next step, by which time the loop body has
    // given the owner access to it.
    for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
        fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
    fs::remove_all(path_, ignored);
}

bool ProductDirectory::exists(const std::string& name) const { return fs::exists(path_ / name); }
std::string ProductDirectory::read(const std::string& name) const { return readFile(path_ / name); }
void ProductDirectory::write(const std::string& name, std::string_view bytes) const {
    writeFile(path_ / name, bytes);
}
// A name that does not exist is no error, and a directory goes with all it holds.
void ProductDirectory::remove(const std::string& name) const { fs::remove_all(path_ / name); }

std::vector<std::string> ProductDirectory::listing() const {
    std::vector<std::string> names;
    for (auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
    // Directory order is unspecified; sorting lets a test compare against a fixed list.
    std::sort(names.begin(), names.end());
    return names;
}

}  // namespace harness
