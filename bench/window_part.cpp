#include "window_part.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <memory>
#include <optional>
#include <random>
#include <string_view>
#include <thread>

#include "key_sequences.h"
#include "model_frames.h"
#include "program_session.h"
#include "window_looks.h"

extern char** environ;

namespace bench {

namespace {

namespace fs = std::filesystem;
using std::chrono::milliseconds;

const std::string program = "./melquard.exe";
// Settling: what a start or a key draws comes well within this.
constexpr milliseconds settle{300};
constexpr milliseconds appearance{10000};

// What a desktop gives a program it starts: a session bus (its address;
// none where empty) and, here, the CPU the program is kept to (none: -1).
struct Session {
    std::string bus;
    int cpu = -1;
};

// A process started as a desktop starts one: a session of its own without
// a terminal, input from /dev/null, its messages into a file of its
// directory, the display named and the window asked for.
class DesktopProcess {
public:
    DesktopProcess(const std::string& directory, const std::vector<std::string>& argv,
                   const std::string& display, const Session& session)
        : errors_(fs::path(directory) / "stderr.txt") {
        std::vector<std::string> env;
        for (char** e = environ; e && *e; ++e) {
            const std::string_view v(*e);
            const bool dropped = v.starts_with("DISPLAY=") || v.starts_with("WAYLAND_DISPLAY=") ||
                                 v.starts_with("KAVENTIR_") || v.starts_with("SDL_") ||
                                 v.starts_with("DBUS_SESSION_BUS_ADDRESS=");
            if (!dropped) env.emplace_back(v);
        }
        env.push_back("DISPLAY=" + display);
        env.emplace_back("KAVENTIR_DISPLAY=window");
        if (!session.bus.empty()) env.push_back("DBUS_SESSION_BUS_ADDRESS=" + session.bus);
        std::vector<char*> envp, args;
        for (std::string& e : env) envp.push_back(e.data());
        envp.push_back(nullptr);
        std::vector<std::string> a = argv;
        for (std::string& s : a) args.push_back(s.data());
        args.push_back(nullptr);
        const int in = ::open("/dev/null", O_RDONLY | O_CLOEXEC);
        const int err = ::open(errors_.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
        started_ = Clock::now();
        pid_ = ::fork();
        if (pid_ == 0) {
            pinTo(session.cpu);
            ::setsid();
            if (::chdir(directory.c_str()) != 0) ::_exit(127);
            ::dup2(in, 0), ::dup2(in, 1), ::dup2(err, 2);
            ::execve(args[0], args.data(), envp.data());
            ::_exit(127);
        }
        ::close(in);
        ::close(err);
        if (pid_ < 0) throw std::runtime_error(std::string("fork: ") + std::strerror(errno));
    }
    ~DesktopProcess() { kill(); }
    DesktopProcess(const DesktopProcess&) = delete;
    DesktopProcess& operator=(const DesktopProcess&) = delete;

    pid_t pid() const { return pid_; }
    Clock::time_point started() const { return started_; }
    bool running() {
        if (reaped_) return false;
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) != pid_) return true;
        reaped_ = true;
        return false;
    }
    // What it wrote to its standard error, as one line.
    std::string errors() const {
        std::ifstream in(errors_);
        std::string text((std::istreambuf_iterator<char>(in)), {});
        while (!text.empty() && text.back() == '\n') text.pop_back();
        return text;
    }
    void kill() {
        if (reaped_ || pid_ <= 0) return;
        ::kill(-pid_, SIGKILL);
        ::kill(pid_, SIGKILL);
        while (::waitpid(pid_, nullptr, 0) < 0 && errno == EINTR) {
        }
        reaped_ = true;
    }

private:
    fs::path errors_;
    pid_t pid_ = -1;
    bool reaped_ = false;
    Clock::time_point started_;
};

// What a window may be waited for: its looks, and the part of the window
// that tells them from what else it may show.
struct LookSet {
    std::vector<WindowLook> looks;
    Region probe;
};

LookSet lookSet(std::vector<WindowLook> looks, const std::vector<WindowLook>& others,
                const std::string& what) {
    LookSet set{std::move(looks), {}};
    set.probe = probeFor(set.looks, others);
    if (set.probe.empty())
        throw std::runtime_error("no part of the window tells " + what + " apart");
    return set;
}

bool showsOneOf(const std::vector<WindowLook>& looks, const Pixels& pixels, const Region& part) {
    for (const WindowLook& look : looks)
        if (look.shows(pixels, part)) return true;
    return false;
}

// A process's window on a display.
struct Shown {
    DisplayClient& client;
    WindowId window;
};

// Polls the window until it shows one of the sets' looks, each read
// through its probe and then whole: which set, and the time of the read of
// the probe after which it showed it. `whole`: the whole window is read to
// make sure (else only the probe).
struct Sighting {
    std::size_t set;
    Clock::time_point at;
};
std::optional<Sighting> waitForLooks(const Shown& shown, const std::vector<const LookSet*>& sets,
                                     milliseconds timeout, std::chrono::microseconds pause,
                                     bool whole = true) {
    const auto deadline = Clock::now() + timeout;
    const Region all{0, 0, sets.front()->looks.front().width(),
                     sets.front()->looks.front().height()};
    for (;;) {
        for (std::size_t i = 0; i < sets.size(); ++i) {
            const LookSet& set = *sets[i];
            const Pixels probe = shown.client.read(shown.window, set.probe);
            const Clock::time_point at = Clock::now();
            if (!showsOneOf(set.looks, probe, set.probe)) continue;
            if (!whole || showsOneOf(set.looks, shown.client.read(shown.window, all), all))
                return Sighting{i, at};
        }
        if (Clock::now() >= deadline) return std::nullopt;
        if (pause.count() > 0) std::this_thread::sleep_for(pause);
    }
}

// The latency cycle's keys, and for key i of those typed the place of its
// frame in two rounds of them: the settings screen as it first shows is
// not the one the first round ends on (it has options never chosen yet),
// the rounds after the first all alike.
const std::vector<Key> cycleKeys = latencyCycle();
std::size_t placeInRounds(std::size_t i) {
    const std::size_t n = cycleKeys.size();
    return i < 2 * n ? i : n + (i - n) % n;
}

// The model's screens and the looks they give in the window.
struct Looks {
    ModelFrame settings, notice;
    std::vector<ModelFrame> rounds;  // [0] the settings screen, [i] after key i - 1 of two rounds
    LookSet settingsSet, noticeSet;
    std::vector<LookSet> afterKey;  // [i]: after key i of two rounds, against the frame before
};

Looks looksIn(const std::string& directory, const Region& size) {
    Looks l;
    std::vector<Key> twice = cycleKeys;
    twice.insert(twice.end(), cycleKeys.begin(), cycleKeys.end());
    l.rounds = modelFrames(directory, twice);
    if (!(l.rounds.back() == l.rounds[cycleKeys.size()]))
        throw std::runtime_error(
            "a second round of the latency keys does not end where the first did");
    l.settings = l.rounds.front();
    l.notice = noticeModel(directory);
    const int w = size.w, h = size.h;
    const WindowLook black = WindowLook::black(placementIn(w, h), w, h);
    std::vector<WindowLook> settings = looksOf(l.settings, w, h), notice = looksOf(l.notice, w, h);
    std::vector<WindowLook> notBlack = notice;
    notBlack.push_back(black);
    l.settingsSet = lookSet(settings, notBlack, "the settings screen");
    notBlack = settings;
    notBlack.push_back(black);
    l.noticeSet = lookSet(notice, notBlack, "the notice");
    for (std::size_t k = 1; k < l.rounds.size(); ++k)
        l.afterKey.push_back(lookSet(looksOf(l.rounds[k], w, h), looksOf(l.rounds[k - 1], w, h),
                                     "the frame after " + twice[k - 1].label()));
    return l;
}

// A program's window on its own display, once it is there.
struct Running {
    std::unique_ptr<DesktopProcess> process;
    WindowId window = 0;
};

Running startOn(DisplayClient& client, const std::string& display, const std::string& directory,
                const std::vector<std::string>& argv, const Session& session) {
    Running r;
    r.process = std::make_unique<DesktopProcess>(directory, argv, display, session);
    const std::optional<WindowId> w = client.waitForWindow(r.process->pid(), appearance);
    if (!w) {
        const bool ended = !r.process->running();
        const std::string errors = r.process->errors();
        const std::string why = argv[0] + (ended ? " ended" : " showed no window in 10 s") +
                                (errors.empty() ? std::string() : ": " + errors);
        if (ended) throw Unavailable(why);
        throw std::runtime_error(why);
    }
    r.window = *w;
    return r;
}

void end(DisplayClient& client, Running& r) {
    r.process->kill();
    client.waitGone(r.window, milliseconds(5000));
}

// Where no session bus is named, libdbus starts one for the display
// (dbus-launch --autolaunch, in the starting program's process group, which
// end() kills, and a dbus-daemon in a session of its own) and notes it in
// ~/.dbus/session-bus/MACHINE-DISPLAY, where later programs on the display
// find it while that dbus-launch lives. The file before a start is
// removed, and the daemon a start left is ended by the pid the file gives:
// every start without a bus finds the display as the first one did.
class AutolaunchedBuses {
public:
    explicit AutolaunchedBuses(const std::string& display) {
        std::ifstream id("/var/lib/dbus/machine-id");
        std::string machine;
        if (!(id >> machine)) std::ifstream("/etc/machine-id") >> machine;
        const char* home = std::getenv("HOME");
        if (home && !machine.empty())
            file_ = fs::path(home) / ".dbus" / "session-bus" / (machine + "-" + display.substr(1));
    }
    void forget() {
        std::error_code ignored;
        if (!file_.empty()) fs::remove(file_, ignored);
    }
    // Ends the daemon the file names, if it is a dbus-daemon.
    void endLeftOver() {
        if (file_.empty()) return;
        std::ifstream in(file_);
        const std::string key = "DBUS_SESSION_BUS_PID=";
        for (std::string line; std::getline(in, line);) {
            if (!line.starts_with(key)) continue;
            const pid_t pid = static_cast<pid_t>(std::atol(line.c_str() + key.size()));
            std::ifstream cmdline("/proc/" + std::to_string(pid) + "/cmdline");
            std::string command;
            std::getline(cmdline, command, '\0');
            if (pid > 1 && command.ends_with("dbus-daemon")) {
                ::kill(pid, SIGTERM);
                ++ended_;
            }
        }
        in.close();
        forget();
    }
    int ended() const { return ended_; }

private:
    fs::path file_;
    int ended_ = 0;
};

// The two displays, each with the benchmark's connection to it, and what
// each side's programs start with. Each program and each display server
// keeps to a CPU of its own where there are four to spare: whether a
// request's answer makes the program sleep (a wake-up counted) then does
// not hang on where the scheduler put the two, which it does otherwise (on
// one CPU the server takes over at the request, and no sleep is counted;
// on two the program sleeps until the answer).
//
// Not for the keys: there a key's wait for a CPU that another process of
// the machine's holds would decide the 99th percentile. Where each may
// run, the scheduler finds one free.
struct Displays {
    explicit Displays(const std::vector<int>& chosen) : cpus(chosen.size() == 4 ? chosen : none) {
        pin(true);
    }
    std::vector<int> none = {-1, -1, -1, -1}, cpus;
    VirtualDisplay programDisplay{cpus[1]}, peerDisplay{cpus[3]};
    DisplayClient program{programDisplay.name()}, peer{peerDisplay.name()};
    Session programSession, peerSession;
    void useBus(const std::string& address) { programSession.bus = peerSession.bus = address; }
    // The programs started from now on, and the displays, pinned or free.
    void pin(bool pinned) {
        programSession.cpu = pinned ? cpus[0] : -1;
        peerSession.cpu = pinned ? cpus[2] : -1;
        programDisplay.pin(pinned ? cpus[1] : -1);
        peerDisplay.pin(pinned ? cpus[3] : -1);
    }
};

std::vector<std::string> peerArgv(const std::string& peer, const std::string& scenes,
                                  const Region& size) {
    const Region place = placementIn(size.w, size.h);
    return {peer,
            scenes,
            std::to_string(place.x),
            std::to_string(place.y),
            std::to_string(place.w),
            std::to_string(place.h),
            std::to_string(size.w),
            std::to_string(size.h)};
}

// The program started until it shows `wanted` (the settings screen or the
// notice) as its first frame; the start is the time of that sighting.
struct Started {
    Running running;
    double ms;
};
Started startShowing(Displays& d, const WindowPartOptions& o, const Looks& l, bool notice,
                     int& skipped, const std::string& directory) {
    for (int attempt = 0; attempt < 60; ++attempt) {
        Running r =
            startOn(d.program, d.programDisplay.name(), directory, {program}, d.programSession);
        const auto seen = waitForLooks({d.program, r.window}, {&l.settingsSet, &l.noticeSet},
                                       appearance, o.startPoll);
        if (!seen)
            throw std::runtime_error(
                "the program's window showed neither the settings screen nor the notice");
        if ((seen->set == 1) == notice) {
            const double ms = millisecondsBetween(r.process->started(), seen->at);
            return {std::move(r), ms};
        }
        if (!notice) ++skipped;
        end(d.program, r);
    }
    throw std::runtime_error(std::string("sixty starts in a row showed ") +
                             (notice ? "no notice" : "the notice"));
}

Started startPeer(Displays& d, const WindowPartOptions& o, const std::vector<std::string>& argv,
                  const LookSet& first, const std::string& directory) {
    Running r = startOn(d.peer, d.peerDisplay.name(), directory, argv, d.peerSession);
    const auto seen = waitForLooks({d.peer, r.window}, {&first}, appearance, o.startPoll);
    if (!seen) throw std::runtime_error("the peer's window did not show its first picture");
    const double ms = millisecondsBetween(r.process->started(), seen->at);
    return {std::move(r), ms};
}

// The peer's first picture is read from a file of that scene alone.
void measureStarts(Displays& d, const WindowPartOptions& o, const Looks& l, const Region& size,
                   WindowResults& out, WindowStarts& starts) {
    AutolaunchedBuses programBuses(d.programDisplay.name()), peerBuses(d.peerDisplay.name());
    const bool bus = !d.programSession.bus.empty();
    const std::string directory = o.freshDirectory();
    const std::string peerDirectory = o.freshDirectory();
    const std::string scenes = (fs::path(peerDirectory) / "start.scenes").string();
    writeScenes(scenes, {l.settingsSet.looks}, 0);
    const std::vector<std::string> peer = peerArgv(o.peer, scenes, size);
    auto programStart = [&] {
        if (!bus) programBuses.forget();
        Started s = startShowing(d, o, l, false, out.noticesSkipped, directory);
        starts.program.push_back(s.ms);
        end(d.program, s.running);
        if (!bus) programBuses.endLeftOver();
    };
    auto peerStart = [&] {
        if (!bus) peerBuses.forget();
        Started p = startPeer(d, o, peer, l.settingsSet, peerDirectory);
        starts.peer.push_back(p.ms);
        end(d.peer, p.running);
        if (!bus) peerBuses.endLeftOver();
    };
    for (int pair = 0; pair < o.startPairs; ++pair) {
        if (pair % 2 == 0) {
            programStart();
            peerStart();
        } else {
            peerStart();
            programStart();
        }
    }
    starts.busesLeft = {programBuses.ended(), peerBuses.ended()};
}

// A key to its frame shown: the program's keys and the peer's in turn,
// with pauses of varying length between them, as in the terminal's part.
// A first round unmeasured, each frame read whole, makes sure every key
// draws the model's frame.
void measureKeys(Displays& d, const WindowPartOptions& o, const Looks& l,
                 const std::vector<std::string>& peer, WindowResults& out) {
    const std::string peerDirectory = o.freshDirectory();
    Started s = startShowing(d, o, l, false, out.noticesSkipped, o.freshDirectory());
    Running p = startPeer(d, o, peer, l.settingsSet, peerDirectory).running;
    std::this_thread::sleep_for(settle);
    d.program.focus(s.running.window);
    d.peer.focus(p.window);
    const std::vector<Key>& keys = cycleKeys;
    struct Side {
        Shown shown;
        Running& running;
        std::vector<double>& times;
        const char* who;
    };
    Side sides[] = {{{d.program, s.running.window}, s.running, out.programKeys, "melquard.exe"},
                    {{d.peer, p.window}, p, out.peerKeys, "the peer"}};
    std::mt19937 random(8);
    std::uniform_int_distribution<int> pause(5, 25);
    const int rounds = static_cast<int>(keys.size()) + o.keys;
    for (int i = 0; i < rounds; ++i) {
        const bool measured = i >= static_cast<int>(keys.size());
        for (Side& side : sides) {
            const std::size_t k = static_cast<std::size_t>(i) % keys.size();
            const Clock::time_point sent = side.shown.client.press(keys[k]);
            const LookSet& after = l.afterKey[placeInRounds(static_cast<std::size_t>(i))];
            const auto seen =
                waitForLooks(side.shown, {&after}, milliseconds(2000), o.keyPoll, !measured);
            if (!seen)
                throw std::runtime_error("the key " + keys[k].label() +
                                         " did not reach its frame in 2 s (" + side.who + ")" +
                                         (side.running.process->running() ? "" : ": it ended"));
            if (measured) side.times.push_back(millisecondsBetween(sent, seen->at));
            std::this_thread::sleep_for(milliseconds(pause(random)));
        }
    }
    end(d.program, s.running);
    end(d.peer, p);
}

CpuTime cpuOf(const Running& r, const char* who) { return requireCpuTime(r.process->pid(), who); }

// Both waiting over the same period.
WindowWait measureWait(Running& program, Running& peer, milliseconds period, const char* during) {
    const CpuTime p0 = cpuOf(program, "melquard.exe"), q0 = cpuOf(peer, "the peer");
    const auto t0 = Clock::now();
    std::this_thread::sleep_for(period);
    const CpuTime p1 = cpuOf(program, "melquard.exe"), q1 = cpuOf(peer, "the peer");
    const double seconds = std::chrono::duration<double>(Clock::now() - t0).count();
    if (!program.process->running() || !peer.process->running())
        throw std::runtime_error(std::string("a window's program ended ") + during);
    return {shareBetween(p0, p1, seconds), shareBetween(q0, q1, seconds)};
}

// On the notice (nothing blinks), on the settings screen (the cursor's
// option blinks), and with both windows hidden.
void measureWaits(Displays& d, const WindowPartOptions& o, const Looks& l, const Region& size,
                  WindowResults& out) {
    const std::string peerDirectory = o.freshDirectory();
    const std::string scenes = (fs::path(peerDirectory) / "waits.scenes").string();
    writeScenes(scenes, {l.noticeSet.looks, l.settingsSet.looks}, 1);
    Started s = startShowing(d, o, l, true, out.noticesSkipped, o.freshDirectory());
    Running p = startPeer(d, o, peerArgv(o.peer, scenes, size), l.noticeSet, peerDirectory).running;
    std::this_thread::sleep_for(settle);
    out.notice = measureWait(s.running, p, o.waitPeriod, "on the notice");
    d.program.focus(s.running.window);
    d.peer.focus(p.window);
    d.program.press(namedKey(KeyName::enter));
    d.peer.press(namedKey(KeyName::enter));
    for (const Shown& shown : {Shown{d.program, s.running.window}, Shown{d.peer, p.window}})
        if (!waitForLooks(shown, {&l.settingsSet}, milliseconds(5000),
                          std::chrono::microseconds(1000)))
            throw std::runtime_error("Enter on the notice did not bring the settings screen");
    std::this_thread::sleep_for(settle);
    out.blinking = measureWait(s.running, p, o.waitPeriod, "on the settings screen");
    d.program.hide(s.running.window);
    d.peer.hide(p.window);
    std::this_thread::sleep_for(settle);
    out.hidden = measureWait(s.running, p, o.waitPeriod, "hidden");
    end(d.program, s.running);
    end(d.peer, p);
}

}  // namespace

