// Drives melquard.exe in a pseudo-terminal in product directories it lays
// out itself and prints one table: the cost of waiting beside a program
// that blocks (less), bytes on the wire beside ncurses, the optimum and the
// floor, key latency and start-up time, all from this one run.
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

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

namespace {

constexpr int rows = 25;
constexpr int columns = 80;
const std::string program = "./melquard.exe";
const std::string noticeHeading = "N O T I C E";
const std::string acceptPrompt = "<< Tap Space Bar To Accept >>";
const std::string bootMessage = "When drive light goes out";
const std::string loadingBanner = "LOADING AND AUTOCONFIGURING";
// ncurses is measured for both: xterm's entry resets the character set
// with every sgr0, tmux's does not.
const std::vector<std::string> referenceTerminals = {"xterm-256color", "tmux-256color"};
// Output after a key counts towards that key until the terminal has been
// quiet this long; the program's waits are far shorter.
constexpr milliseconds settle{150};
constexpr milliseconds idlePeriod{10000};
constexpr milliseconds bootWaitPeriod{3000};
constexpr int latencyKeys = 200;
constexpr int startCount = 20;

struct Options {
    fs::path program = MELQUARD_PROGRAM;
    fs::path standIns = MELQUARD_DEMO_DIR;
    fs::path dump;  // where to write each frame's bytes, when given
    bool frames = false;
    bool keep = false;
};

struct Failure : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// A product directory of its own for each part of the run, laid out from
// the built program and the stand-in files: nothing a user left beside a
// product elsewhere (a settings file, say) can change what is measured.
class Workspace {
public:
    explicit Workspace(const Options& options) : options_(options) {}
    ~Workspace() {
        for (auto& d : directories_)
            if (options_.keep) std::cerr << "kept " << d->path().string() << "\n";
    }
    std::string fresh() {
        directories_.push_back(
            std::make_unique<harness::ProductDirectory>(options_.program, options_.standIns));
        if (options_.keep) directories_.back()->keep();
        return directories_.back()->path().string();
    }

private:
    const Options& options_;
    std::vector<std::unique_ptr<harness::ProductDirectory>> directories_;
};

bool showsNotice(const Screen& s) { return s.contains(noticeHeading); }

// A session that has got past its start: the notice, when it came, made
// the start unusable and a new one was made.
struct Started {
    std::unique_ptr<ProgramSession> session;
    Clock::time_point complete;
};

int noticesSkipped = 0;

std::string screenText(const Screen& s) {
    std::string text;
    for (int r = 1; r <= s.rows(); ++r) text += "  |" + s.text(r) + "|\n";
    return text;
}

// Starts until a start shows no notice and `complete` holds.
Started startWithoutNotice(const std::string& dir, const std::function<bool(const Screen&)>& complete,
                           bool settleAfter) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        auto session = std::make_unique<ProgramSession>(dir, program, rows, columns);
        auto done = session->waitFor(
            [&](const Screen& s) { return showsNotice(s) || complete(s); }, milliseconds(5000));
        if (!done)
            throw Failure("the settings screen did not appear within 5 s; the terminal shows:\n" +
                          screenText(session->screen()));
        if (showsNotice(session->screen())) {
            ++noticesSkipped;
            continue;
        }
        if (settleAfter) session->waitQuiet(settle * 2, milliseconds(3000));
        return {std::move(session), *done};
    }
    throw Failure("forty starts in a row showed the notice");
}

// What ncurses wrote for one frame under one terminfo entry.
struct ReferenceFrame {
    std::string wire;
    long bytes = 0;
};

struct Frame {
    Frame(std::string l, std::string w, Screen s)
        : label(std::move(l)), wire(std::move(w)), bytes(static_cast<long>(wire.size())),
          screen(std::move(s)) {}
    std::string label;
    std::string wire;  // the program's bytes
    long bytes = 0;
    Screen screen;
    std::vector<ReferenceFrame> reference;  // one for each of referenceTerminals
    int changed = 0;
    bool changesNothing = false;  // the same screen as the frame before
    long floor = 0;
    long optimum = -1;            // the optimal renderer's bytes; negative when it failed
    std::string modelCheck;       // empty when the screen is the system's picture
};

// ncurses under one terminfo entry, over the whole sequence of frames.
struct Reference {
    std::string terminal;
    long setupBytes = 0;
    int mismatches = 0;
    std::string firstMismatch;
    std::string problem;
};

// The cost of waiting: CPU and wake-ups over a window.
struct Waiting {
    CpuShare program;
    std::optional<CpuShare> less;  // the comparator, when less could be run
};

