// The real program in a real pseudo-terminal, read back through a terminal
// emulator (libvterm) as cells with their attributes.
//
// A session runs the program the way an interactive shell would: a small
// "shell" process leads the session on the pseudo-terminal and starts the
// program in a process group of its own in the foreground, so that job
// control (Ctrl-Z, SIGCONT) behaves as it does for a user. The shell reports
// what becomes of the program (started, stopped, continued, ended) through a
// pipe. The test keeps the terminal's slave side open, so it can read the
// terminal's modes and write to the terminal as a shell would after the end.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>
#include <utmp.h>
#include <vterm.h>

#include "support/utf8_text.h"
#include <grp.h>

#include <cerrno>
#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#ifndef MELQUARD_PROGRAM
#error "MELQUARD_PROGRAM must name the built program"
#endif
#ifndef MELQUARD_DEMO_DIR
#error "MELQUARD_DEMO_DIR must name the folder of the product's stand-in files"
#endif

namespace e2e {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

// Generous: the suite may run on two busy cores, possibly under sanitizers.
inline constexpr double defaultDeadline = 20.0;

// ---------------------------------------------------------------------------
// Text helpers

using testing_support::utf8;

// The glyphs of code page 437 above 127, as Unicode.
inline char32_t cp437(std::uint8_t code) {
    static const char32_t high[128] = {
        0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, 0x00EA, 0x00EB, 0x00E8,
        0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, 0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2,
        0x00FB, 0x00F9, 0x00FF, 0x00D6, 0x00DC, 0x00A2, 0x00A3, 0x00A5, 0x20A7, 0x0192, 0x00E1,
        0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, 0x00BF, 0x2310, 0x00AC, 0x00BD,
        0x00BC, 0x00A1, 0x00AB, 0x00BB, 0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x2561, 0x2562,
        0x2556, 0x2555, 0x2563, 0x2551, 0x2557, 0x255D, 0x255C, 0x255B, 0x2510, 0x2514, 0x2534,
        0x252C, 0x251C, 0x2500, 0x253C, 0x255E, 0x255F, 0x255A, 0x2554, 0x2569, 0x2566, 0x2560,
        0x2550, 0x256C, 0x2567, 0x2568, 0x2564, 0x2565, 0x2559, 0x2558, 0x2552, 0x2553, 0x256B,
        0x256A, 0x2518, 0x250C, 0x2588, 0x2584, 0x258C, 0x2590, 0x2580, 0x03B1, 0x00DF, 0x0393,
        0x03C0, 0x03A3, 0x03C3, 0x00B5, 0x03C4, 0x03A6, 0x0398, 0x03A9, 0x03B4, 0x221E, 0x03C6,
        0x03B5, 0x2229, 0x2261, 0x00B1, 0x2265, 0x2264, 0x2320, 0x2321, 0x00F7, 0x2248, 0x00B0,
        0x2219, 0x00B7, 0x221A, 0x207F, 0x00B2, 0x25A0, 0x00A0,
    };
    return code < 128 ? code : high[code - 128];
}

inline std::string readFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

inline void writeFile(const fs::path& path, std::string_view bytes) {
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
}

// Bytes as C escapes, for failure messages.
inline std::string escaped(std::string_view bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c >= 32 && c < 127 && c != '\\') {
            out += static_cast<char>(c);
        } else {
            char buffer[8];
            std::snprintf(buffer, sizeof buffer, "\\x%02X", c);
            out += buffer;
        }
    }
    return out;
}

// Local time of day in seconds, as the program's clock reads it.
inline double localSecondsNow() {
    timespec now{};
    ::clock_gettime(CLOCK_REALTIME, &now);
    tm local{};
    ::localtime_r(&now.tv_sec, &local);
    return local.tm_hour * 3600.0 + local.tm_min * 60.0 + local.tm_sec + now.tv_nsec / 1e9;
}

// ---------------------------------------------------------------------------
// The terminal's screen

// How a cell looks, as far as a terminal can show it.
struct Look {
    bool bold = false;
    bool underline = false;
    bool blink = false;
    bool reverse = false;
    bool operator==(const Look&) const = default;
};