WindowResults measureWindow(const WindowPartOptions& o) {
    WindowResults out;
    try {
        if (!fs::is_regular_file(o.peer))
            throw Unavailable("the peer " + o.peer + " is not built (libsdl2-dev)");
        Displays d(cpusToPin(4));
        out.pinned = d.programSession.cpu >= 0;
        // A desktop's session bus, for all but the starts without one.
        SessionBus bus;
        d.useBus(bus.address());
        // The window's size, for the pictures: the program's own choice.
        {
            Running first = startOn(d.program, d.programDisplay.name(), o.freshDirectory(),
                                    {program}, d.programSession);
            const std::optional<Region> size = d.program.size(first.window);
            if (!size) throw std::runtime_error("the program's window went as it came");
            out.size = *size;
            end(d.program, first);
        }
        const Looks l = looksIn(o.freshDirectory(), out.size);
        const std::string peerDirectory = o.freshDirectory();
        const std::string scenes = (fs::path(peerDirectory) / "cycle.scenes").string();
        // Key i takes the peer to the scene of the frame after it: the
        // settings screen, then the frames of two rounds, the second again.
        std::vector<std::vector<WindowLook>> rounds = {l.settingsSet.looks};
        for (const LookSet& after : l.afterKey) rounds.push_back(after.looks);
        writeScenes(scenes, rounds, static_cast<std::uint32_t>(cycleKeys.size() + 1));
        const std::vector<std::string> peer = peerArgv(o.peer, scenes, out.size);
        std::cerr << "... the window: " << o.startPairs
                  << " starts each with a session bus, in turn with its peer\n";
        measureStarts(d, o, l, out.size, out, out.withBus);
        // Without a bus SDL tries to start one (dbus-launch, where it is
        // installed), which then serves the display until it ends.
        d.useBus("");
        std::cerr << "... the window: " << o.startPairs << " starts each without one\n";
        measureStarts(d, o, l, out.size, out, out.withoutBus);
        d.useBus(bus.address());
        if (o.startsOnly) return out;
        std::cerr << "... the window: " << o.keys << " keys each, in turn with its peer\n";
        d.pin(false);
        measureKeys(d, o, l, peer, out);
        d.pin(true);
        std::cerr << "... the window: waiting on the notice, the settings screen, hidden, "
                  << std::chrono::duration_cast<std::chrono::seconds>(o.waitPeriod).count()
                  << " s each\n";
        measureWaits(d, o, l, out.size, out);
    } catch (const Unavailable& e) {
        out = WindowResults{};
        out.skipped = e.what();
    }
    return out;
}

}  // namespace bench