struct Results {
    Waiting settingsIdle, bootIdle;
    long idleBytes = 0;
    std::vector<Frame> frames;  // [0] is the start
    std::string modelProblem;
    std::string optimumProblem;  // why the optimum's replay is not the model's picture
    std::vector<Reference> references;
    // What runs in the process after the self-boot wait and the banner.
    std::string handedOverTo;
    std::vector<double> latencies;
    std::vector<double> startups;
    std::vector<long> startupBytes;
};

void requireRunning(const ProgramSession& s, const std::string& during) {
    if (s.ended()) throw Failure("the program ended " + during);
}

CpuTime cpuTimeOf(const ProgramSession& s, const std::string& during) {
    const std::optional<CpuTime> t = readCpuTime(s.pid());
    if (!t) throw Failure("cannot read the CPU time from /proc/" + std::to_string(s.pid()) +
                          "/schedstat " + during);
    return *t;
}

// Reads the session for `period` and gives its CPU share and wake-ups.
CpuShare measureWait(ProgramSession& s, milliseconds period, const std::string& during) {
    const CpuTime before = cpuTimeOf(s, during);
    const auto t0 = Clock::now();
    s.drainFor(period);
    const CpuTime after = cpuTimeOf(s, during);
    const auto t1 = Clock::now();
    requireRunning(s, during);
    return shareBetween(before, after, std::chrono::duration<double>(t1 - t0).count());
}

// The comparator for waiting: a pager that a user would leave open on a
// screen of text, which blocks until a key comes. Nothing when it cannot
// be run (not installed).
std::optional<CpuShare> measureLess(Workspace& work, milliseconds period) {
    const std::string dir = work.fresh();
    {
        std::ofstream text(fs::path(dir) / "pages.txt");
        for (int i = 1; i <= 200; ++i) text << "line " << i << " of a text a user reads\n";
    }
    ProgramStart start{dir, {"less", "pages.txt"}, "xterm-256color", {"LESSHISTFILE=-", "LESS="},
                       rows, columns};
    ProgramSession s(start);
    if (!s.waitFor([](const Screen& sc) { return sc.contains("line 24 of"); }, milliseconds(5000)))
        return std::nullopt;
    s.waitQuiet(settle * 2, milliseconds(3000));
    const CpuShare share = measureWait(s, period, "while less waited");
    s.press(charKey('q'));
    return share;
}

// The start and the forty keys, with the idle wait in between.
void measureWireAndIdle(Workspace& work, Results& out) {
    Started st = startWithoutNotice(
        work.fresh(), [](const Screen& s) { return s.contains(acceptPrompt); }, true);
    ProgramSession& s = *st.session;
    out.frames.emplace_back("start", s.transcript(), s.screen());

    // Idle: the settings screen waits for a key.
    const long bytesBefore = s.bytesReceived();
    out.settingsIdle.program = measureWait(s, idlePeriod, "while the settings screen waited");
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
        const std::vector<ModelFrame> model = modelFrames(work.fresh(), wireSequence());
        for (std::size_t i = 0; i < out.frames.size(); ++i)
            out.frames[i].modelCheck = compareWithModel(model[i], out.frames[i].screen);
        // The fewest bytes that draw the same screens, one after the other.
        const OptimalRendering optimum = renderOptimally(model, rows, columns);
        out.optimumProblem = optimum.problem;
        if (optimum.frames.size() == out.frames.size())
            for (std::size_t i = 0; i < out.frames.size(); ++i)
                out.frames[i].optimum = static_cast<long>(optimum.frames[i].size());
    } catch (const std::exception& e) {
        out.modelProblem = e.what();
    }
}

// Each frame beside the floor, the optimum and ncurses under each entry.
void compareWithReferences(Results& out) {
    Screen previous(rows, columns);  // what a terminal shows before anything is drawn
    for (Frame& f : out.frames) {
        f.changed = changedCells(previous, f.screen);
        f.changesNothing = &f != &out.frames.front() && f.screen == previous;
        f.floor = lowerBoundBytes(previous, f.screen);
        previous = f.screen;
    }
    for (const std::string& terminal : referenceTerminals) {
        NcursesReference reference(rows, columns, terminal);
        Reference r{terminal, reference.setupBytes(), 0, {}, {}};
        for (Frame& f : out.frames) {
            const long bytes = reference.render(f.screen);
            f.reference.push_back({reference.lastFrame(), bytes});
            if (!(reference.shown() == f.screen) && r.mismatches++ == 0)
                r.firstMismatch = f.label + ": " + firstDifference(reference.shown(), f.screen);
        }
        r.problem = reference.problem();
        out.references.push_back(std::move(r));
    }
}