inline const Look plainLook{};
inline const Look brightLook{.bold = true};
inline const Look chosenLook{.reverse = true};
inline const Look cursorLook{.bold = true, .blink = true, .reverse = true};

// How the model's attribute byte is shown on a monochrome display.
inline Look lookOf(std::uint8_t attribute) {
    int fg = attribute & 7;
    int bg = (attribute >> 4) & 7;
    Look look;
    look.bold = (attribute & 0x08) != 0;
    look.blink = (attribute & 0x80) != 0;
    if (fg == 0 && bg == 7) look.reverse = true;
    if (fg == 1 && bg == 0) look.underline = true;
    return look;
}

inline std::string describe(const Look& l) {
    std::string s;
    if (l.bold) s += "bold ";
    if (l.underline) s += "underline ";
    if (l.blink) s += "blink ";
    if (l.reverse) s += "reverse ";
    return s.empty() ? "plain" : s.substr(0, s.size() - 1);
}

struct ScreenCell {
    char32_t ch = U' ';
    Look look;
};

// A copy of the terminal's cells. Rows and columns count from 1.
class Screen {
public:
    Screen() = default;
    Screen(int rows, int columns)
        : rows_(rows), columns_(columns), cells_(static_cast<size_t>(rows * columns)) {}

    int rows() const { return rows_; }
    int columns() const { return columns_; }
    const ScreenCell& at(int row, int column) const {
        return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
    }
    ScreenCell& at(int row, int column) {
        return cells_[static_cast<size_t>((row - 1) * columns_ + (column - 1))];
    }

    // The characters of a row from `first` to `last`, as UTF-8.
    std::string text(int row, int first = 1, int last = 0) const {
        if (last == 0 || last > columns_) last = columns_;
        std::string out;
        for (int c = first; c <= last; ++c) out += utf8(at(row, c).ch);
        return out;
    }
    bool rowContains(int row, std::string_view needle) const {
        return row >= 1 && row <= rows_ && text(row).find(needle) != std::string::npos;
    }
    bool contains(std::string_view needle) const {
        for (int r = 1; r <= rows_; ++r)
            if (rowContains(r, needle)) return true;
        return false;
    }
    // A blank that shows nothing: no reverse video, no underline.
    bool isBlank(int row, int column) const {
        const ScreenCell& c = at(row, column);
        return c.ch == U' ' && !c.look.reverse && !c.look.underline;
    }
    bool rowBlank(int row, int first = 1, int last = 0) const {
        if (last == 0 || last > columns_) last = columns_;
        for (int c = first; c <= last; ++c)
            if (!isBlank(row, c)) return false;
        return true;
    }
    // Rows first..first+count-1 as a screen of their own.
    Screen window(int first, int count) const {
        Screen w(count, columns_);
        for (int r = 1; r <= count; ++r)
            for (int c = 1; c <= columns_; ++c)
                if (first + r - 1 >= 1 && first + r - 1 <= rows_) w.at(r, c) = at(first + r - 1, c);
        return w;
    }
    // The last row that contains `needle`, 0 when none does.
    int lastRowWith(std::string_view needle) const {
        for (int r = rows_; r >= 1; --r)
            if (rowContains(r, needle)) return r;
        return 0;
    }
    // The whole screen as text, for failure messages.
    std::string dump() const {
        std::string out;
        for (int r = 1; r <= rows_; ++r) {
            char label[16];
            std::snprintf(label, sizeof label, "%2d|", r);
            out += label + text(r) + "|\n";
        }
        return out;
    }

private:
    int rows_ = 0;
    int columns_ = 0;
    std::vector<ScreenCell> cells_;
};

