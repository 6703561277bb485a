// Drives melquard.exe in a pseudo-terminal in a fresh product directory and
// prints one table: idle cost, bytes on the wire beside ncurses and the
// floor, key latency and start-up time, all from this one run.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

#include "busy_poller.h"
#include "cpu_time.h"
#include "key_sequences.h"
#include "model_frames.h"
#include "ncurses_reference.h"
#include "optimal_renderer.h"
#include "program_session.h"
#include "screen.h"
#include "stats.h"
#include "wire_breakdown.h"

namespace fs = std::filesystem;
using namespace bench;
using std::chrono::milliseconds;
using std::chrono::seconds;

namespace {

constexpr int rows = 25;
constexpr int columns = 80;
const std::string program = "./melquard.exe";
const std::string noticeHeading = "N O T I C E";
const std::string acceptPrompt = "<< Tap Space Bar To Accept >>";
const std::string bootMessage = "When drive light goes out";
const std::string loadingBanner = "LOADING AND AUTOCONFIGURING";
// Output after a key counts towards that key until the terminal has been
// quiet this long; the program's waits are far shorter.
constexpr milliseconds settle{150};
constexpr milliseconds idlePeriod{10000};
constexpr milliseconds bootWaitPeriod{3000};
constexpr int latencyKeys = 200;
constexpr int startCount = 20;

struct Options {
    fs::path product;
    fs::path dump;  // where to write each frame's bytes, when given
    bool frames = false;
    bool keep = false;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A fresh copy of the product directory for each part that needs one.
class Workspace {
public:
    Workspace(const fs::path& product, bool keep) : product_(product), keep_(keep) {
        std::string pattern = (fs::temp_directory_path() / "melquard-bench-XXXXXX").string();
        if (!mkdtemp(pattern.data())) throw Failure("cannot create a temporary directory");
        root_ = pattern;
    }
    ~Workspace() {
        std::error_code ignored;
        if (keep_) std::cerr << "kept " << root_ << "\n";
        else fs::remove_all(root_, ignored);
    }
    std::string fresh(const std::string& name) {
        const fs::path dir = root_ / name;
        fs::copy(product_, dir, fs::copy_options::recursive);
        return dir.string();
    }

private:
    fs::path product_;
    fs::path root_;
    bool keep_;
};

bool showsNotice(const Screen& s) { return s.contains(noticeHeading); }

// A session that has got past its start: the notice, when it came, made
// the start unusable and a new one was made.
struct Started {
    std::unique_ptr<ProgramSession> session;
    Clock::time_point complete;
};

int noticesSkipped = 0;

// Starts until a start shows no notice and `complete` holds.
Started startWithoutNotice(const std::string& dir, const std::function<bool(const Screen&)>& complete,
                           bool settleAfter) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto session = std::make_unique<ProgramSession>(dir, program, rows, columns);
        auto done = session->waitFor(
            [&](const Screen& s) { return showsNotice(s) || complete(s); }, milliseconds(5000));
        if (!done) {
            std::ostringstream why;
            why << "the settings screen did not appear within 5 s; the terminal shows:\n";
            const Screen s = session->screen();
            for (int r = 1; r <= rows; ++r) why << "  |" << s.rowText(r) << "|\n";
            throw Failure(why.str());
        }
        if (showsNotice(session->screen())) {
            ++noticesSkipped;
            continue;
        }
        if (settleAfter) session->waitQuiet(settle * 2, milliseconds(3000));
        return {std::move(session), *done};
    }
    throw Failure("forty starts in a row showed the notice");
}

struct Frame {
    Frame(std::string l, std::string w, Screen s)
        : label(std::move(l)), wire(std::move(w)), bytes(static_cast<long>(wire.size())),
          screen(std::move(s)) {}
    std::string label;
    std::string wire;  // the program's bytes
    long bytes = 0;
    Screen screen;
    std::string referenceWire;
    long reference = 0;
    int changed = 0;
    long floor = 0;
    std::string modelCheck;  // empty when the screen is the system's picture
};