void measureLatency(Workspace& work, const Screen& startScreen, Results& out) {
    Started st = startWithoutNotice(
        work.fresh(), [&](const Screen& s) { return s == startScreen; }, true);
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
    const std::string dir = work.fresh();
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
    Started st = startWithoutNotice(
        work.fresh(), [&](const Screen& s) { return s == startScreen; }, true);
    ProgramSession& s = *st.session;
    const std::string self = processName(s.pid());
    s.press(charKey('B'));
    s.waitQuiet(settle, milliseconds(3000));
    s.press(charKey(' '));
    auto shown = s.waitFor([](const Screen& sc) { return sc.contains(bootMessage); },
                           milliseconds(5000));
    if (!shown) throw Failure("the self-boot message did not appear after B and Space");
    const CpuTime cpu0 = cpuTimeOf(s, "in the self-boot wait");
    const auto t0 = Clock::now();
    auto banner = s.waitFor([](const Screen& sc) { return sc.contains(loadingBanner); },
                            bootWaitPeriod + milliseconds(5000));
    const auto t1 = Clock::now();
    if (!banner) throw Failure("the loading banner did not follow the self-boot message");
    const CpuTime cpu1 = cpuTimeOf(s, "in the self-boot wait");
    out.bootIdle.program = shareBetween(cpu0, cpu1, std::chrono::duration<double>(t1 - t0).count());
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

// A goal's ratio and verdict, or n/a for both when the figure it is set
// against is not known.
void verdict(Row& row, double figure, double limit, bool met, bool known = true) {
    row.ratio = known && limit > 0 ? fixed(figure / limit, 2) : known ? "-" : "n/a";
    row.met = known ? yesNo(met) : "n/a";
}

std::string ncursesBytes(const Results& r, std::size_t first, std::size_t last, bool withSetup) {
    std::string text = "ncurses";
    for (std::size_t t = 0; t < r.references.size(); ++t) {
        long bytes = 0;
        for (std::size_t i = first; i < last; ++i) bytes += r.frames[i].reference[t].bytes;
        text += (t ? ", " : " ") + r.references[t].terminal + " " + std::to_string(bytes);
        if (withSetup) text += " + " + std::to_string(r.references[t].setupBytes) + " setup";
    }
    return text;
}

// The rows for the bytes of frames first..last-1: against the optimum,
// beside ncurses and the floor.
Row bytesRow(const Results& r, const std::string& what, std::size_t first, std::size_t last) {
    long bytes = 0, floor = 0, optimum = 0;
    int changed = 0;
    bool optimumKnown = true;
    for (std::size_t i = first; i < last; ++i) {
        const Frame& f = r.frames[i];
        bytes += f.bytes;
        floor += f.floor;
        changed += f.changed;
        optimumKnown = optimumKnown && f.optimum >= 0;
        optimum += f.optimum;
    }
    const double limit = optimum * 1.1;
    Row row{what, std::to_string(bytes),
            ncursesBytes(r, first, last, first == 0) + "; optimum " +
                (optimumKnown ? std::to_string(optimum) : "n/a") + "; floor " +
                std::to_string(floor) + " (" + std::to_string(changed) + " cells)",
            "<= optimum + 10 %" + (optimumKnown ? " = " + fixed(limit, 0) : std::string()), "", ""};
    verdict(row, double(bytes), limit, double(bytes) <= limit, optimumKnown);
    return row;
}

void report(const Results& r, bool frames) {
    std::vector<Row> table;

    auto lessShare = [](const Waiting& w, bool wakeups) {
        if (!w.less) return std::string("less: n/a (not installed)");
        return "less " + (wakeups ? fixed(w.less->wakeupsPerSecond, 1) + " /s"
                                  : percent(w.less->share));
    };
    auto waitingRows = [&](const std::string& what, const Waiting& w, double wakeupGoal) {
        constexpr double cpuGoal = 0.005;
        Row cpu{"CPU, " + what + " (" + fixed(w.program.seconds, 2) + " s)", percent(w.program.share),
                lessShare(w, false), "<= 0.5 % of a core", "", ""};
        verdict(cpu, w.program.share, cpuGoal, w.program.share <= cpuGoal);
        table.push_back(cpu);
        Row wake{"wake-ups per second, " + what, fixed(w.program.wakeupsPerSecond, 1) + " /s",
                 lessShare(w, true), "<= " + fixed(wakeupGoal, 0) + " /s", "", ""};
        verdict(wake, w.program.wakeupsPerSecond, wakeupGoal,
                w.program.wakeupsPerSecond <= wakeupGoal);
        table.push_back(wake);
    };
    waitingRows("settings screen waiting", r.settingsIdle, 1);
    waitingRows("self-boot wait", r.bootIdle, 2);

    Row idle{"bytes written while the settings screen waited", std::to_string(r.idleBytes), "", "0",
             "-", yesNo(r.idleBytes == 0)};
    table.push_back(idle);

    table.push_back(bytesRow(r, "bytes, start to complete settings screen", 0, 1));
    table.push_back(bytesRow(r, "bytes, " + std::to_string(r.frames.size() - 1) + " keys in all", 1,
                             r.frames.size()));

    long idleKeyBytes = 0;
    int idleKeys = 0;
    for (const Frame& f : r.frames)
        if (f.changesNothing) {
            ++idleKeys;
            idleKeyBytes += f.bytes;
        }
    table.push_back({"bytes for keys that change nothing (" + std::to_string(idleKeys) + " keys)",
                     std::to_string(idleKeyBytes), "", "0", "-", yesNo(idleKeyBytes == 0)});

    std::string over;
    int overAll = 0;
    for (std::size_t t = 0; t < r.references.size(); ++t) {
        int n = 0;
        for (const Frame& f : r.frames) n += f.bytes > f.reference[t].bytes;
        overAll += n;
        over += (t ? ", " : "") + std::to_string(n) + " (" + r.references[t].terminal + ")";
    }
    table.push_back({"frames with more bytes than ncurses, of " + std::to_string(r.frames.size()),
                     over, "ncurses's setup not counted", "0", "-", yesNo(overAll == 0)});

    int modelOk = 0;
    for (const Frame& f : r.frames) modelOk += f.modelCheck.empty();
    std::string reproduced = "ncurses reproduced";
    for (std::size_t t = 0; t < r.references.size(); ++t)
        reproduced += (t ? ", " : " ") +
                      std::to_string(r.frames.size() - static_cast<std::size_t>(r.references[t].mismatches));
    const bool modelKnown = r.modelProblem.empty();
    Row identical{"screens identical cell for cell to the system's own",
                  modelKnown ? std::to_string(modelOk) + " of " + std::to_string(r.frames.size())
                             : "not checked",
                  reproduced, "all", "-", ""};
    identical.met = modelKnown ? yesNo(modelOk == static_cast<int>(r.frames.size())) : "n/a";
    table.push_back(identical);

    const double med = median(r.latencies), p99 = percentile(r.latencies, 99);
    table.push_back({"key to frame complete, median of " + std::to_string(r.latencies.size()),
                     fixed(med, 3) + " ms",
                     "max " + fixed(*std::max_element(r.latencies.begin(), r.latencies.end()), 3) + " ms",
                     "-", "-", "-"});
    Row latency{"key to frame complete, 99th percentile", fixed(p99, 3) + " ms", "", "< 5 ms", "", ""};
    verdict(latency, p99, 5.0, p99 < 5.0);
    table.push_back(latency);
    const double startMedian = median(r.startups);
    Row startup{"start to complete settings screen, median of " + std::to_string(r.startups.size()),
                fixed(startMedian, 2) + " ms",
                "min " + fixed(*std::min_element(r.startups.begin(), r.startups.end()), 2) + ", max " +
                    fixed(*std::max_element(r.startups.begin(), r.startups.end()), 2) + " ms",
                "< 50 ms", "", ""};
    verdict(startup, startMedian, 50.0, startMedian < 50.0);
    table.push_back(startup);

    printTable(table);

    std::cout << "\n";
    if (!modelKnown) std::cout << "screens not checked against the system's model: " << r.modelProblem << "\n";
    if (!r.optimumProblem.empty()) std::cout << "the optimum replayed wrong: " << r.optimumProblem << "\n";
    for (std::size_t i = 0; i < r.frames.size(); ++i)
        if (modelKnown && !r.frames[i].modelCheck.empty())
            std::cout << "  frame " << i << " (" << r.frames[i].label
                      << "): " << r.frames[i].modelCheck << "\n";
    for (const Reference& ref : r.references) {
        if (!ref.problem.empty()) std::cout << "ncurses " << ref.terminal << ": " << ref.problem << "\n";
        if (!ref.firstMismatch.empty())
            std::cout << "ncurses " << ref.terminal << ", first mismatch " << ref.firstMismatch << "\n";
    }
    std::cout << "after the self-boot wait the process runs: "
              << (r.handedOverTo.empty() ? "still melquard.exe (no hand-over seen)" : r.handedOverTo)
              << "\n";
    // Where the bytes go: glyphs, which the floor counts, and control
    // sequences, which it does not.
    auto split = [&](const std::string& who, bool keys, const std::function<std::string(const Frame&)>& wire) {
        WireBreakdown sum;
        for (std::size_t i = keys ? 1 : 0; i < (keys ? r.frames.size() : 1); ++i) {
            const WireBreakdown w = breakDown(wire(r.frames[i]));
            sum.glyphs += w.glyphs;
            sum.glyphBytes += w.glyphBytes;
            sum.controlBytes += w.controlBytes;
        }
        return who + " " + std::to_string(sum.glyphs) + " cells in " + std::to_string(sum.glyphBytes) +
               " glyph bytes + " + std::to_string(sum.controlBytes) + " control bytes";
    };
    for (bool keys : {false, true}) {
        std::cout << (keys ? "keys: " : "start: ")
                  << split("melquard.exe", keys, [](const Frame& f) { return f.wire; });
        for (std::size_t t = 0; t < r.references.size(); ++t)
            std::cout << "; " << split("ncurses " + r.references[t].terminal, keys,
                                       [t](const Frame& f) { return f.reference[t].wire; });
        std::cout << "\n";
    }
    bool sameStart = true;
    for (long b : r.startupBytes) sameStart = sameStart && b == r.startupBytes.front();
    std::cout << "starts with the notice, skipped: " << noticesSkipped
              << "; bytes per start " << (sameStart ? "always " : "varying, first ")
              << r.startupBytes.front() << "\n";

    if (frames) {
        std::cout << "\n frame  key          bytes  optimum  floor  cells";
        for (const Reference& ref : r.references) std::cout << "  " << ref.terminal;
        std::cout << "\n";
        for (std::size_t i = 0; i < r.frames.size(); ++i) {
            const Frame& f = r.frames[i];
            char line[128];
            std::snprintf(line, sizeof line, " %5zu  %-10s %7ld  %7s  %5ld  %5d", i, f.label.c_str(),
                          f.bytes, f.optimum < 0 ? "n/a" : std::to_string(f.optimum).c_str(),
                          f.floor, f.changed);
            std::cout << line;
            for (std::size_t t = 0; t < r.references.size(); ++t) {
                std::snprintf(line, sizeof line, "  %*ld", static_cast<int>(r.references[t].terminal.size()),
                              f.reference[t].bytes);
                std::cout << line;
            }
            std::cout << "\n";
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
    for (std::size_t t = 0; t < r.references.size(); ++t)
        text << "ncurses " << r.references[t].terminal << " setup (" << r.references[t].setupBytes
             << " bytes)\n";
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const Frame& f = r.frames[i];
        text << "frame " << i << " (" << f.label << "): melquard.exe " << f.bytes << ", floor "
             << f.floor << "\n  melquard.exe: " << readable(f.wire) << "\n";
        for (std::size_t t = 0; t < r.references.size(); ++t)
            text << "  ncurses " << r.references[t].terminal << " (" << f.reference[t].bytes
                 << "): " << readable(f.reference[t].wire) << "\n";
    }
}

Options parse(int argc, char** argv) {
    const std::string usage =
        "usage: melquard_bench [--program FILE] [--stand-ins DIR] [--frames] [--dump DIR] [--keep]\n"
        "  --program FILE    the program to measure (default: the one built with the benchmark)\n"
        "  --stand-ins DIR   the product's other files (default: the source tree's demo/)\n"
        "  --frames          also print the bytes of every frame\n"
        "  --dump DIR        write every frame's bytes, the program's and ncurses's, to DIR/frames.txt\n"
        "  --keep            keep the product directories the runs used";
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames") o.frames = true;
        else if (a == "--keep") o.keep = true;
        else if (a == "--program" && i + 1 < argc) o.program = argv[++i];
        else if (a == "--stand-ins" && i + 1 < argc) o.standIns = argv[++i];
        else if (a == "--dump" && i + 1 < argc) o.dump = argv[++i];
        else throw Failure(usage);
    }
    if (!fs::is_regular_file(o.program)) throw Failure("no program at " + o.program.string());
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        Workspace work(options);
        Results r;
        auto step = [](const char* what) { std::cerr << "... " << what << "\n"; };
        step("start, 10 s idle, 40 keys");
        measureWireAndIdle(work, r);
        const Screen startScreen = r.frames.front().screen;
        step("the same screens from the system's routines in process");
        checkAgainstModel(work, r);
        step("the same screens through ncurses");
        compareWithReferences(r);
        step("less waiting, 10 s and 3 s");
        r.settingsIdle.less = measureLess(work, idlePeriod);
        r.bootIdle.less = measureLess(work, bootWaitPeriod);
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