// Compares one run of cells with a text and a look. Blanks are compared
// only by what they show (reverse video, underline, blinking reverse video).
inline ::testing::AssertionResult showsAt(const Screen& s, int row, int column,
                                          std::u32string_view text, const Look& look) {
    for (size_t i = 0; i < text.size(); ++i) {
        int col = column + static_cast<int>(i);
        if (row < 1 || row > s.rows() || col < 1 || col > s.columns())
            return ::testing::AssertionFailure() << "position " << row << "," << col << " off screen";
        const ScreenCell& cell = s.at(row, col);
        if (cell.ch != text[i])
            return ::testing::AssertionFailure()
                   << "row " << row << " col " << col << ": '" << utf8(cell.ch) << "' instead of '"
                   << utf8(text[i]) << "'\n"
                   << s.dump();
        bool same = text[i] == U' '
                        ? (cell.look.reverse == look.reverse &&
                           cell.look.underline == look.underline &&
                           (!look.reverse || cell.look.blink == look.blink))
                        : cell.look == look;
        if (!same)
            return ::testing::AssertionFailure()
                   << "row " << row << " col " << col << " ('" << utf8(cell.ch) << "'): "
                   << describe(cell.look) << " instead of " << describe(look);
    }
    return ::testing::AssertionSuccess();
}

// ---------------------------------------------------------------------------
// A fresh product directory: the program beside the product's other files.

class ProductDirectory {
public:
    ProductDirectory() {
        std::string pattern = (fs::temp_directory_path() / "melquard-e2e-XXXXXX").string();
        if (!::mkdtemp(pattern.data())) throw std::runtime_error("mkdtemp failed");
        path_ = pattern;
        std::error_code error;
        if (fs::is_directory(MELQUARD_DEMO_DIR, error))
            fs::copy(MELQUARD_DEMO_DIR, path_, fs::copy_options::recursive, error);
        fs::copy_file(MELQUARD_PROGRAM, path_ / "melquard.exe",
                      fs::copy_options::overwrite_existing);
        fs::permissions(path_ / "melquard.exe", fs::perms(0755));
    }
    ~ProductDirectory() {
        std::error_code ignored;
        // Undo what a test did to make files unreadable or read-only.
        for (auto& entry : fs::recursive_directory_iterator(path_, ignored))
            fs::permissions(entry.path(), fs::perms::owner_all, fs::perm_options::add, ignored);
        fs::remove_all(path_, ignored);
    }
    ProductDirectory(const ProductDirectory&) = delete;
    ProductDirectory& operator=(const ProductDirectory&) = delete;

    // The stand-in files of the product that the program checks for.
    static bool demoFilesPresent() {
        for (const char* name : {"zorimbel.com", "kaventir.bat", "tovas.com"})
            if (!fs::exists(fs::path(MELQUARD_DEMO_DIR) / name)) return false;
        return true;
    }

    const fs::path& path() const { return path_; }
    fs::path operator/(const std::string& name) const { return path_ / name; }
    bool exists(const std::string& name) const { return fs::exists(path_ / name); }
    std::string read(const std::string& name) const { return readFile(path_ / name); }
    void write(const std::string& name, std::string_view bytes) const {
        writeFile(path_ / name, bytes);
    }
    void remove(const std::string& name) const { fs::remove_all(path_ / name); }
    // Everything in the directory, names only, sorted.
    std::vector<std::string> listing() const {
        std::vector<std::string> names;
        for (auto& entry : fs::directory_iterator(path_)) names.push_back(entry.path().filename());
        std::sort(names.begin(), names.end());
        return names;
    }

private:
    fs::path path_;
};

// ---------------------------------------------------------------------------
// How the program ended.

struct Outcome {
    bool exited = false;
    int code = -1;    // when exited
    int signal = 0;   // when killed by a signal
};

inline std::string describe(const std::optional<Outcome>& o) {
    if (!o) return "still running";
    if (o->exited) return "exit status " + std::to_string(o->code);
    return std::string("killed by signal ") + std::to_string(o->signal) + " (" +
           ::strsignal(o->signal) + ")";
}