struct Results {
    // Idle
    CpuShare settingsIdle, settingsBusy, bootIdle, bootBusy;
    long idleBytes = 0;
    // Wire
    std::vector<Frame> frames;  // [0] is the start
    std::string modelProblem;
    OptimalRendering optimum;  // the fewest bytes for the same screens
    int referenceMismatches = 0;
    std::string referenceProblem;
    std::string firstReferenceMismatch;
    // What runs in the process after the self-boot wait and the banner.
    std::string handedOverTo;
    // Latency and start-up
    std::vector<double> latencies;
    std::vector<double> startups;
    std::vector<long> startupBytes;
};

void requireRunning(const ProgramSession& s, const std::string& during) {
    if (s.ended()) throw Failure("the program ended " + during);
}

// The start and the forty keys, with the idle wait in between.
void measureWireAndIdle(Workspace& work, Results& out) {
    const std::string dir = work.fresh("wire");
    Started st = startWithoutNotice(
        dir, [](const Screen& s) { return s.contains(acceptPrompt); }, true);
    ProgramSession& s = *st.session;
    out.frames.emplace_back("start", s.transcript(), s.screen());

    // Idle: the settings screen waits for a key.
    const long bytesBefore = s.bytesReceived();
    const auto cpu0 = readCpuTime(s.pid());
    const auto t0 = Clock::now();
    s.drainFor(idlePeriod);
    const auto cpu1 = readCpuTime(s.pid());
    const auto t1 = Clock::now();
    requireRunning(s, "while the settings screen waited");
    if (!cpu0 || !cpu1) throw Failure("cannot read the program's CPU time");
    out.settingsIdle = shareBetween(*cpu0, *cpu1, std::chrono::duration<double>(t1 - t0).count());
    out.idleBytes = s.bytesReceived() - bytesBefore;

    for (const Key& key : wireSequence()) {
        const long before = s.bytesReceived();
        s.press(key);
        s.waitQuiet(settle, milliseconds(3000));
        requireRunning(s, "after the key " + key.label());
        out.frames.emplace_back(key.label(), s.transcript().substr(static_cast<std::size_t>(before)),
                                s.screen());
    }
}

void checkAgainstModel(Workspace& work, Results& out) {
    try {
        const std::vector<ModelFrame> model = modelFrames(work.fresh("model"), wireSequence());
        for (std::size_t i = 0; i < out.frames.size(); ++i)
            out.frames[i].modelCheck = compareWithModel(model[i], out.frames[i].screen);
        out.optimum = renderOptimally(model, rows, columns);
    } catch (const std::exception& e) {
        out.modelProblem = e.what();
    }
}

void compareWithReference(Results& out) {
    NcursesReference reference(rows, columns, "xterm-256color");
    Screen previous(rows, columns);  // what a terminal shows before anything is drawn
    for (Frame& f : out.frames) {
        f.reference = reference.render(f.screen);
        f.referenceWire = reference.lastFrame();
        if (!(reference.shown() == f.screen) && out.referenceMismatches++ == 0)
            out.firstReferenceMismatch =
                f.label + ": " + firstDifference(reference.shown(), f.screen);
        f.changed = changedCells(previous, f.screen);
        f.floor = lowerBoundBytes(previous, f.screen);
        previous = f.screen;
    }
    out.referenceProblem = reference.problem();
}

