/*
 * Runs the console routines in a forked child, captures the screen at key waits and checks a
 * terminal's picture against such a capture. The child replaces the display's key source with one
 * that writes the console's cells into a pipe and ends the run by throwing. The parent reads the
 * pipe to its end, collects the child's exit status and cuts the bytes into frames of fixed size,
 * so writer and reader must agree on cell layout and screen size. The comparison at the end runs
 * in the caller's process and touches no console state.
 */
#include "model_frames.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <functional>
#include <map>
#include <stdexcept>
#include <tuple>

#include "console/console.h"
#include "console/console_internal.h"
#include "control/main_sequence.h"
#include "ground/display.h"
#include "presentation/notice_screen.h"
#include "presentation/notice_screen_internal.h"
#include "runtime/host.h"

namespace bench {

namespace {

// Thrown by a key source to unwind out of the system's routines once the last screen is recorded;
// runInChild turns it into exit status 0.
struct KeysDone {};

std::string consoleKey(const Key& key) {
    switch (key.name) {
        case KeyName::character: return Console::key(key.character);
        case KeyName::enter: return Console::key('\r');
        case KeyName::tab: return Console::key('\t');
        case KeyName::backspace: return Console::key('\b');
        case KeyName::up: return Console::extendedKey(72);
        case KeyName::down: return Console::extendedKey(80);
        case KeyName::left: return Console::extendedKey(75);
        case KeyName::right: return Console::extendedKey(77);
        case KeyName::home: return Console::extendedKey(71);
        case KeyName::pageDown: return Console::extendedKey(81);
        case KeyName::del: return Console::extendedKey(83);
        case KeyName::f1: return Console::extendedKey(59);
    }
    // A name without a case gives an empty string, which runModel still queues and counts as a
    // key.
    return {};
}

// A pipe may take only part of a buffer, hence the loop. Failure ends the process with status 3,
// so call this only in the child.
void writeAll(int fd, const void* data, std::size_t length) {
    const char* p = static_cast<const char*>(data);
    while (length > 0) {
        ssize_t n = write(fd, p, length);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) _exit(3);
        p += n;
        length -= static_cast<std::size_t>(n);
    }
}

// Three bytes a cell, row by row, is the layout framesFromChild decodes: 6000 bytes a frame on 25
// x 80, with row 2, column 1 starting at byte 240.
void recordModel(int out) {
    for (int r = 1; r <= Console::rowCount; ++r)
        for (int c = 1; c <= Console::columnCount; ++c) {
            const Console::Cell& cell = Console::cellAt(r, c);
            const std::uint8_t bytes[3] = {cell.code, cell.attribute,
                                           static_cast<std::uint8_t>(cell.written)};
            writeAll(out, bytes, 3);
        }
}

// In the child: `run` with the system reset in `directory`; a wait for a
// key that ends it (KeysDone) ends the child well.
[[noreturn]] void runInChild(const std::string& directory, const std::function<void()>& run) {
    if (chdir(directory.c_str()) != 0) _exit(2);
    Console::reset();
    Runtime::reset();
    try {
        run();
    } catch (const KeysDone&) {
        // _exit, unlike exit, runs no exit handlers and flushes no stdio buffers, which the fork
        // copied from the parent.
        _exit(0);
    } catch (const Runtime::ProgramExit&) {
        _exit(4);
    } catch (...) {
        _exit(5);
    }
    // Returning without an exception means the routines stopped asking for keys too early, so it
    // counts as a failure.
    _exit(6);
}

// In the child: the main sequence with a key source that records the
// model before handing out each key.
[[noreturn]] void runModel(int out, const std::string& directory, const std::vector<Key>& keys) {
    // Both counters are equal whenever a new key is asked for. With two keys, the calls record
    // frames 0, 1 and 2, and the third call throws: one frame more than keys.
    std::size_t recorded = 0;
    std::size_t handedOut = 0;
    runInChild(directory, [&] {
        Display::shown.fetchKeys = [&](int) {
            // The notice is not part of what is measured: continue past it.
            if (recorded == 0 && Console::rowText(3).find("N O T I C E") != std::string::npos) {
                // Returns without moving either counter, so the notice takes up no frame and none
                // of the caller's keys.
                Console::state.keys.push_back(Console::key('\r'));
                return;
            }
            if (recorded == handedOut) {
                recordModel(out);
                ++recorded;
            }
            // Tested after recording, or the screen that follows the last key would be lost.
            if (handedOut == keys.size()) throw KeysDone{};
            Console::state.keys.push_back(consoleKey(keys[handedOut++]));
        };
        MainSequence::run();
    });
}

// The frames a child writes, and its exit status.
std::vector<ModelFrame> framesFromChild(const std::function<void(int out)>& child, int& status) {
    int channel[2];
    if (pipe(channel) != 0) throw std::runtime_error("pipe failed");
    const pid_t pid = fork();
    if (pid < 0) throw std::runtime_error("fork failed");
    if (pid == 0) {
        close(channel[0]);
        child(channel[1]);
        _exit(6);
    }
    // While the parent holds a write end, read would never report the end of the pipe.
    close(channel[1]);
    std::string bytes;
    char buffer[65536];
    // Drain before waiting: forty keys make 41 frames, 246000 bytes, and a child blocked on a full
    // pipe would never exit.
    for (;;) {
        ssize_t n = read(channel[0], buffer, sizeof buffer);
        if (n > 0) bytes.append(buffer, static_cast<std::size_t>(n));
        else if (n < 0 && errno == EINTR) continue;
        else break;
    }
    close(channel[0]);
    while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
    }
    constexpr std::size_t frameBytes = 25 * 80 * 3;
    std::vector<ModelFrame> frames;
    // An incomplete last frame is dropped; callers notice by the frame count.
    for (std::size_t at = 0; at + frameBytes <= bytes.size(); at += frameBytes) {
        ModelFrame f;
        f.cells.resize(25 * 80);
        for (std::size_t i = 0; i < f.cells.size(); ++i) {
            f.cells[i].code = static_cast<std::uint8_t>(bytes[at + 3 * i]);
            f.cells[i].attribute = static_cast<std::uint8_t>(bytes[at + 3 * i + 1]);
            f.cells[i].written = bytes[at + 3 * i + 2] != 0;
        }
        frames.push_back(std::move(f));
    }
    return frames;
}

}  // namespace