struct LaunchOptions {
    int rows = 25;
    int columns = 80;
    std::vector<std::string> arguments;
    // Standard input from /dev/null, or standard output to a file: the
    // program is to use the controlling terminal instead.
    bool inputRedirected = false;
    bool outputRedirected = false;
    // Run as an unprivileged user, so that file permissions bind even when
    // the tests run as root.
    bool unprivileged = false;
    // The name of the program file inside the product directory.
    std::string programName = "melquard.exe";
    // Started as under nohup: a hang-up sends no signal that could end it,
    // so it must notice the end of its input by itself.
    bool hangUpIgnored = false;
    // Further environment variables; sanitizer options are added to those
    // the test itself runs with.
    std::vector<std::string> environment;
};

// The user the tests switch to when they need file permissions to bind.
inline constexpr uid_t nobodyId = 65534;

// ---------------------------------------------------------------------------
// The session.

class Session {
public:
    // What the shell reports through its pipe.
    enum Report : int { started = 1, exited = 2, killed = 3, stopped = 4, continued = 5 };

    Session(const ProductDirectory& product, LaunchOptions options = {})
        : rows_(options.rows), columns_(options.columns) {
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows_);
        size.ws_col = static_cast<unsigned short>(columns_);
        if (::openpty(&master_, &slave_, nullptr, nullptr, &size) != 0)
            throw std::runtime_error("openpty failed");
        ::fcntl(master_, F_SETFD, FD_CLOEXEC);
        ::fcntl(slave_, F_SETFD, FD_CLOEXEC);
        ::tcgetattr(slave_, &initialModes_);

        vt_ = vterm_new(rows_, columns_);
        vterm_set_utf8(vt_, 1);
        vterm_output_set_callback(vt_, &Session::onTerminalOutput, this);
        screen_ = vterm_obtain_screen(vt_);
        static const VTermScreenCallbacks callbacks = {
            nullptr, nullptr, nullptr, &Session::onProperty, &Session::onBell, nullptr,
            &Session::onScrolledOff, nullptr,
        };
        vterm_screen_set_callbacks(screen_, &callbacks, this);
        vterm_screen_reset(screen_, 1);

        // Everything the children need is prepared before the fork.
        std::string dir = product.path().string();
        std::string program = (product.path() / options.programName).string();
        std::vector<std::string> argv{"./" + options.programName};
        for (auto& a : options.arguments) argv.push_back(a);
        std::vector<std::string> envp = childEnvironment(options.environment);
        std::vector<char*> argvPointers, envPointers;
        for (auto& a : argv) argvPointers.push_back(a.data());
        argvPointers.push_back(nullptr);
        for (auto& e : envp) envPointers.push_back(e.data());
        envPointers.push_back(nullptr);
        std::string outputFile = (product.path() / "standard-output.txt").string();