void measureLatency(Workspace& work, const Screen& startScreen, Results& out) {
    const std::string dir = work.fresh("latency");
    Started st = startWithoutNotice(
        dir, [&](const Screen& s) { return s == startScreen; }, true);
    ProgramSession& s = *st.session;

    // One round with settled output gives the picture each key must reach.
    const std::vector<Key> cycle = latencyCycle();
    std::vector<Screen> targets;
    Screen previous = s.screen();
    for (const Key& key : cycle) {
        s.press(key);
        s.waitQuiet(settle, milliseconds(3000));
        requireRunning(s, "during the latency keys");
        targets.push_back(s.screen());
        if (targets.back() == previous)
            throw Failure("the latency key " + key.label() + " did not change the screen");
        previous = targets.back();
    }
    if (!(targets.back() == startScreen))
        throw Failure("the latency keys did not bring the screen back to its start");

    // Pauses of varying length between keys, so that the keys do not fall
    // into step with the program's own timeouts.
    std::mt19937 random(8);
    std::uniform_int_distribution<int> pause(5, 25);
    for (int i = 0; i < latencyKeys; ++i) {
        const std::size_t k = static_cast<std::size_t>(i) % cycle.size();
        const auto sent = s.press(cycle[k]);
        const auto done = s.waitFor([&](const Screen& sc) { return sc == targets[k]; },
                                    milliseconds(2000));
        if (!done) throw Failure("the key " + cycle[k].label() + " did not reach its frame in 2 s");
        out.latencies.push_back(millisecondsBetween(sent, *done));
        s.drainFor(milliseconds(pause(random)));
    }
}

void measureStartups(Workspace& work, const Screen& startScreen, Results& out) {
    const std::string dir = work.fresh("startup");
    while (static_cast<int>(out.startups.size()) < startCount) {
        Started st = startWithoutNotice(
            dir, [&](const Screen& s) { return s == startScreen; }, false);
        out.startups.push_back(millisecondsBetween(st.session->started(), st.complete));
        out.startupBytes.push_back(st.session->bytesReceived());
    }
}

// The command name of a process, as /proc/<pid>/comm gives it.
std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

void measureBootWait(Workspace& work, const Screen& startScreen, Results& out) {
    const std::string dir = work.fresh("selfboot");
    Started st = startWithoutNotice(
        dir, [&](const Screen& s) { return s == startScreen; }, true);
    ProgramSession& s = *st.session;
    const std::string self = processName(s.pid());
    s.press(charKey('B'));
    s.waitQuiet(settle, milliseconds(3000));
    s.press(charKey(' '));
    auto shown = s.waitFor([](const Screen& sc) { return sc.contains(bootMessage); },
                           milliseconds(5000));
    if (!shown) throw Failure("the self-boot message did not appear after B and Space");
    const auto cpu0 = readCpuTime(s.pid());
    const auto t0 = Clock::now();
    auto banner = s.waitFor([](const Screen& sc) { return sc.contains(loadingBanner); },
                            bootWaitPeriod + milliseconds(5000));
    const auto cpu1 = readCpuTime(s.pid());
    const auto t1 = Clock::now();
    if (!banner) throw Failure("the loading banner did not follow the self-boot message");
    if (!cpu0 || !cpu1) throw Failure("cannot read the program's CPU time in the self-boot wait");
    out.bootIdle = shareBetween(*cpu0, *cpu1, std::chrono::duration<double>(t1 - t0).count());
    // The hand-over replaces the program in its process.
    for (int i = 0; i < 100 && processName(s.pid()) == self; ++i) s.drainFor(milliseconds(20));
    out.handedOverTo = processName(s.pid());
    if (out.handedOverTo == self) out.handedOverTo.clear();
    // The stand-in emulator waits for Enter.
    s.waitQuiet(settle, milliseconds(2000));
    s.press(namedKey(KeyName::enter));
    s.waitQuiet(settle, milliseconds(1000));
}

// ---- The table ----

std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string percent(double share) { return fixed(share * 100, 3) + " %"; }

struct Row {
    std::string measure, figure, beside, goal, ratio, met;
};

void printTable(const std::vector<Row>& table) {
    const std::vector<std::string> head = {"measure", "melquard.exe", "beside it (same run)",
                                           "goal", "ratio", "met"};
    std::vector<std::size_t> width(head.size());
    auto cellsOf = [](const Row& r) {
        return std::vector<std::string>{r.measure, r.figure, r.beside, r.goal, r.ratio, r.met};
    };
    auto displayWidth = [](const std::string& s) {
        std::size_t n = 0;
        for (unsigned char ch : s)
            if ((ch & 0xC0) != 0x80) ++n;
        return n;
    };
    for (std::size_t i = 0; i < head.size(); ++i) width[i] = displayWidth(head[i]);
    for (const Row& r : table) {
        auto c = cellsOf(r);
        for (std::size_t i = 0; i < c.size(); ++i) width[i] = std::max(width[i], displayWidth(c[i]));
    }
    auto line = [&](const std::vector<std::string>& c) {
        std::string s = "|";
        for (std::size_t i = 0; i < c.size(); ++i)
            s += " " + c[i] + std::string(width[i] - displayWidth(c[i]), ' ') + " |";
        std::cout << s << "\n";
    };
    line(head);
    std::string rule = "|";
    for (std::size_t w : width) rule += std::string(w + 2, '-') + "|";
    std::cout << rule << "\n";
    for (const Row& r : table) line(cellsOf(r));
}

