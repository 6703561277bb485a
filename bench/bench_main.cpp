// Drives melquard.exe in a pseudo-terminal in product directories it lays
// out itself and prints one table, every figure beside its peer from the
// same run: the cost of waiting, start-up time and key latency beside a
// program that blocks (less), bytes on the wire beside an independent
// optimum and ncurses, bursts of keys, and the lag behind a slow link; the
// window's start, keys and waits beside a least SDL program of its own; the
// terminal's start beside a build without the window.
#include <signal.h>
#include <sys/ioctl.h>
#include <sys/prctl.h>
#include <sys/wait.h>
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
#include <thread>
#include <vector>

#include "cpu_time.h"
#include "goals.h"
#include "key_sequences.h"
#include "model_frames.h"
#include "ncurses_reference.h"
#include "optimal_renderer.h"
#include "page_cache.h"
#include "program_session.h"
#include "screen.h"
#include "stats.h"
#include "window_part.h"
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
constexpr int latencyKeys = 300;
constexpr int startPairs = 40;
// The slow link: a terminal reached over 9600 baud, a key held down.
constexpr double linkBytesPerSecond = 960;
constexpr double keysPerSecond = 30;
constexpr milliseconds typingPeriod{10000};

struct Options {
    fs::path program = MELQUARD_PROGRAM;
    fs::path standIns = MELQUARD_DEMO_DIR;
    fs::path withoutWindow;  // the same program built without the window, when given
    fs::path windowPeer = MELQUARD_WINDOW_PEER;
    fs::path dump;  // where to write each frame's bytes, when given
    bool frames = false;
    bool keep = false;
    int runs = 1;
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
    std::string fresh() { return freshWith(options_.program); }
    // The same with another build of the program.
    std::string freshWith(const fs::path& program) {
        directories_.push_back(
            std::make_unique<harness::ProductDirectory>(program, options_.standIns));
        if (options_.keep) directories_.back()->keep();
        return directories_.back()->path().string();
    }
    // A directory with a text for less to show.
    std::string forLess() {
        const std::string dir = fresh();
        std::ofstream text(fs::path(dir) / "pages.txt");
        for (int i = 1; i <= 200; ++i) text << "line " << i << " of a text a user reads\n";
        return dir;
    }

private:
    const Options& options_;
    std::vector<std::unique_ptr<harness::ProductDirectory>> directories_;
};