std::vector<ModelFrame> modelFrames(const std::string& productDirectory,
                                    const std::vector<Key>& keys) {
    int status = 0;
    std::vector<ModelFrame> frames =
        framesFromChild([&](int out) { runModel(out, productDirectory, keys); }, status);
    // The exit code means something only after a normal exit, so WIFEXITED comes first. The
    // message prints the raw wait status, in which Linux keeps the exit code times 256: code 4
    // reads 1024.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || frames.size() != keys.size() + 1)
        throw std::runtime_error(
            "the system's routines did not reach the settings screen and "
            "take every key in process (" +
            std::to_string(frames.size()) + " screens, child status " + std::to_string(status) +
            ")");
    return frames;
}

ModelFrame noticeModel(const std::string& productDirectory) {
    int status = 0;
    std::vector<ModelFrame> frames = framesFromChild(
        [&](int out) {
            runInChild(productDirectory, [&] {
                Display::shown.fetchKeys = [&](int) {
                    recordModel(out);
                    // Ends the run at the first wait, so exactly one frame is expected.
                    throw KeysDone{};
                };
                Console::enterTextMode();
                NoticeScreen::showForDraw(0);
            });
        },
        status);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 || frames.size() != 1)
        throw std::runtime_error(
            "the system's routines did not show the notice in process (child status " +
            std::to_string(status) + ")");
    return frames.front();
}

char32_t cp437Glyph(std::uint8_t code) {
    // Printable ASCII is the same in code page 437 and Unicode; 127 is not, so it falls through to
    // 0, which makes compareWithModel skip the glyph check.
    if (code >= 32 && code < 127) return code;
    switch (code) {
        case 186: return U'\u2551';  // ║
        case 187: return U'\u2557';  // ╗
        case 188: return U'\u255D';  // ╝
        case 200: return U'\u255A';  // ╚
        case 201: return U'\u2554';  // ╔
        case 205: return U'\u2550';  // ═
        case 219: return U'\u2588';  // █
        case 220: return U'\u2584';  // ▄
        case 223: return U'\u2580';  // ▀
        default: return 0;
    }
}

namespace {

// How an attribute looks on the monochrome screen.
struct Look {
    bool visible, reverse, underline, bright, blink;
    // One tuple serves both comparisons, so the map's order and equality cannot disagree; a new
    // field must be added here too.
    auto key() const { return std::tie(visible, reverse, underline, bright, blink); }
    bool operator<(const Look& o) const { return key() < o.key(); }
    bool operator==(const Look& o) const { return key() == o.key(); }
};

Look lookOf(std::uint8_t a) {
    // Examples: 0x07 is plain, 0x70 reverse, 0x01 underlined, 0x00 invisible, 0x89 underlined,
    // bright and blinking. Foregrounds 2 to 7 on background 0 all give the same look.
    const int fg = a & 7, bg = (a >> 4) & 7;
    Look l{};
    l.reverse = fg == 0 && bg == 7;
    l.visible = fg != 0 || l.reverse;
    l.underline = fg == 1 && bg == 0;
    l.bright = (a & 8) != 0;
    l.blink = (a & 0x80) != 0;
    return l;
}

std::string where(int r, int c) {
    return "row " + std::to_string(r) + ", column " + std::to_string(c);
}

}  // namespace

std::string compareWithModel(const ModelFrame& model, const Screen& shown) {
    // The first pen met for each look, and where, for the messages. Later cells of that look must
    // match it.
    std::map<Look, Pen> penOf;
    std::map<Look, std::string> firstAt;
    for (int r = 1; r <= 25; ++r)
        for (int c = 1; c <= 80; ++c) {
            const ModelCell& m = model.at(r, c);
            const ScreenCell& s = shown.at(r, c);
            const Look look = lookOf(m.attribute);
            // Whatever the terminal shows at such a cell is accepted.
            if (!m.written || !look.visible) continue;
            const char32_t glyph = cp437Glyph(m.code);
            if (glyph != 0 && glyph != s.glyph)
                return where(r, c) + ": code " + std::to_string(m.code) + " is shown as U+" +
                       std::to_string(static_cast<unsigned long>(s.glyph));
            // A blank shows its pen only in reverse video or underlined.
            if (m.code == ' ' && !look.reverse && !look.underline) continue;
            auto [it, fresh] = penOf.try_emplace(look, s.pen);
            if (fresh) firstAt[look] = where(r, c);
            else if (!(it->second == s.pen))
                return where(r, c) + " is drawn unlike " + firstAt[look] +
                       ", which looks the same on the monochrome screen";
        }
    // Each look now has exactly one pen, so comparing every pair once finds two looks sharing a
    // pen, such as bright text drawn like normal text.
    for (auto a = penOf.begin(); a != penOf.end(); ++a)
        for (auto b = std::next(a); b != penOf.end(); ++b)
            if (a->second == b->second)
                return firstAt[a->first] + " and " + firstAt[b->first] +
                       " look different on the monochrome screen but are drawn alike";
    return {};
}

}  // namespace bench