std::string yesNo(bool met) { return met ? "yes" : "NO"; }

void report(const Results& r, bool frames) {
    std::vector<Row> table;
    constexpr double cpuGoal = 0.005;

    auto idleRow = [&](const std::string& what, const CpuShare& program, const CpuShare& busy) {
        table.push_back({what, percent(program.statShare),
                         "busy-polling loop " + fixed(busy.statShare * 100, 1) + " %",
                         "<= 0.5 % of a core", fixed(program.statShare / cpuGoal, 2),
                         yesNo(program.statShare <= cpuGoal)});
    };
    idleRow("CPU, settings screen waiting " + fixed(r.settingsIdle.seconds, 1) + " s",
            r.settingsIdle, r.settingsBusy);
    idleRow("CPU, self-boot wait (" + fixed(r.bootIdle.seconds, 2) + " s)", r.bootIdle,
            r.bootBusy);

    const Frame& start = r.frames.front();
    table.push_back({"bytes, start to complete settings screen", std::to_string(start.bytes),
                     "ncurses " + std::to_string(start.reference) + ", floor " +
                         std::to_string(start.floor) + " (" + std::to_string(start.changed) +
                         " cells)",
                     "<= ncurses", fixed(double(start.bytes) / double(start.reference), 2),
                     yesNo(start.bytes <= start.reference)});

    long keyBytes = 0, keyReference = 0, keyFloor = 0;
    int keyChanged = 0, over = 0;
    std::string worst;
    double worstRatio = 0;
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const Frame& f = r.frames[i];
        if (i > 0) {
            keyBytes += f.bytes;
            keyReference += f.reference;
            keyFloor += f.floor;
            keyChanged += f.changed;
        }
        if (f.bytes > f.reference) ++over;
        const double ratio = f.reference ? double(f.bytes) / double(f.reference)
                                         : (f.bytes ? INFINITY : 0);
        if (ratio > worstRatio) {
            worstRatio = ratio;
            worst = (i ? "key " + std::to_string(i) + " " : "") + f.label + ": " +
                    std::to_string(f.bytes) + " vs " + std::to_string(f.reference);
        }
    }
    table.push_back({"bytes, 40 keys in all", std::to_string(keyBytes),
                     "ncurses " + std::to_string(keyReference) + ", floor " +
                         std::to_string(keyFloor) + " (" + std::to_string(keyChanged) + " cells)",
                     "<= floor + 10 % = " + fixed(keyFloor * 1.1, 0),
                     fixed(double(keyBytes) / (keyFloor * 1.1), 2),
                     yesNo(double(keyBytes) <= keyFloor * 1.1)});
    table.push_back({"frames with more bytes than ncurses",
                     std::to_string(over) + " of " + std::to_string(r.frames.size()),
                     "worst: " + worst, "0", "-", yesNo(over == 0)});

    const double med = median(r.latencies), p99 = percentile(r.latencies, 99);
    table.push_back({"key to frame complete, median of " + std::to_string(r.latencies.size()),
                     fixed(med, 3) + " ms",
                     "max " + fixed(*std::max_element(r.latencies.begin(), r.latencies.end()), 3) + " ms",
                     "-", "-", "-"});
    table.push_back({"key to frame complete, 99th percentile", fixed(p99, 3) + " ms", "",
                     "< 5 ms", fixed(p99 / 5.0, 2), yesNo(p99 < 5.0)});
    const double startMedian = median(r.startups);
    table.push_back({"start to complete settings screen, median of " +
                         std::to_string(r.startups.size()),
                     fixed(startMedian, 2) + " ms",
                     "min " + fixed(*std::min_element(r.startups.begin(), r.startups.end()), 2) +
                         ", max " + fixed(*std::max_element(r.startups.begin(), r.startups.end()), 2) +
                         " ms",
                     "<= 100 ms", fixed(startMedian / 100.0, 2), yesNo(startMedian <= 100)});

    printTable(table);

    std::cout << "\n";
    auto sched = [](const CpuShare& c) {
        return c.scheduledShare < 0 ? std::string("n/a") : percent(c.scheduledShare);
    };
    std::cout << "CPU from /proc/<pid>/schedstat (ns resolution): settings screen "
              << sched(r.settingsIdle) << ", self-boot wait " << sched(r.bootIdle)
              << "; busy loops " << sched(r.settingsBusy) << " and " << sched(r.bootBusy) << "\n";
    auto wakeups = [](const CpuShare& c) {
        return c.wakeupsPerSecond < 0 ? std::string("n/a") : fixed(c.wakeupsPerSecond, 1);
    };
    std::cout << "wake-ups per second (voluntary context switches): settings screen "
              << wakeups(r.settingsIdle) << ", self-boot wait " << wakeups(r.bootIdle) << "\n";
    std::cout << "bytes written while the settings screen waited: " << r.idleBytes << "\n";
    int modelOk = 0;
    for (const Frame& f : r.frames) modelOk += f.modelCheck.empty();
    if (!r.modelProblem.empty())
        std::cout << "screens not checked against the system's model: " << r.modelProblem << "\n";
    else
        std::cout << "screens that are the system's own picture: " << modelOk << " of "
                  << r.frames.size() << "\n";
    for (std::size_t i = 0; i < r.frames.size(); ++i)
        if (r.modelProblem.empty() && !r.frames[i].modelCheck.empty())
            std::cout << "  frame " << i << " (" << r.frames[i].label
                      << "): " << r.frames[i].modelCheck << "\n";
    std::cout << "screens ncurses reproduced exactly: "
              << r.frames.size() - static_cast<std::size_t>(r.referenceMismatches) << " of "
              << r.frames.size()
              << (r.referenceProblem.empty() ? "" : " (" + r.referenceProblem + ")")
              << (r.firstReferenceMismatch.empty() ? "" : "; first mismatch " + r.firstReferenceMismatch)
              << "\n";
    std::cout << "after the self-boot wait the process runs: "
              << (r.handedOverTo.empty() ? "still melquard.exe (no hand-over seen)" : r.handedOverTo)
              << "\n";
    // Where the bytes go: glyphs, which the floor counts, and control
    // sequences, which it does not.
    auto split = [&](bool keys, bool program) {
        WireBreakdown sum;
        for (std::size_t i = keys ? 1 : 0; i < (keys ? r.frames.size() : 1); ++i) {
            const WireBreakdown w = breakDown(program ? r.frames[i].wire : r.frames[i].referenceWire);
            sum.glyphs += w.glyphs;
            sum.glyphBytes += w.glyphBytes;
            sum.controlBytes += w.controlBytes;
        }
        return std::to_string(sum.glyphs) + " cells in " + std::to_string(sum.glyphBytes) +
               " glyph bytes + " + std::to_string(sum.controlBytes) + " control bytes";
    };
    std::cout << "start: melquard.exe " << split(false, true) << "; ncurses " << split(false, false)
              << "\n";
    std::cout << "40 keys: melquard.exe " << split(true, true) << "; ncurses " << split(true, false)
              << "\n";
    if (r.optimum.frames.size() == r.frames.size()) {
        long program = 0, optimum = 0;
        for (std::size_t i = 1; i < r.frames.size(); ++i) {
            program += r.frames[i].bytes;
            optimum += static_cast<long>(r.optimum.frames[i].size());
        }
        const long first = static_cast<long>(r.optimum.frames.front().size());
        std::cout << "bytes against the optimal renderer: start " << r.frames.front().bytes << " vs " << first
                  << " (ratio " << fixed(double(r.frames.front().bytes) / double(first), 2) << "), 40 keys "
                  << program << " vs " << optimum << " (ratio " << fixed(double(program) / double(optimum), 2)
                  << ")" << (r.optimum.problem.empty() ? "" : "; optimum replayed wrong: " + r.optimum.problem)
                  << "\n";
    }
    bool sameStart = true;
    for (long b : r.startupBytes) sameStart = sameStart && b == r.startupBytes.front();
    std::cout << "starts with the notice, skipped: " << noticesSkipped
              << "; bytes per start " << (sameStart ? "always " : "varying, first ")
              << r.startupBytes.front() << "\n";

    if (frames) {
        std::cout << "\n frame  key          bytes  ncurses  floor  cells\n";
        for (std::size_t i = 0; i < r.frames.size(); ++i) {
            const Frame& f = r.frames[i];
            char line[128];
            std::snprintf(line, sizeof line, " %5zu  %-10s %7ld  %7ld  %5ld  %5d%s\n", i,
                          f.label.c_str(), f.bytes, f.reference, f.floor, f.changed,
                          f.bytes > f.reference ? "  more than ncurses" : "");
            std::cout << line;
        }
    }
}