ProgramStart lessIn(const std::string& dir) {
    return ProgramStart{
        dir, {"less", "pages.txt"}, "xterm-256color", {"LESSHISTFILE=-", "LESS="}, rows, columns};
}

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
// `beforeEach` runs before every start, the retries after a notice too.
Started startWithoutNotice(const std::string& dir,
                           const std::function<bool(const Screen&)>& complete, bool settleAfter,
                           const std::function<void()>& beforeEach = {}) {
    for (int attempt = 0; attempt < 40; ++attempt) {
        if (beforeEach) beforeEach();
        auto session = std::make_unique<ProgramSession>(dir, program, rows, columns);
        auto done = session->waitFor([&](const Screen& s) { return showsNotice(s) || complete(s); },
                                     milliseconds(5000));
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

// less, started and settled: the screen it waits on.
std::unique_ptr<ProgramSession> startLess(const std::string& dir) {
    auto s = std::make_unique<ProgramSession>(lessIn(dir));
    if (!s->waitFor([](const Screen& sc) { return sc.contains("line 24 of"); }, milliseconds(5000)))
        throw Failure("less did not show its text within 5 s (is it installed?)");
    s->waitQuiet(settle * 2, milliseconds(3000));
    return s;
}

// What ncurses wrote for one frame under one terminfo entry.
struct ReferenceFrame {
    std::string wire;
    long bytes = 0;
};

struct Frame {
    Frame(std::string l, std::string w, Screen s)
        : label(std::move(l)),
          wire(std::move(w)),
          bytes(static_cast<long>(wire.size())),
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
    long optimumWithRepeat = -1;  // the same with REP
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
    CpuShare less;
};

// Key to frame complete, the program's and less's, in the same run.
struct Latency {
    std::vector<double> program, less;
};

// Bursts of keys in one write, and the same keys one at a time.
struct Bursts {
    long thereAndBack = -1;  // 100 keys that end where they began
    long oneByOne = -1;      // the same keys, each alone
    long endsOn = -1;        // 99 keys that end one option to the right
    long oneKey = -1;        // that one key alone
    bool endsRight = false;  // the burst leaves the screen the one key does
};

// Behind a slow link: from the last key to the last byte of its frame.
struct Lag {
    double seconds = -1;
    long bytes = 0;
};

struct RunResults {
    Waiting settingsIdle, bootIdle;
    long idleBytes = 0;
    std::vector<Frame> frames;  // [0] is the start
    std::string handedOverTo;
    Latency idle, busy;
    std::vector<double> programStarts, lessStarts;  // paired, interleaved
    // The same with each program's own files dropped from the page cache
    // before each start, and the largest share of the program's file that
    // was still there after the drop.
    std::vector<double> coldProgramStarts, coldLessStarts;
    double residentAfterDrop = 0;
    std::vector<long> startupBytes;
    Bursts bursts;
    Lag programLag, lessLag;
    // The terminal's start of the program beside that of its build without
    // the window, paired and interleaved; whether every start wrote the
    // same bytes.
    std::vector<double> withWindowStarts, withoutWindowStarts;
    bool buildsWriteTheSame = true;
    WindowResults window;
    std::string loadBefore, loadAfter;
};

// What the first run's screens give, for every run.
struct Shared {
    std::vector<Reference> references;
    std::string modelProblem;
    std::string optimumProblem;  // why the optimum's replay is not the model's picture
    long statesLeftOut = 0;
};

void requireRunning(const ProgramSession& s, const std::string& during) {
    if (s.ended()) throw Failure("the program ended " + during);
}

CpuTime cpuTimeOf(const ProgramSession& s, const std::string& during) {
    return requireCpuTime(s.pid(), "the program " + during);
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
// screen of text, which blocks until a key comes.
CpuShare measureLessWaiting(Workspace& work, milliseconds period) {
    auto s = startLess(work.forLess());
    const CpuShare share = measureWait(*s, period, "while less waited");
    s->press(charKey('q'));
    return share;
}

// The start and the forty keys, with the idle wait in between.
void measureWireAndIdle(Workspace& work, RunResults& out) {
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
        out.frames.emplace_back(
            key.label(), s.transcript().substr(static_cast<std::size_t>(before)), s.screen());
    }
}

void checkAgainstModel(Workspace& work, RunResults& run, Shared& shared) {
    try {
        const std::vector<ModelFrame> model = modelFrames(work.fresh(), wireSequence());
        std::vector<std::string> wires;
        for (std::size_t i = 0; i < run.frames.size(); ++i) {
            run.frames[i].modelCheck = compareWithModel(model[i], run.frames[i].screen);
            wires.push_back(run.frames[i].wire);
        }
        // The fewest bytes that draw the same screens, each key's from the
        // state the program's frame before it left the terminal in.
        OptimumRules rules;
        rules.rows = rows;
        rules.columns = columns;
        const OptimalRendering optimum = renderOptimally(model, wires, rules);
        rules.repeat = true;
        const OptimalRendering repeated = renderOptimally(model, wires, rules);
        shared.optimumProblem = !optimum.problem.empty() ? optimum.problem : repeated.problem;
        shared.statesLeftOut = optimum.statesLeftOut + repeated.statesLeftOut;
        if (optimum.frames.size() == run.frames.size() &&
            repeated.frames.size() == run.frames.size())
            for (std::size_t i = 0; i < run.frames.size(); ++i) {
                run.frames[i].optimum = static_cast<long>(optimum.frames[i].size());
                run.frames[i].optimumWithRepeat = static_cast<long>(repeated.frames[i].size());
            }
    } catch (const std::exception& e) {
        shared.modelProblem = e.what();
    }
}

// Each frame beside the floor and ncurses under each entry.
void compareWithReferences(RunResults& run, Shared& shared) {
    Screen previous(rows, columns);  // what a terminal shows before anything is drawn
    for (Frame& f : run.frames) {
        f.changed = changedCells(previous, f.screen);
        f.changesNothing = &f != &run.frames.front() && f.screen == previous;
        f.floor = lowerBoundBytes(previous, f.screen);
        previous = f.screen;
    }
    for (const std::string& terminal : referenceTerminals) {
        NcursesReference reference(rows, columns, terminal);
        Reference r{terminal, reference.setupBytes(), 0, {}, {}};
        for (Frame& f : run.frames) {
            const long bytes = reference.render(f.screen);
            f.reference.push_back({reference.lastFrame(), bytes});
            if (!(reference.shown() == f.screen) && r.mismatches++ == 0)
                r.firstMismatch = f.label + ": " + firstDifference(reference.shown(), f.screen);
        }
        r.problem = reference.problem();
        shared.references.push_back(std::move(r));
    }
}

// A session and the keys it is timed with: a round of them, settled,
// gives the picture each key must reach, and must come back to where it
// began.
struct Timed {
    ProgramSession& session;
    std::vector<Key> cycle;
    std::string who;
    std::vector<Screen> targets;
    std::vector<double>& latencies;
};

void prepare(Timed& t) {
    ProgramSession& s = t.session;
    // A first round unmeasured: less's prompt changes with its first key.
    for (const Key& key : t.cycle) {
        s.press(key);
        s.waitQuiet(settle, milliseconds(3000));
    }
    const Screen start = s.screen();
    Screen previous = start;
    for (const Key& key : t.cycle) {
        s.press(key);
        s.waitQuiet(settle, milliseconds(3000));
        requireRunning(s, "during the latency keys of " + t.who);
        t.targets.push_back(s.screen());
        if (t.targets.back() == previous)
            throw Failure("the latency key " + key.label() + " did not change the screen of " +
                          t.who);
        previous = t.targets.back();
    }
    if (!(t.targets.back() == start))
        throw Failure("the latency keys did not bring " + t.who + " back to its start");
}

// Key to frame complete: from the key written to the read after which the
// screen shows that key's frame. The program's keys and less's take turns,
// so that whatever else the machine does falls on both alike, with pauses
// of varying length between them, so that the keys do not fall into step
// with the program's own timeouts.
void timeKeys(Timed& a, Timed& b) {
    prepare(a);
    prepare(b);
    std::mt19937 random(8);
    std::uniform_int_distribution<int> pause(5, 25);
    for (int i = 0; i < latencyKeys; ++i)
        for (Timed* t : {&a, &b}) {
            const std::size_t k = static_cast<std::size_t>(i) % t->cycle.size();
            const auto sent = t->session.press(t->cycle[k]);
            const auto done = t->session.waitFor(
                [&](const Screen& sc) { return sc == t->targets[k]; }, milliseconds(2000));
            if (!done)
                throw Failure("the key " + t->cycle[k].label() +
                              " did not reach its frame in 2 s (" + t->who + ")");
            t->latencies.push_back(millisecondsBetween(sent, *done));
            t->session.drainFor(milliseconds(pause(random)));
        }
}

// less scrolls a line down and back up.
std::vector<Key> lessCycle() { return {charKey('j'), charKey('k')}; }

// Every core kept busy, for as long as the object lives: processes that
// spin at the lowest priority, ended by their pid. (At the same priority
// as the programs, one key in a hundred or so waits a scheduler tick, 4 to
// 5 ms, whichever program it is: the 99th percentile of a few hundred keys
// would tell which one had the bad luck, not which one is slower.) A
// benchmark killed on its own, with no destructor run, takes them along.
class BusyCores {
public:
    BusyCores() {
        const long cores = std::max(1L, sysconf(_SC_NPROCESSORS_ONLN));
        const pid_t parent = getpid();
        for (long i = 0; i < cores; ++i) {
            const pid_t pid = fork();
            if (pid == 0) {
                // The parent may have died before the request was made.
                if (prctl(PR_SET_PDEATHSIG, SIGKILL) != 0 || getppid() != parent) _exit(0);
                [[maybe_unused]] const int niceness = nice(19);
                volatile unsigned long spin = 0;
                for (;;) spin = spin + 1;
            }
            if (pid > 0) spinners_.push_back(pid);
        }
    }
    ~BusyCores() {
        for (const pid_t pid : spinners_) ::kill(pid, SIGKILL);
        for (const pid_t pid : spinners_) {
            int status = 0;
            while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
            }
        }
    }
    BusyCores(const BusyCores&) = delete;
    BusyCores& operator=(const BusyCores&) = delete;

private:
    std::vector<pid_t> spinners_;
};

void measureLatency(Workspace& work, const Screen& startScreen, Latency& out) {
    Started st = startWithoutNotice(
        work.fresh(), [&](const Screen& s) { return s == startScreen; }, true);
    auto less = startLess(work.forLess());
    Timed program{*st.session, latencyCycle(), "melquard.exe", {}, out.program};
    Timed pager{*less, lessCycle(), "less", {}, out.less};
    timeKeys(program, pager);
}

// Each program's own files, for a cold start: its file and the shared
// libraries that the other does not map (those they share, the C library
// and the loader, stay where they are for both, as on a desktop where every
// process maps them).
std::pair<std::vector<std::string>, std::vector<std::string>> ownFiles(const std::string& program,
                                                                       const std::string& less) {
    std::vector<std::string> programLibraries = sharedLibraries(program),
                             lessLibraries = sharedLibraries(less);
    auto apart = [](const std::string& file, const std::vector<std::string>& own,
                    const std::vector<std::string>& others) {
        std::vector<std::string> files = {file};
        for (const std::string& library : own)
            if (std::find(others.begin(), others.end(), library) == others.end())
                files.push_back(library);
        return files;
    };
    return {apart(program, programLibraries, lessLibraries),
            apart(less, lessLibraries, programLibraries)};
}

// Start to the complete screen, the program's and less's in turn on the
// same pseudo-terminal size (the one first in every other pair), so that
// the machine's changing load falls on both alike. Cold: each program's own
// files dropped from the page cache before each of its starts.
void measureStartups(Workspace& work, const Screen& startScreen, RunResults& out, bool cold) {
    const std::string dir = work.fresh();
    const std::string lessDir = work.forLess();
    const Screen lessScreen = startLess(lessDir)->screen();
    const std::string lessFile = onPath("less");
    if (cold && lessFile.empty()) throw Failure("less is not on PATH");
    const auto [programFiles, lessFiles] =
        cold ? ownFiles((fs::path(dir) / "melquard.exe").string(), lessFile)
             : std::pair<std::vector<std::string>, std::vector<std::string>>{};
    auto drop = [&](const std::vector<std::string>& files) {
        for (const std::string& file : files) evictFromPageCache(file);
    };
    auto programStart = [&] {
        Started st = startWithoutNotice(
            dir, [&](const Screen& s) { return s == startScreen; }, false,
            [&] {
                if (!cold) return;
                drop(programFiles);
                out.residentAfterDrop =
                    std::max(out.residentAfterDrop, residentShare(programFiles.front()));
            });
        (cold ? out.coldProgramStarts : out.programStarts)
            .push_back(millisecondsBetween(st.session->started(), st.complete));
        if (!cold) out.startupBytes.push_back(st.session->bytesReceived());
    };
    auto lessStart = [&] {
        if (cold) drop(lessFiles);
        ProgramSession s(lessIn(lessDir));
        const auto done =
            s.waitFor([&](const Screen& sc) { return sc == lessScreen; }, milliseconds(5000));
        if (!done) throw Failure("less did not show its screen again within 5 s");
        (cold ? out.coldLessStarts : out.lessStarts)
            .push_back(millisecondsBetween(s.started(), *done));
    };
    for (int pair = 0; pair < startPairs; ++pair) {
        if (pair % 2 == 0) {
            programStart();
            lessStart();
        } else {
            lessStart();
            programStart();
        }
    }
}

// The terminal's start, as above, of the program beside the same program
// built without the window: the window's code must cost a terminal user
// nothing.
void measureTerminalBuilds(Workspace& work, const Options& options, const Screen& startScreen,
                           RunResults& out) {
    const std::string with = work.fresh();
    const std::string without = work.freshWith(options.withoutWindow);
    std::string firstBytes;
    auto start = [&](const std::string& dir, std::vector<double>& times) {
        Started st = startWithoutNotice(
            dir, [&](const Screen& s) { return s == startScreen; }, false);
        times.push_back(millisecondsBetween(st.session->started(), st.complete));
        if (firstBytes.empty()) firstBytes = st.session->transcript();
        out.buildsWriteTheSame = out.buildsWriteTheSame && st.session->transcript() == firstBytes;
    };
    for (int pair = 0; pair < startPairs; ++pair) {
        if (pair % 2 == 0) {
            start(with, out.withWindowStarts);
            start(without, out.withoutWindowStarts);
        } else {
            start(without, out.withoutWindowStarts);
            start(with, out.withWindowStarts);
        }
    }
}

// The command name of a process, as /proc/<pid>/comm gives it.
std::string processName(pid_t pid) {
    std::ifstream comm("/proc/" + std::to_string(pid) + "/comm");
    std::string name;
    std::getline(comm, name);
    return name;
}

void measureBootWait(Workspace& work, const Screen& startScreen, RunResults& out) {
    Started st = startWithoutNotice(
        work.fresh(), [&](const Screen& s) { return s == startScreen; }, true);
    ProgramSession& s = *st.session;
    const std::string self = processName(s.pid());
    s.press(charKey('B'));
    s.waitQuiet(settle, milliseconds(3000));
    s.press(charKey(' '));
    auto shown =
        s.waitFor([](const Screen& sc) { return sc.contains(bootMessage); }, milliseconds(5000));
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

// A paste or a key held down: 100 keys in one write that end where they
// began, 99 that end one option to the right, each beside the same keys
// sent one at a time.
void measureBursts(Workspace& work, const Screen& startScreen, Bursts& out) {
    Started st = startWithoutNotice(
        work.fresh(), [&](const Screen& s) { return s == startScreen; }, true);
    ProgramSession& s = *st.session;
    const std::string right = s.keyBytes(namedKey(KeyName::right));
    const std::string left = s.keyBytes(namedKey(KeyName::left));
    auto written = [&](const std::string& keys) {
        const long before = s.bytesReceived();
        s.type(keys);
        s.waitQuiet(settle, milliseconds(3000));
        requireRunning(s, "after a burst of keys");
        return s.bytesReceived() - before;
    };
    out.oneKey = written(right);
    const Screen onOne = s.screen();
    written(left);
    // Counted from the first key's bytes to the last's, the output quiet:
    // a frame still coming counts here, not in the burst after it.
    const long beforeOneByOne = s.bytesReceived();
    for (int i = 0; i < 50; ++i)
        for (const std::string* key : {&right, &left}) {
            s.type(*key);
            const Screen& target = key == &right ? onOne : startScreen;
            if (!s.waitFor([&](const Screen& sc) { return sc == target; }, milliseconds(2000)))
                throw Failure("a key sent alone did not reach its frame in 2 s");
        }
    s.waitQuiet(settle, milliseconds(3000));
    out.oneByOne = s.bytesReceived() - beforeOneByOne;
    std::string thereAndBack, endsOn;
    for (int i = 0; i < 50; ++i) thereAndBack += right + left;
    for (int i = 0; i < 49; ++i) endsOn += right + left;
    endsOn += right;
    out.thereAndBack = written(thereAndBack);
    out.endsOn = written(endsOn);
    out.endsRight = s.screen() == onOne;
}

// Keys at 30 a second for ten seconds while the terminal is reached over a
// link of 960 bytes a second (what it has not read yet waits in the
// pseudo-terminal, which takes some 20 KB before a write is refused): from
// the last key to the last byte its frame needs on the screen.
Lag lagBehindSlowLink(ProgramSession& s, const std::vector<Key>& keys) {
    std::vector<std::string> bytes;
    for (const Key& k : keys) bytes.push_back(s.keyBytes(k));
    const long before = s.bytesReceived();
    const auto start = Clock::now();
    const int total =
        static_cast<int>(keysPerSecond * std::chrono::duration<double>(typingPeriod).count());
    int sent = 0;
    double allowance = 0;
    auto last = start, lastKey = start, lastArrival = start;
    for (;;) {
        const auto now = Clock::now();
        while (sent < total && now >= start + std::chrono::duration<double>(sent / keysPerSecond)) {
            s.type(bytes[static_cast<std::size_t>(sent) % bytes.size()]);
            lastKey = Clock::now();
            ++sent;
        }
        // What the link carries in the time passed, a few milliseconds' worth at most.
        allowance = std::min(
            allowance + linkBytesPerSecond * std::chrono::duration<double>(now - last).count(),
            linkBytesPerSecond * 0.01);
        last = now;
        const std::string got = s.readAtMost(static_cast<std::size_t>(allowance));
        allowance -= static_cast<double>(got.size());
        if (!got.empty()) lastArrival = Clock::now();
        int waiting = 0;
        ::ioctl(s.master(), FIONREAD, &waiting);
        if (sent == total && waiting == 0 && now - lastArrival > settle * 2) break;
        if (now - start > std::chrono::seconds(120))
            throw Failure("the slow link did not drain in two minutes");
        std::this_thread::sleep_for(milliseconds(2));
    }
    return Lag{std::chrono::duration<double>(lastArrival - lastKey).count(),
               s.bytesReceived() - before};
}

void measureLag(Workspace& work, const Screen& startScreen, RunResults& out) {
    Started st = startWithoutNotice(
        work.fresh(), [&](const Screen& s) { return s == startScreen; }, true);
    out.programLag = lagBehindSlowLink(*st.session, latencyCycle());
    auto less = startLess(work.forLess());
    out.lessLag =
        lagBehindSlowLink(*less, {charKey('j'), charKey('j'), charKey('k'), charKey('k')});
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one, five, fifteen;
    in >> one >> five >> fifteen;
    return one + " " + five + " " + fifteen;
}

RunResults measureRun(Workspace& work, const Options& options, int run,
                      const Screen* startScreenOfFirst) {
    const int runs = options.runs;
    RunResults r;
    r.loadBefore = loadAverage();
    auto step = [&](const char* what) {
        std::cerr << "... " << (runs > 1 ? "run " + std::to_string(run + 1) + ": " : "") << what
                  << "\n";
    };
    step("start, 10 s idle, 40 keys");
    measureWireAndIdle(work, r);
    const Screen startScreen = startScreenOfFirst ? *startScreenOfFirst : r.frames.front().screen;
    step("less waiting, 10 s and 3 s");
    r.settingsIdle.less = measureLessWaiting(work, idlePeriod);
    r.bootIdle.less = measureLessWaiting(work, bootWaitPeriod);
    step("latency, 300 keys each in turn with less, the machine as it is");
    measureLatency(work, startScreen, r.idle);
    step("latency, 300 keys each in turn with less, every core busy at nice 19");
    {
        BusyCores busy;
        measureLatency(work, startScreen, r.busy);
    }
    step("40 starts each, in turn with less");
    measureStartups(work, startScreen, r, false);
    step("40 starts each from the disk (the files dropped from the page cache), in turn with less");
    measureStartups(work, startScreen, r, true);
    step("bursts of keys");
    measureBursts(work, startScreen, r.bursts);
    step("10 s of keys over a slow link, each");
    measureLag(work, startScreen, r);
    step("self-boot wait");
    measureBootWait(work, startScreen, r);
    if (!options.withoutWindow.empty()) {
        step("40 starts each in the terminal, in turn with the build without the window");
        measureTerminalBuilds(work, options, startScreen, r);
    }
#ifdef BENCH_WINDOW_PART
    WindowPartOptions window;
    window.freshDirectory = [&] { return work.fresh(); };
    window.peer = options.windowPeer.string();
    r.window = measureWindow(window);
#else
    r.window.skipped = "the benchmark was built without libx11-dev";
#endif
    r.loadAfter = loadAverage();
    return r;
}

// ---- The table

std::string fixed(double v, int decimals) {
    char b[64];
    std::snprintf(b, sizeof b, "%.*f", decimals, v);
    return b;
}

std::string percent(double share) { return fixed(share * 100, 3) + " %"; }

struct Row {
    std::string measure, figure, peer, ratio, goal, met, spread;
};

void printTable(const std::vector<Row>& table, int runs) {
    const std::vector<std::string> head = {
        "measure",
        "melquard.exe",
        "peer (same run)",
        "ratio",
        "goal",
        "met",
        "spread over " + std::to_string(runs) + " run" + (runs > 1 ? "s" : "")};
    auto cellsOf = [](const Row& r) {
        return std::vector<std::string>{r.measure, r.figure, r.peer,  r.ratio,
                                        r.goal,    r.met,    r.spread};
    };
    auto displayWidth = [](const std::string& s) {
        std::size_t n = 0;
        for (unsigned char ch : s)
            if ((ch & 0xC0) != 0x80) ++n;
        return n;
    };
    std::vector<std::size_t> width(head.size());
    for (std::size_t i = 0; i < head.size(); ++i) width[i] = displayWidth(head[i]);
    for (const Row& r : table) {
        auto c = cellsOf(r);
        for (std::size_t i = 0; i < c.size(); ++i)
            width[i] = std::max(width[i], displayWidth(c[i]));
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

// A figure over the runs: its median, and min-max as the spread.
struct OverRuns {
    std::vector<double> values;
    double middle() const { return median(values); }
    std::string spread(int decimals, const std::string& unit = "") const {
        if (values.size() < 2) return "-";
        return fixed(*std::min_element(values.begin(), values.end()), decimals) + "-" +
               fixed(*std::max_element(values.begin(), values.end()), decimals) + unit;
    }
};

template <class F>
OverRuns over(const std::vector<RunResults>& runs, F figure) {
    OverRuns o;
    for (const RunResults& r : runs) o.values.push_back(figure(r));
    return o;
}

// The verdict over the runs: met in every one of them.
std::string metIn(const std::vector<RunResults>& runs,
                  const std::function<bool(const RunResults&)>& met) {
    int n = 0;
    for (const RunResults& r : runs) n += met(r);
    if (n == static_cast<int>(runs.size())) return "yes";
    return "NO (" + std::to_string(n) + " of " + std::to_string(runs.size()) + ")";
}

long sumOf(const RunResults& r, std::size_t first, std::size_t last, long Frame::*field) {
    long sum = 0;
    for (std::size_t i = first; i < last; ++i) sum += r.frames[i].*field;
    return sum;
}

std::string ncursesBytes(const RunResults& r, const Shared& shared, std::size_t first,
                         std::size_t last, bool withSetup) {
    std::string text = "ncurses";
    for (std::size_t t = 0; t < shared.references.size(); ++t) {
        long bytes = 0;
        for (std::size_t i = first; i < last; ++i) bytes += r.frames[i].reference[t].bytes;
        text += (t ? ", " : " ") + shared.references[t].terminal + " " + std::to_string(bytes);
        if (withSetup) text += " + " + std::to_string(shared.references[t].setupBytes) + " setup";
    }
    return text;
}

// The bytes of frames first..last-1 against the optimum, beside ncurses,
// the optimum with REP and the floor.
Row bytesRow(const std::vector<RunResults>& runs, const Shared& shared, const std::string& what,
             std::size_t first, std::size_t last) {
    const RunResults& r = runs.front();
    bool known = true;
    for (std::size_t i = first; i < last; ++i) known = known && r.frames[i].optimum >= 0;
    const long bytes = sumOf(r, first, last, &Frame::bytes);
    const long optimum = sumOf(r, first, last, &Frame::optimum);
    long changed = 0;
    for (std::size_t i = first; i < last; ++i) changed += r.frames[i].changed;
    Row row{what, std::to_string(bytes),
            // The first screen's runs are too many for every order: the
            // optimum says how far from reading order it searched them.
            (first == 0 ? "optimum (run orders " + std::to_string(OptimumRules{}.window) + " wide) "
                        : std::string("optimum ")) +
                (known ? std::to_string(optimum) : "n/a"),
            "", "", "", ""};
    row.peer += "; with REP " +
                (known ? std::to_string(sumOf(r, first, last, &Frame::optimumWithRepeat)) : "n/a") +
                "; " + ncursesBytes(r, shared, first, last, first == 0) + "; floor " +
                std::to_string(sumOf(r, first, last, &Frame::floor)) + " (" +
                std::to_string(changed) + " cells)";
    row.goal = "<= " + fixed(goals::bytesOverOptimum, 2) + " x optimum" +
               (known ? " = " + fixed(optimum * goals::bytesOverOptimum, 0) : std::string());
    row.ratio = known ? fixed(double(bytes) / double(optimum), 4) : "n/a";
    row.met = known ? metIn(runs,
                            [&](const RunResults& run) {
                                return goals::bytesMet(sumOf(run, first, last, &Frame::bytes),
                                                       sumOf(run, first, last, &Frame::optimum));
                            })
                    : "n/a";
    bool same = true;
    for (const RunResults& run : runs)
        same = same && sumOf(run, first, last, &Frame::bytes) == bytes;
    row.spread = runs.size() < 2 ? "-" : same ? "the same bytes" : "bytes differ";
    return row;
}

// A figure of the program's beside its peer's (less unless named): the
// median over the runs of each, and of each run's ratio.
Row timeRow(const std::vector<RunResults>& runs, const std::string& what,
            const std::function<double(const RunResults&)>& program,
            const std::function<double(const RunResults&)>& less, double limit,
            const std::string& unit, int decimals, const std::string& peer = "less") {
    const OverRuns p = over(runs, program), l = over(runs, less);
    const OverRuns ratio = over(runs, [&](const RunResults& r) { return program(r) / less(r); });
    Row row{what,
            fixed(p.middle(), decimals) + unit,
            peer + " " + fixed(l.middle(), decimals) + unit,
            fixed(ratio.middle(), 2),
            "",
            "",
            ""};
    if (limit > 0) {
        row.goal = "<= " + fixed(limit, 1) + " x " + peer;
        row.met = metIn(runs, [&](const RunResults& r) { return program(r) <= limit * less(r); });
    } else {
        row.goal = "-";
        row.met = "-";
    }
    row.spread = p.spread(decimals, unit) + "; " + peer + " " + l.spread(decimals, unit) +
                 "; ratio " + ratio.spread(2);
    return row;
}

// The window's rows: its start and keys beside the peer's, its waits.
void windowRows(const std::vector<RunResults>& runs, std::vector<Row>& table) {
    const WindowResults& w = runs.front().window;
    auto mid = [](const std::vector<double>& v) { return median(v); };
    auto p99 = [](const std::vector<double>& v) { return percentile(v, 99); };
    for (const bool bus : {true, false}) {
        const auto starts = bus ? &WindowResults::withBus : &WindowResults::withoutBus;
        table.push_back(timeRow(
            runs,
            "window: start to its first complete frame, " +
                std::string(bus ? "a session bus" : "no session bus") + ", median of " +
                std::to_string((w.*starts).program.size()),
            [&](const RunResults& r) { return mid((r.window.*starts).program); },
            [&](const RunResults& r) { return mid((r.window.*starts).peer); },
            goals::windowStartOverPeer, " ms", 1, "peer"));
    }
    table.push_back(timeRow(
        runs, "window: key to its frame shown, median of " + std::to_string(w.programKeys.size()),
        [&](const RunResults& r) { return mid(r.window.programKeys); },
        [&](const RunResults& r) { return mid(r.window.peerKeys); }, 0, " ms", 2, "peer"));
    table.push_back(timeRow(
        runs, "window: key to its frame shown, 99th percentile",
        [&](const RunResults& r) { return p99(r.window.programKeys); },
        [&](const RunResults& r) { return p99(r.window.peerKeys); }, goals::windowKeyOverPeer,
        " ms", 2, "peer"));

    // Waiting with something to draw (the blink): beside the peer's, which
    // draws the same frames. With nothing to draw: near nothing at all.
    auto waitRows = [&](const std::string& what, WindowWait WindowResults::*wait, bool blinks) {
        auto figure = [&](bool cpu, bool peer) {
            return [=](const RunResults& r) {
                const CpuShare& c = peer ? (r.window.*wait).peer : (r.window.*wait).program;
                return cpu ? c.share : c.wakeupsPerSecond;
            };
        };
        const double seconds = (w.*wait).program.seconds;
        const std::string during = what + " (" + fixed(seconds, 2) + " s)";
        if (blinks) {
            Row wake = timeRow(runs, "window: wake-ups per second, " + what, figure(false, false),
                               figure(false, true), goals::blinkWakeupsOverPeer, " /s", 2, "peer");
            wake.peer += "; the blink's phase turns " + fixed(1000.0 / 320, 3) + " /s";
            table.push_back(wake);
            Row cpu = timeRow(
                runs, "window: CPU, " + during,
                [&](const RunResults& r) { return 100 * figure(true, false)(r); },
                [&](const RunResults& r) { return 100 * figure(true, true)(r); },
                goals::blinkCpuOverPeer, " %", 3, "peer");
            table.push_back(cpu);
            return;
        }
        const OverRuns wake = over(runs, figure(false, false)),
                       peerWake = over(runs, figure(false, true));
        table.push_back({"window: wake-ups per second, " + what, fixed(wake.middle(), 2) + " /s",
                         "peer " + fixed(peerWake.middle(), 2) + " /s", "-",
                         "<= " + fixed(goals::stillWakeupsPerSecond, 1) + " /s",
                         metIn(runs,
                               [&](const RunResults& r) {
                                   return figure(false, false)(r) <= goals::stillWakeupsPerSecond;
                               }),
                         wake.spread(2, " /s")});
        const OverRuns cpu = over(runs, figure(true, false)),
                       peerCpu = over(runs, figure(true, true));
        table.push_back({"window: CPU, " + during, percent(cpu.middle()),
                         "peer " + percent(peerCpu.middle()), "-",
                         "<= " + fixed(goals::stillCpuShare * 100, 2) + " % of a core",
                         metIn(runs,
                               [&](const RunResults& r) {
                                   return figure(true, false)(r) <= goals::stillCpuShare;
                               }),
                         cpu.spread(3, " %")});
    };
    waitRows("the notice (nothing blinks)", &WindowResults::notice, false);
    waitRows("the settings screen (its cursor blinks)", &WindowResults::blinking, true);
    waitRows("the settings screen, hidden", &WindowResults::hidden, false);
}

void report(const std::vector<RunResults>& runs, const Shared& shared, bool frames) {
    const RunResults& first = runs.front();
    std::vector<Row> table;

    auto waitingRows = [&](const std::string& what, Waiting RunResults::*w, double wakeupGoal) {
        constexpr double cpuGoal = 0.005;
        const OverRuns cpu = over(runs, [&](const RunResults& r) { return (r.*w).program.share; });
        const OverRuns lessCpu = over(runs, [&](const RunResults& r) { return (r.*w).less.share; });
        table.push_back(
            {"CPU, " + what + " (" + fixed((first.*w).program.seconds, 2) + " s)",
             percent(cpu.middle()), "less " + percent(lessCpu.middle()), "-", "<= 0.5 % of a core",
             metIn(runs, [&](const RunResults& r) { return (r.*w).program.share <= cpuGoal; }),
             cpu.spread(3, " %")});
        const OverRuns wake =
            over(runs, [&](const RunResults& r) { return (r.*w).program.wakeupsPerSecond; });
        const OverRuns lessWake =
            over(runs, [&](const RunResults& r) { return (r.*w).less.wakeupsPerSecond; });
        table.push_back({"wake-ups per second, " + what, fixed(wake.middle(), 1) + " /s",
                         "less " + fixed(lessWake.middle(), 1) + " /s", "-",
                         "<= " + fixed(wakeupGoal, 0) + " /s",
                         metIn(runs,
                               [&](const RunResults& r) {
                                   return (r.*w).program.wakeupsPerSecond <= wakeupGoal;
                               }),
                         wake.spread(1, " /s")});
    };
    waitingRows("settings screen waiting", &RunResults::settingsIdle, 1);
    waitingRows("self-boot wait", &RunResults::bootIdle, 2);

    table.push_back({"bytes written while the settings screen waited",
                     std::to_string(first.idleBytes), "", "-", "0",
                     metIn(runs, [](const RunResults& r) { return r.idleBytes == 0; }), "-"});
    table.push_back(bytesRow(runs, shared, "bytes, start to complete settings screen", 0, 1));
    table.push_back(bytesRow(runs, shared,
                             "bytes, " + std::to_string(first.frames.size() - 1) + " keys in all",
                             1, first.frames.size()));

    auto idleKeyBytes = [](const RunResults& r) {
        long bytes = 0;
        for (const Frame& f : r.frames)
            if (f.changesNothing) bytes += f.bytes;
        return bytes;
    };
    int idleKeys = 0;
    for (const Frame& f : first.frames) idleKeys += f.changesNothing;
    table.push_back({"bytes for keys that change nothing (" + std::to_string(idleKeys) + " keys)",
                     std::to_string(idleKeyBytes(first)), "", "-", "0",
                     metIn(runs, [&](const RunResults& r) { return idleKeyBytes(r) == 0; }), "-"});

    std::string overNcurses;
    int overAll = 0;
    for (std::size_t t = 0; t < shared.references.size(); ++t) {
        int n = 0;
        for (const Frame& f : first.frames) n += f.bytes > f.reference[t].bytes;
        overAll += n;
        overNcurses +=
            (t ? ", " : "") + std::to_string(n) + " (" + shared.references[t].terminal + ")";
    }
    table.push_back(
        {"frames with more bytes than ncurses, of " + std::to_string(first.frames.size()),
         overNcurses, "ncurses's setup not counted", "-", "0", overAll == 0 ? "yes" : "NO", "-"});

    // The run with the fewest screens like the system's own.
    int modelOk = static_cast<int>(first.frames.size());
    for (const RunResults& r : runs) {
        int ok = 0;
        for (const Frame& f : r.frames) ok += f.modelCheck.empty();
        modelOk = std::min(modelOk, ok);
    }
    std::string reproduced = "ncurses reproduced";
    for (std::size_t t = 0; t < shared.references.size(); ++t)
        reproduced += (t ? ", " : " ") +
                      std::to_string(first.frames.size() -
                                     static_cast<std::size_t>(shared.references[t].mismatches));
    const bool modelKnown = shared.modelProblem.empty();
    table.push_back(
        {"screens identical cell for cell to the system's own",
         modelKnown ? std::to_string(modelOk) + " of " + std::to_string(first.frames.size())
                    : "not checked",
         reproduced, "-", "all",
         modelKnown ? (modelOk == static_cast<int>(first.frames.size()) ? "yes" : "NO") : "n/a",
         "-"});

    const Bursts& b = first.bursts;
    table.push_back(
        {"bytes, 100 keys in one write that end where they began", std::to_string(b.thereAndBack),
         "the same keys one at a time " + std::to_string(b.oneByOne),
         fixed(double(b.thereAndBack) / double(b.oneByOne), 2), "0",
         metIn(runs, [](const RunResults& r) { return r.bursts.thereAndBack == 0; }), "-"});
    table.push_back({"bytes, 99 keys in one write that end one option on", std::to_string(b.endsOn),
                     "that one key alone " + std::to_string(b.oneKey),
                     fixed(double(b.endsOn) / double(b.oneKey), 2), "<= one key's, the same screen",
                     metIn(runs,
                           [](const RunResults& r) {
                               return r.bursts.endsRight && r.bursts.endsOn <= r.bursts.oneKey;
                           }),
                     "-"});
    const Row lag = timeRow(
        runs, "lag behind a 960 B/s link after 10 s of keys at 30/s",
        [](const RunResults& r) { return r.programLag.seconds; },
        [](const RunResults& r) { return r.lessLag.seconds; }, 0, " s", 2);
    table.push_back(lag);
    table.back().peer += " (" + std::to_string(first.lessLag.bytes) + " B; melquard.exe " +
                         std::to_string(first.programLag.bytes) + " B)";

    auto p99 = [](const std::vector<double>& v) { return percentile(v, 99); };
    auto mid = [](const std::vector<double>& v) { return median(v); };
    table.push_back(timeRow(
        runs, "key to frame complete, median of " + std::to_string(latencyKeys),
        [&](const RunResults& r) { return mid(r.idle.program); },
        [&](const RunResults& r) { return mid(r.idle.less); }, 0, " ms", 3));
    table.push_back(timeRow(
        runs, "key to frame complete, 99th percentile",
        [&](const RunResults& r) { return p99(r.idle.program); },
        [&](const RunResults& r) { return p99(r.idle.less); }, goals::latencyOverLess, " ms", 3));
    table.push_back(timeRow(
        runs, "the same, every core busy (nice 19)",
        [&](const RunResults& r) { return p99(r.busy.program); },
        [&](const RunResults& r) { return p99(r.busy.less); }, goals::latencyOverLess, " ms", 3));
    // With every core busy no core sleeps, so the median is the work a key
    // costs, not how long an idle core takes to wake.
    table.push_back(timeRow(
        runs, "every core busy, median of " + std::to_string(latencyKeys),
        [&](const RunResults& r) { return mid(r.busy.program); },
        [&](const RunResults& r) { return mid(r.busy.less); }, goals::busyKeyMedianOverLess, " ms",
        3));
    table.push_back(timeRow(
        runs, "start to complete screen, median of " + std::to_string(startPairs) + " pairs",
        [&](const RunResults& r) { return mid(r.programStarts); },
        [&](const RunResults& r) { return mid(r.lessStarts); }, goals::startupOverLess, " ms", 2));
    table.push_back(timeRow(
        runs, "the same, each program's own files dropped from the page cache",
        [&](const RunResults& r) { return mid(r.coldProgramStarts); },
        [&](const RunResults& r) { return mid(r.coldLessStarts); }, goals::coldStartupOverLess,
        " ms", 2));
    if (!first.withWindowStarts.empty()) {
        Row builds = timeRow(
            runs, "the same, beside the build without the window",
            [&](const RunResults& r) { return mid(r.withWindowStarts); },
            [&](const RunResults& r) { return mid(r.withoutWindowStarts); },
            goals::withWindowOverWithout, " ms", 2, "without");
        bool same = true;
        for (const RunResults& r : runs) same = same && r.buildsWriteTheSame;
        builds.peer += same ? " (every start the same bytes)" : " (the bytes differ)";
        if (!same) builds.met = "NO (bytes)";
        table.push_back(builds);
    }
    std::string windowSkipped;
    for (const RunResults& r : runs)
        if (windowSkipped.empty()) windowSkipped = r.window.skipped;
    if (windowSkipped.empty()) windowRows(runs, table);

    printTable(table, static_cast<int>(runs.size()));
    if (first.withWindowStarts.empty())
        std::cout
            << "\nthe terminal's start beside the build without the window: skipped, no such build "
               "given (--program-without-window; bench/run.sh builds one)\n";
    if (!windowSkipped.empty())
        std::cout << "\nthe window's part: skipped, " << windowSkipped << "\n";

    std::cout << "\n";
    for (std::size_t i = 0; i < runs.size(); ++i)
        std::cout << "run " << i + 1 << ": load average " << runs[i].loadBefore << " before, "
                  << runs[i].loadAfter << " after (" << sysconf(_SC_NPROCESSORS_ONLN)
                  << " cores)\n";
    if (!modelKnown)
        std::cout << "screens not checked against the system's model: " << shared.modelProblem
                  << "\n";
    if (!shared.optimumProblem.empty())
        std::cout << "the optimum replayed wrong: " << shared.optimumProblem << "\n";
    std::cout << "the optimum's search left out " << shared.statesLeftOut
              << " states for want of room\n";
    int beaten = 0;
    for (const Frame& f : first.frames) beaten += f.optimum >= 0 && f.bytes < f.optimum;
    if (beaten)
        std::cout
            << "frames the program drew in fewer bytes than the optimum (an operation it lacks): "
            << beaten << "\n";
    for (std::size_t run = 0; run < runs.size(); ++run)
        for (std::size_t i = 0; i < runs[run].frames.size(); ++i)
            if (modelKnown && !runs[run].frames[i].modelCheck.empty())
                std::cout << "  run " << run + 1 << ", frame " << i << " ("
                          << runs[run].frames[i].label << "): " << runs[run].frames[i].modelCheck
                          << "\n";
    for (const Reference& ref : shared.references) {
        if (!ref.problem.empty())
            std::cout << "ncurses " << ref.terminal << ": " << ref.problem << "\n";
        if (!ref.firstMismatch.empty())
            std::cout << "ncurses " << ref.terminal << ", first mismatch " << ref.firstMismatch
                      << "\n";
    }
    std::cout << "after the self-boot wait the process runs: "
              << (first.handedOverTo.empty() ? "still melquard.exe (no hand-over seen)"
                                             : first.handedOverTo)
              << "\n";
    // Where the bytes go: glyphs, which the floor counts, and control
    // sequences, which it does not.
    auto split = [&](const std::string& who, bool keys,
                     const std::function<std::string(const Frame&)>& wire) {
        WireBreakdown sum;
        for (std::size_t i = keys ? 1 : 0; i < (keys ? first.frames.size() : 1); ++i) {
            const WireBreakdown w = breakDown(wire(first.frames[i]));
            sum.glyphs += w.glyphs;
            sum.glyphBytes += w.glyphBytes;
            sum.controlBytes += w.controlBytes;
        }
        return who + " " + std::to_string(sum.glyphs) + " cells in " +
               std::to_string(sum.glyphBytes) + " glyph bytes + " +
               std::to_string(sum.controlBytes) + " control bytes";
    };
    for (bool keys : {false, true}) {
        std::cout << (keys ? "keys: " : "start: ")
                  << split("melquard.exe", keys, [](const Frame& f) { return f.wire; });
        for (std::size_t t = 0; t < shared.references.size(); ++t)
            std::cout << "; "
                      << split("ncurses " + shared.references[t].terminal, keys,
                               [t](const Frame& f) { return f.reference[t].wire; });
        std::cout << "\n";
    }
    bool sameStart = true;
    for (const RunResults& r : runs)
        for (long bytes : r.startupBytes)
            sameStart = sameStart && bytes == first.startupBytes.front();
    double resident = 0;
    for (const RunResults& r : runs) resident = std::max(resident, r.residentAfterDrop);
    std::cout << "cold starts: at most " << fixed(resident * 100, 1)
              << " % of melquard.exe's pages still in the page cache after the drop\n";
    std::cout << "starts with the notice, skipped: " << noticesSkipped << "; bytes per start "
              << (sameStart ? "always " : "varying, first ") << first.startupBytes.front() << "\n";
    if (windowSkipped.empty()) {
        int windowNotices = 0;
        double slowest = 0, peerSlowest = 0;
        for (const RunResults& r : runs) {
            windowNotices += r.window.noticesSkipped;
            slowest = std::max(slowest, *std::max_element(r.window.programKeys.begin(),
                                                          r.window.programKeys.end()));
            peerSlowest = std::max(
                peerSlowest, *std::max_element(r.window.peerKeys.begin(), r.window.peerKeys.end()));
        }
        std::cout
            << "the window: " << first.window.size.w << " x " << first.window.size.h
            << " on a 1920 x 1200 display of its own; window starts with the notice, skipped: "
            << windowNotices << "; the slowest key " << fixed(slowest, 2) << " ms, the peer's "
            << fixed(peerSlowest, 2) << " ms; "
            << (first.window.pinned
                    ? "each program and display on a CPU of its own but for the keys"
                    : "programs and displays where the scheduler put them")
            << "; without a session bus SDL "
            << (fs::exists("/usr/bin/dbus-launch") ? "starts dbus-launch"
                                                   : "finds no dbus-launch to start")
            << ": the daemons left, ended by the benchmark, "
            << first.window.withoutBus.busesLeft.first << " of melquard.exe's starts, "
            << first.window.withoutBus.busesLeft.second << " of the peer's\n";
    }

    if (frames) {
        std::cout << "\n frame  key          bytes  optimum  with REP  floor  cells";
        for (const Reference& ref : shared.references) std::cout << "  " << ref.terminal;
        std::cout << "\n";
        for (std::size_t i = 0; i < first.frames.size(); ++i) {
            const Frame& f = first.frames[i];
            char line[160];
            std::snprintf(
                line, sizeof line, " %5zu  %-10s %7ld  %7s  %8s  %5ld  %5d", i, f.label.c_str(),
                f.bytes, f.optimum < 0 ? "n/a" : std::to_string(f.optimum).c_str(),
                f.optimumWithRepeat < 0 ? "n/a" : std::to_string(f.optimumWithRepeat).c_str(),
                f.floor, f.changed);
            std::cout << line;
            for (std::size_t t = 0; t < shared.references.size(); ++t) {
                std::snprintf(line, sizeof line, "  %*ld",
                              static_cast<int>(shared.references[t].terminal.size()),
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

void dumpFrames(const RunResults& r, const Shared& shared, const fs::path& dir) {
    fs::create_directories(dir);
    std::ofstream text(dir / "frames.txt");
    for (std::size_t t = 0; t < shared.references.size(); ++t)
        text << "ncurses " << shared.references[t].terminal << " setup ("
             << shared.references[t].setupBytes << " bytes)\n";
    for (std::size_t i = 0; i < r.frames.size(); ++i) {
        const Frame& f = r.frames[i];
        text << "frame " << i << " (" << f.label << "): melquard.exe " << f.bytes << ", floor "
             << f.floor << "\n  melquard.exe: " << readable(f.wire) << "\n";
        for (std::size_t t = 0; t < shared.references.size(); ++t)
            text << "  ncurses " << shared.references[t].terminal << " (" << f.reference[t].bytes
                 << "): " << readable(f.reference[t].wire) << "\n";
    }
}

Options parse(int argc, char** argv) {
    const std::string usage =
        "usage: melquard_bench [--program FILE] [--stand-ins DIR] [--program-without-window FILE] "
        "[--runs N] [--frames] [--dump DIR] [--keep]\n"
        "  --program FILE    the program to measure (default: the one built with the benchmark)\n"
        "  --stand-ins DIR   the product's other files (default: the source tree's demo/)\n"
        "  --program-without-window FILE\n"
        "                    the same program built with -DMELQUARD_WINDOW=OFF, for the "
        "terminal's\n"
        "                    start with and without the window's code (bench/run.sh builds one)\n"
        "  --runs N          measure N times; the table gives medians and the spread (default 1)\n"
        "  --frames          also print the bytes of every frame\n"
        "  --dump DIR        write every frame's bytes, the program's and ncurses's, to "
        "DIR/frames.txt\n"
        "  --keep            keep the product directories the runs used";
    Options o;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        if (a == "--frames") o.frames = true;
        else if (a == "--keep") o.keep = true;
        else if (a == "--program" && i + 1 < argc) o.program = argv[++i];
        else if (a == "--stand-ins" && i + 1 < argc) o.standIns = argv[++i];
        else if (a == "--program-without-window" && i + 1 < argc) o.withoutWindow = argv[++i];
        else if (a == "--dump" && i + 1 < argc) o.dump = argv[++i];
        else if (a == "--runs" && i + 1 < argc && std::atoi(argv[i + 1]) > 0)
            o.runs = std::atoi(argv[++i]);
        else throw Failure(usage);
    }
    if (!fs::is_regular_file(o.program)) throw Failure("no program at " + o.program.string());
    if (!o.withoutWindow.empty() && !fs::is_regular_file(o.withoutWindow))
        throw Failure("no program at " + o.withoutWindow.string());
    return o;
}

}  // namespace

int main(int argc, char** argv) {
    try {
        const Options options = parse(argc, argv);
        Workspace work(options);
        std::vector<RunResults> runs;
        Shared shared;
        for (int run = 0; run < options.runs; ++run) {
            runs.push_back(measureRun(work, options, run,
                                      run ? &runs.front().frames.front().screen : nullptr));
            RunResults& r = runs.back();
            std::cerr << "... the same screens from the system's routines, the optimum, ncurses\n";
            Shared mine;
            checkAgainstModel(work, r, mine);
            compareWithReferences(r, mine);
            if (run == 0) {
                shared = std::move(mine);
                continue;
            }
            // What a later run's check found wrong is told as well.
            const std::string label = "run " + std::to_string(run + 1) + ": ";
            if (shared.modelProblem.empty() && !mine.modelProblem.empty())
                shared.modelProblem = label + mine.modelProblem;
            if (shared.optimumProblem.empty() && !mine.optimumProblem.empty())
                shared.optimumProblem = label + mine.optimumProblem;
        }
        report(runs, shared, options.frames);
        if (!options.dump.empty()) dumpFrames(runs.front(), shared, options.dump);
        return 0;
    } catch (const std::exception& e) {
        std::cerr << "melquard_bench: " << e.what() << "\n";
        return 1;
    }
}