        int pipeFds[2];
        if (::pipe2(pipeFds, O_CLOEXEC) != 0) throw std::runtime_error("pipe failed");
        shell_ = ::fork();
        if (shell_ < 0) throw std::runtime_error("fork failed");
        if (shell_ == 0) {
            ::close(pipeFds[0]);
            ::close(master_);
            runShell(slave_, pipeFds[1], dir.c_str(), program.c_str(), argvPointers.data(),
                     envPointers.data(), options, outputFile.c_str());
        }
        ::close(pipeFds[1]);
        reports_ = pipeFds[0];
        ::fcntl(master_, F_SETFL, ::fcntl(master_, F_GETFL) | O_NONBLOCK);
        ::fcntl(reports_, F_SETFL, ::fcntl(reports_, F_GETFL) | O_NONBLOCK);
        waitFor([this] { return pid_ > 0 || shellGone_; }, 10);
        if (pid_ <= 0) throw std::runtime_error("the program could not be started");
    }

    ~Session() {
        if (pid_ > 0 && !outcome_) {
            ::kill(pid_, SIGKILL);
            waitFor([this] { return outcome_.has_value() || shellGone_; }, 10);
        }
        if (shell_ > 0) {
            int status;
            auto deadline = Clock::now() + std::chrono::seconds(10);
            while (::waitpid(shell_, &status, WNOHANG) == 0) {
                if (Clock::now() > deadline) {
                    ::kill(shell_, SIGKILL);
                    ::waitpid(shell_, &status, 0);
                    break;
                }
                ::poll(nullptr, 0, 10);
            }
        }
        if (master_ >= 0) ::close(master_);
        if (slave_ >= 0) ::close(slave_);
        if (reports_ >= 0) ::close(reports_);
        vterm_free(vt_);
    }
    Session(const Session&) = delete;
    Session& operator=(const Session&) = delete;

    pid_t pid() const { return pid_; }

    // Types bytes as the terminal sends them, reading output meanwhile so
    // that neither side blocks the other.
    void type(std::string_view bytes) {
        size_t done = 0;
        auto deadline = Clock::now() + std::chrono::duration<double>(defaultDeadline);
        while (done < bytes.size() && master_ >= 0) {
            ssize_t n = ::write(master_, bytes.data() + done, bytes.size() - done);
            if (n > 0) {
                done += static_cast<size_t>(n);
                continue;
            }
            if (n < 0 && errno != EAGAIN && errno != EINTR) break;
            if (Clock::now() > deadline || outcome_) break;
            pump(10, true);
        }
    }

    // Reads output until `condition` holds or the deadline passes.
    bool waitFor(const std::function<bool()>& condition, double seconds = defaultDeadline) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        while (!condition()) {
            auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
            if (left.count() <= 0) return false;
            pump(static_cast<int>(std::min<long long>(left.count(), 100)));
        }
        return true;
    }
    bool waitForScreen(const std::function<bool(const Screen&)>& condition,
                       double seconds = defaultDeadline) {
        return waitFor([&] { return condition(screen()); }, seconds);
    }

    // Waits for `condition`, pressing Enter once when the notice shows,
    // which it does in about one start in five.
    bool passNotice(const std::function<bool(const Screen&)>& condition,
                    double seconds = defaultDeadline) {
        auto deadline = Clock::now() + std::chrono::duration<double>(seconds);
        for (;;) {
            double left = std::chrono::duration<double>(deadline - Clock::now()).count();
            bool reached = waitFor(
                [&] {
                    Screen s = screen();
                    return condition(s) || outcome_.has_value() ||
                           (!noticePassed_ && showsNotice(s));
                },
                std::max(left, 0.0));
            Screen s = screen();
            if (condition(s)) return true;
            if (!reached || outcome_) return false;
            noticePassed_ = true;
            type("\r");
        }
    }
    static bool showsNotice(const Screen& s) { return s.rows() >= 3 && s.rowContains(3, "N O T I C E"); }

    // The settings screen, ready for keys: the accept prompt and the cursor
    // painted on an option.
    static bool showsSettings(const Screen& s) {
        return s.rows() >= 24 && s.rowContains(24, "<< Tap Space Bar To Accept >>") &&
               s.rowContains(22, "Self-");
    }
    bool reachSettings(double seconds = defaultDeadline) { return passNotice(showsSettings, seconds); }

    // Waits until everything written to the terminal so far has been read:
    // the shell's side writes a marker behind it and the test reads up to it.
    void drain() {
        std::string marker = "\x1b]777;e2e-" + std::to_string(++markers_) + "\x07";
        if (::write(slave_, marker.data(), marker.size()) < 0) return;
        waitFor([&] { return raw_.find(marker) != std::string::npos; }, 10);
    }

    bool waitForExit(double seconds = defaultDeadline) {
        bool ended = waitFor([this] { return outcome_.has_value() || shellGone_; }, seconds);
        if (ended) drain();
        return ended && outcome_.has_value();
    }
    const std::optional<Outcome>& outcome() const { return outcome_; }
    bool isStopped() const { return stopped_; }

    void signal(int sig) const { ::kill(pid_, sig); }

    // The terminal closes: the program's end of input.
    void hangUp() {
        ::close(master_);
        master_ = -1;
    }

    // Terminals differ in what they keep of their content when resized
    // (some reflow it, some clear it): the emulator here keeps nothing, so
    // only a program that redraws its whole screen shows it whole again.
    void resize(int rows, int columns) {
        rows_ = rows;
        columns_ = columns;
        vterm_set_size(vt_, rows, columns);
        const char blank[] = "\x1b[H\x1b[2J";
        vterm_input_write(vt_, blank, sizeof blank - 1);
        winsize size{};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ::ioctl(master_, TIOCSWINSZ, &size);
    }

    Screen screen() const {
        Screen s(rows_, columns_);
        for (int r = 0; r < rows_; ++r) {
            for (int c = 0; c < columns_; ++c) {
                VTermScreenCell cell{};
                vterm_screen_get_cell(screen_, VTermPos{r, c}, &cell);
                s.at(r + 1, c + 1) = toCell(cell);
            }
        }
        return s;
    }

    // The lines scrolled off the top (oldest first), then the screen: what a
    // user could scroll back to. Each row as wide as the screen.
    Screen withHistory() const {
        Screen now = screen();
        Screen s(static_cast<int>(history_.size()) + rows_, columns_);
        for (size_t r = 0; r < history_.size(); ++r)
            for (int c = 0; c < columns_ && c < static_cast<int>(history_[r].size()); ++c)
                s.at(static_cast<int>(r) + 1, c + 1) = history_[r][static_cast<size_t>(c)];
        for (int r = 1; r <= rows_; ++r)
            for (int c = 1; c <= columns_; ++c)
                s.at(static_cast<int>(history_.size()) + r, c) = now.at(r, c);
        return s;
    }

    // The terminal's modes as the program left them (or set them).
    termios modes() const {
        termios t{};
        ::tcgetattr(slave_, &t);
        return t;
    }
    const termios& initialModes() const { return initialModes_; }
    bool inRawMode() const {
        termios t = modes();
        return (t.c_lflag & (ICANON | ECHO)) == 0;
    }
    bool cursorVisible() const { return cursorVisible_; }
    int bells() const { return bells_; }
    // Everything the terminal received, as bytes.
    const std::string& raw() const { return raw_; }
    VTermPos cursor() const {
        VTermPos p{};
        vterm_state_get_cursorpos(vterm_obtain_state(vt_), &p);
        return p;
    }
    // The pen the terminal would draw the next character with.
    Look pen() const {
        VTermState* state = vterm_obtain_state(vt_);
        VTermValue v{};
        Look look;
        vterm_state_get_penattr(state, VTERM_ATTR_BOLD, &v);
        look.bold = v.boolean;
        vterm_state_get_penattr(state, VTERM_ATTR_UNDERLINE, &v);
        look.underline = v.number != 0;
        vterm_state_get_penattr(state, VTERM_ATTR_BLINK, &v);
        look.blink = v.boolean;
        vterm_state_get_penattr(state, VTERM_ATTR_REVERSE, &v);
        look.reverse = v.boolean;
        return look;
    }

    // Writes to the terminal as a shell would once the program has ended.
    void shellWrites(std::string_view bytes) {
        if (::write(slave_, bytes.data(), bytes.size()) < 0) return;
        drain();
    }

    // Reads what is there (waiting up to timeoutMs for something).
    void pump(int timeoutMs, bool wantWrite = false) {
        pollfd fds[2] = {{master_, static_cast<short>(POLLIN | (wantWrite ? POLLOUT : 0)), 0},
                         {reports_, POLLIN, 0}};
        int n = ::poll(fds, 2, timeoutMs);
        if (n <= 0) return;
        if (master_ >= 0 && (fds[0].revents & POLLIN)) {
            char buffer[65536];
            for (;;) {
                ssize_t got = ::read(master_, buffer, sizeof buffer);
                if (got <= 0) break;
                raw_.append(buffer, static_cast<size_t>(got));
                feedTerminal(std::string_view(buffer, static_cast<size_t>(got)));
            }
        }
        if (fds[1].revents & (POLLIN | POLLHUP)) readReports();
    }