// Bytes as text: escapes as \e, other control bytes in hex, the rest as is.
std::string readable(const std::string& bytes) {
    std::string out;
    for (unsigned char c : bytes) {
        if (c == 0x1b) {
            out += "\\e";
        } else if (c < 0x20 || c == 0x7f) {
            char b[8];
            std::snprintf(b, sizeof b, "\\x%02x", c);
            out += b;
        } else {
            out += static_cast<char>(c);
        }
    }
    return out;
}

void dumpFrames(const Results& r, const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream text(dir / "frames.txt");
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const Frame& f = r.frames[i];
        text << "frame " << i << " (" << f.label << "): melquard.exe " << f.bytes
             << ", ncurses " << f.reference << ", floor " << f.floor << "\n  melquard.exe: "
             << readable(f.wire) << "\n  ncurses:      " << readable(f.referenceWire) << "\n";
    }
}

Options parse(int argc, char** argv) {
    const std::string usage =
        "usage: melquard_bench --product DIR [--frames] [--dump DIR] [--keep]\n"
        "  --frames    also print the bytes of every frame\n"
        "  --dump DIR  write every frame's bytes, the program's and ncurses's, to DIR/frames.txt\n"
        "  --keep      keep the product directories the runs used";
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames") o.frames = true;
        else if (a == "--keep") o.keep = true;
        else if (a == "--product" && i + 1 < argc) o.product = argv[++i];
        else if (a == "--dump" && i + 1 < argc) o.dump = argv[++i];
        else throw Failure(usage);
    }
    if (o.product.empty()) throw Failure(usage);
    if (!fs::exists(o.product / "melquard.exe"))
        throw Failure("no melquard.exe in " + o.product.string());
    o.product = fs::absolute(o.product);
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        Workspace work(options.product, options.keep);
        Results r;
        auto step = [](const char* what) { std::cerr << "... " << what << "\n"; };
        step("start, 10 s idle, 40 keys");
        measureWireAndIdle(work, r);
        const Screen startScreen = r.frames.front().screen;
        step("the same screens from the system's routines in process");
        checkAgainstModel(work, r);
        step("the same screens through ncurses");
        compareWithReference(r);
        step("busy-polling loops, 10 s and 3 s");
        r.settingsBusy = measureBusyWait(BusyWait::keyboardAndClock, idlePeriod);
        r.bootBusy = measureBusyWait(BusyWait::clock, bootWaitPeriod);
        step("latency, 200 keys");
        measureLatency(work, startScreen, r);
        step("20 starts");
        measureStartups(work, startScreen, r);
        step("self-boot wait");
        measureBootWait(work, startScreen, r);
        report(r, options.frames);
        if (!options.dump.empty()) dumpFrames(r, options.dump);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "melquard_bench: " << e.what() << "\n";
        return 1;
    }
}
