#include "ncurses_reference.h"

#ifndef NCURSES_WIDECHAR
#define NCURSES_WIDECHAR 1
#endif
#include <fcntl.h>
#include <ncursesw/curses.h>
#include <poll.h>
#include <pty.h>
#include <termios.h>
#include <unistd.h>

#include <cerrno>
#include <clocale>
#include <condition_variable>
#include <cstring>
#include <map>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <utility>

#include "screen.h"

namespace bench {

namespace {

// Written straight to the terminal after each update, behind ncurses's
// bytes, to mark where they end; an APC string that terminals ignore.
constexpr std::string_view frameMark = "\x1b_bench-frame\x1b\\";

}  // namespace

struct NcursesReference::State {
    int rows;
    int columns;
    int master = -1;
    int slave = -1;
    FILE* out = nullptr;
    FILE* in = nullptr;
    SCREEN* screen = nullptr;
    VirtualTerminal terminal;
    std::map<std::pair<int, int>, int> pairs;

    // The reader drains the pty while ncurses writes, so that a large
    // update never blocks on a full buffer.
    std::thread reader;
    std::mutex mutex;
    std::condition_variable arrived;
    std::string received;
    bool closed = false;

    State(int r, int c) : rows(r), columns(c), terminal(r, c) {}

    void readLoop() {
        char buffer[65536];
        for (;;) {
            ssize_t n = read(master, buffer, sizeof buffer);
            if (n > 0) {
                std::lock_guard lock(mutex);
                received.append(buffer, static_cast<std::size_t>(n));
                arrived.notify_all();
                continue;
            }
            if (n < 0 && errno == EINTR) continue;
            std::lock_guard lock(mutex);
            closed = true;
            arrived.notify_all();
            return;
        }
    }

    int pairFor(const Pen& pen, std::string& problem) {
        auto colourNumber = [&](const Colour& c) {
            if (c.kind == Colour::Kind::standard) return -1;
            if (c.kind == Colour::Kind::indexed) return static_cast<int>(c.value);
            if (problem.empty())
                problem = "an RGB colour, which the reference renders as the default";
            return -1;
        };
        const int fg = colourNumber(pen.foreground);
        const int bg = colourNumber(pen.background);
        if (fg == -1 && bg == -1) return 0;
        auto [it, fresh] = pairs.try_emplace({fg, bg}, 0);
        if (fresh) {
            it->second = alloc_pair(fg, bg);
            if (it->second < 0) {
                if (problem.empty()) problem = "more colour pairs than curses has";
                it->second = 0;
            }
        }
        return it->second;
    }
};

NcursesReference::NcursesReference(int rows, int columns, const std::string& terminalName)
    : state_(std::make_unique<State>(rows, columns)), terminalName_(terminalName) {
    State& s = *state_;
    // Wide characters need a UTF-8 locale; the reference draws the same
    // UTF-8 glyphs the program does.
    if (!std::setlocale(LC_CTYPE, "C.UTF-8")) std::setlocale(LC_CTYPE, "");
    termios rawMode{};
    cfmakeraw(&rawMode);
    cfsetispeed(&rawMode, B38400);
    cfsetospeed(&rawMode, B38400);
    winsize size{};
    size.ws_row = static_cast<unsigned short>(rows);
    size.ws_col = static_cast<unsigned short>(columns);
    if (openpty(&s.master, &s.slave, nullptr, &rawMode, &size) != 0)
        throw std::runtime_error(std::string("openpty: ") + std::strerror(errno));
    s.reader = std::thread([&s] { s.readLoop(); });
    s.out = fdopen(dup(s.slave), "w");
    s.in = fdopen(dup(s.slave), "r");
    // The size comes from the pty (the terminfo entry says 24 rows), and
    // wins over LINES and COLUMNS should they be set.
    use_env(TRUE);
    use_tioctl(TRUE);
    s.screen = newterm(terminalName.c_str(), s.out, s.in);
    if (!s.screen) throw std::runtime_error("newterm failed for " + terminalName);
    set_term(s.screen);
    raw();
    noecho();
    nonl();
    curs_set(0);
    leaveok(stdscr, TRUE);
    scrollok(stdscr, FALSE);
    idlok(stdscr, FALSE);
    if (has_colors()) {
        start_color();
        use_default_colors();
    }
    // The first update of a blank screen writes the set-up and nothing else.
    render(Screen(rows, columns));
    setupWire_ = lastFrame_;
}

NcursesReference::~NcursesReference() {
    State& s = *state_;
    if (s.screen) {
        endwin();
        delscreen(s.screen);
    }
    if (s.out) fclose(s.out);
    if (s.in) fclose(s.in);
    if (s.slave >= 0) close(s.slave);
    // The reader sees the end of the pty once every slave is closed.
    if (s.reader.joinable()) s.reader.join();
    if (s.master >= 0) close(s.master);
}

long NcursesReference::render(const Screen& screen) {
    State& s = *state_;
    std::vector<cchar_t> row(static_cast<std::size_t>(s.columns));
    for (int r = 1; r <= s.rows; ++r) {
        for (int c = 1; c <= s.columns; ++c) {
            const ScreenCell& cell = screen.at(r, c);
            attr_t attrs = A_NORMAL;
            if (cell.pen.bold) attrs |= A_BOLD;
            if (cell.pen.underline) attrs |= A_UNDERLINE;
            if (cell.pen.italic) attrs |= A_ITALIC;
            if (cell.pen.blink) attrs |= A_BLINK;
            if (cell.pen.reverse) attrs |= A_REVERSE;
            if (cell.pen.strike && problem_.empty())
                problem_ = "struck-through text, which curses has no attribute for";
            int pair = s.pairFor(cell.pen, problem_);
            wchar_t text[2] = {static_cast<wchar_t>(cell.glyph), L'\0'};
            setcchar(&row[static_cast<std::size_t>(c - 1)], text, attrs, 0, &pair);
        }
        // Puts the whole row without moving the cursor, so that the last
        // cell of the screen is set like any other.
        mvwadd_wchnstr(stdscr, r - 1, 0, row.data(), s.columns);
    }
    wnoutrefresh(stdscr);
    doupdate();
    fflush(s.out);

    if (write(s.slave, frameMark.data(), frameMark.size()) !=
        static_cast<ssize_t>(frameMark.size()))
        throw std::runtime_error("cannot mark the end of a reference frame");
    std::unique_lock lock(s.mutex);
    std::size_t end = std::string::npos;
    s.arrived.wait(lock, [&] {
        end = s.received.find(frameMark);
        return end != std::string::npos || s.closed;
    });
    if (end == std::string::npos) throw std::runtime_error("the reference terminal closed");
    lastFrame_.assign(s.received, 0, end);
    s.terminal.feed(std::string_view(s.received).substr(0, end));
    s.received.erase(0, end + frameMark.size());
    return static_cast<long>(end);
}

Screen NcursesReference::shown() const { return state_->terminal.screen(); }

}  // namespace bench