private:
    // The terminal emulator is handed whole UTF-8 characters only: a read
    // may end inside one, and this libvterm does not carry the rest over.
    void feedTerminal(std::string_view bytes) {
        std::string data = heldBack_ + std::string(bytes);
        const std::size_t complete = testing_support::completeUtf8Prefix(data);
        heldBack_ = data.substr(complete);
        if (complete) vterm_input_write(vt_, data.data(), complete);
    }

    static std::vector<std::string> childEnvironment(const std::vector<std::string>& extra) {
        std::vector<std::string> env{"TERM=xterm", "LANG=C.UTF-8", "LC_ALL=C.UTF-8", "HOME=/tmp"};
        for (const char* name : {"PATH", "TZ", "ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"})
            if (const char* value = std::getenv(name)) env.push_back(std::string(name) + "=" + value);
        if (!std::getenv("PATH")) env.push_back("PATH=/usr/bin:/bin");
        for (const std::string& e : extra) {
            const std::string name = e.substr(0, e.find('=') + 1);
            auto same = std::find_if(env.begin(), env.end(),
                                     [&](const std::string& x) { return x.rfind(name, 0) == 0; });
            if (same == env.end()) {
                env.push_back(e);
            } else if (name.find("SAN_OPTIONS=") != std::string::npos) {
                *same += ":" + e.substr(name.size());
            } else {
                *same = e;
            }
        }
        return env;
    }

    // The session leader on the terminal. Runs in the forked child.
    [[noreturn]] static void runShell(int slave, int reportFd, const char* dir, const char* program,
                                      char* const* argv, char* const* envp,
                                      const LaunchOptions& options, const char* outputFile) {
        if (::login_tty(slave) != 0) ::_exit(120);
        for (int s : {SIGHUP, SIGINT, SIGQUIT, SIGTERM, SIGTSTP, SIGTTIN, SIGTTOU})
            ::signal(s, SIG_IGN);
        sigset_t none;
        sigemptyset(&none);
        ::sigprocmask(SIG_SETMASK, &none, nullptr);

        pid_t child = ::fork();
        if (child < 0) ::_exit(121);
        if (child == 0) {
            ::setpgid(0, 0);
            ::tcsetpgrp(0, ::getpid());
            for (int s = 1; s < NSIG; ++s) ::signal(s, SIG_DFL);
            if (options.hangUpIgnored) ::signal(SIGHUP, SIG_IGN);
            // A test may end the program with a fault signal: no core files.
            rlimit noCore{0, 0};
            ::setrlimit(RLIMIT_CORE, &noCore);
            if (::chdir(dir) != 0) ::_exit(122);
            if (options.inputRedirected) {
                int fd = ::open("/dev/null", O_RDONLY);
                ::dup2(fd, 0);
                ::close(fd);
            }
            if (options.outputRedirected) {
                int fd = ::open(outputFile, O_WRONLY | O_CREAT | O_TRUNC, 0644);
                ::dup2(fd, 1);
                ::close(fd);
            }
            if (options.unprivileged && ::geteuid() == 0) {
                ::setgroups(0, nullptr);
                if (::setgid(nobodyId) != 0 || ::setuid(nobodyId) != 0) ::_exit(123);
            }
            ::execve(program, argv, envp);
            ::_exit(127);
        }
        ::setpgid(child, child);
        auto report = [&](int kind, int value) {
            int message[2] = {kind, value};
            if (::write(reportFd, message, sizeof message) < 0) ::_exit(124);
        };
        report(started, child);
        for (;;) {
            int status = 0;
            pid_t got = ::waitpid(child, &status, WUNTRACED | WCONTINUED);
            if (got < 0) {
                if (errno == EINTR) continue;
                ::_exit(125);
            }
            if (WIFSTOPPED(status)) {
                report(stopped, WSTOPSIG(status));
            } else if (WIFCONTINUED(status)) {
                report(continued, 0);
            } else if (WIFEXITED(status)) {
                report(exited, WEXITSTATUS(status));
                ::_exit(0);
            } else if (WIFSIGNALED(status)) {
                report(killed, WTERMSIG(status));
                ::_exit(0);
            }
        }
    }

    void readReports() {
        for (;;) {
            int message[2];
            ssize_t got = ::read(reports_, message, sizeof message);
            if (got == 0) {
                shellGone_ = true;
                return;
            }
            if (got != sizeof message) return;
            switch (message[0]) {
            case started: pid_ = message[1]; break;
            case exited: outcome_ = Outcome{true, message[1], 0}; break;
            case killed: outcome_ = Outcome{false, -1, message[1]}; break;
            case stopped: stopped_ = true; break;
            case continued: stopped_ = false; break;
            }
        }
    }

    static void onTerminalOutput(const char* bytes, size_t len, void* user) {
        auto* self = static_cast<Session*>(user);
        if (self->master_ >= 0 && ::write(self->master_, bytes, len) < 0) return;
    }
    static int onProperty(VTermProp prop, VTermValue* value, void* user) {
        if (prop == VTERM_PROP_CURSORVISIBLE) static_cast<Session*>(user)->cursorVisible_ = value->boolean;
        return 1;
    }
    static int onScrolledOff(int columns, const VTermScreenCell* cells, void* user) {
        auto* self = static_cast<Session*>(user);
        std::vector<ScreenCell> row(static_cast<size_t>(columns));
        for (int c = 0; c < columns; ++c) row[static_cast<size_t>(c)] = toCell(cells[c]);
        self->history_.push_back(std::move(row));
        return 1;
    }
    static ScreenCell toCell(const VTermScreenCell& cell) {
        ScreenCell out;
        out.ch = cell.chars[0] == 0 ? U' ' : static_cast<char32_t>(cell.chars[0]);
        out.look.bold = cell.attrs.bold;
        out.look.underline = cell.attrs.underline != 0;
        out.look.blink = cell.attrs.blink;
        out.look.reverse = cell.attrs.reverse;
        return out;
    }
    static int onBell(void* user) {
        ++static_cast<Session*>(user)->bells_;
        return 1;
    }

    int rows_, columns_;
    int master_ = -1, slave_ = -1, reports_ = -1;
    pid_t shell_ = -1, pid_ = -1;
    termios initialModes_{};
    VTerm* vt_ = nullptr;
    VTermScreen* screen_ = nullptr;
    std::string raw_;
    std::string heldBack_;
    std::vector<std::vector<ScreenCell>> history_;
    std::optional<Outcome> outcome_;
    bool shellGone_ = false;
    bool stopped_ = false;
    bool cursorVisible_ = true;
    int bells_ = 0;
    bool noticePassed_ = false;
    int markers_ = 0;
};

// The keys as a terminal sends them.
namespace keys {
inline constexpr std::string_view up = "\x1b[A";
inline constexpr std::string_view down = "\x1b[B";
inline constexpr std::string_view right = "\x1b[C";
inline constexpr std::string_view left = "\x1b[D";
inline constexpr std::string_view enter = "\r";
inline constexpr std::string_view escape = "\x1b";
inline constexpr std::string_view space = " ";
}  // namespace keys

// The terminal is as the program found it: modes, cursor, pen, auto-wrap.
inline void expectTerminalPutBack(Session& session, const std::string& name) {
    termios now = session.modes();
    const termios& before = session.initialModes();
    EXPECT_EQ(now.c_lflag, before.c_lflag) << "case=" << name << ": local modes not put back";
    EXPECT_EQ(now.c_iflag, before.c_iflag) << "case=" << name << ": input modes not put back";
    EXPECT_EQ(now.c_oflag, before.c_oflag) << "case=" << name << ": output modes not put back";
    EXPECT_EQ(0, std::memcmp(now.c_cc, before.c_cc, sizeof now.c_cc))
        << "case=" << name << ": control characters not put back";
    EXPECT_TRUE(session.cursorVisible()) << "case=" << name << ": cursor left hidden";
    EXPECT_EQ(session.pen(), plainLook) << "case=" << name << ": attributes not reset";
    // A long line written by the shell wraps again.
    Screen before2 = session.screen();
    session.shellWrites("\x1b[5;1H" + std::string(static_cast<size_t>(before2.columns() + 10), 'w'));
    Screen after = session.screen();
    EXPECT_EQ(after.text(6, 1, 10), "wwwwwwwwww") << "case=" << name << ": auto-wrap left off";
}

}  // namespace e2e
