// The signal module with a display of the test's own, not a terminal: what
// each signal does to the display and to the process, as any display that
// plugs in gets it.
#include "console/signals.h"

#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <iterator>
#include <set>
#include <string>
#include <thread>

#include "console/console.h"

namespace {

// What the display was asked to do, one letter each, written where a
// fault's handler may write too.
int journal = -1;
void note(char letter) { [[maybe_unused]] const ssize_t ignored = ::write(journal, &letter, 1); }

Signals::Display journalledDisplay() {
    Signals::Display display;
    display.putBack = [] {
        note('P');
        Signals::remove();
    };
    display.takeBack = [] { note('B'); };
    display.continued = [] { note('C'); };
    display.resized = [] { note('R'); };
    display.putBackAtFault = [] { note('F'); };
    return display;
}

struct Outcome {
    std::string journal;
    int status = 0;  // as waitpid gives it
};

// Runs `body` in a child with the module open for the journalled display
// and its handlers in place; `whileRunning` gets the child's pid, and
// `found` sets the signals as the handlers are to find them.
Outcome inChild(void (*body)(), void (*whileRunning)(pid_t) = nullptr, void (*found)() = nullptr) {
    int channel[2];
    EXPECT_EQ(::pipe(channel), 0);
    const pid_t pid = fork();
    if (pid == 0) {
        // A group of its own, which the test's process, outside it, keeps
        // from being orphaned: a stop then stops it.
        setpgid(0, 0);
        ::close(channel[0]);
        journal = channel[1];
        // Whatever the test was started with (a background job ignores
        // SIGINT), the signals as they are by default.
        for (int s : Signals::noted()) signal(s, SIG_DFL);
        if (found) found();
        Console::reset();
        if (!Signals::open(journalledDisplay())) _exit(90);
        Signals::install();
        body();
        _exit(0);
    }
    ::close(channel[1]);
    if (whileRunning) whileRunning(pid);
    Outcome outcome;
    while (waitpid(pid, &outcome.status, 0) < 0) {
    }
    char buffer[64];
    for (ssize_t n; (n = ::read(channel[0], buffer, sizeof buffer)) > 0;)
        outcome.journal.append(buffer, n);
    ::close(channel[0]);
    return outcome;
}

bool readable(int fd) {
    pollfd entry{fd, POLLIN, 0};
    return ::poll(&entry, 1, 0) == 1;
}

char ignored(int s) {
    struct sigaction action {};
    ::sigaction(s, nullptr, &action);
    return action.sa_handler == SIG_IGN ? 'i' : '-';
}

TEST(SignalsTest, EachSignalReachesTheDisplayWhereTheProgramActsOnIt) {
    struct Case {
        const char* name;
        void (*body)();
        const char* journal;
        int exitStatus;  // -1: killed by killedBy
        int killedBy;
    };
    const Case cases[] = {
        // The handler only notes it: the program goes on until it acts.
        {"an ending signal: put back, 128 + n",
         [] {
             raise(SIGTERM);
             note('n');
             Signals::act();
         },
         "nP", 128 + SIGTERM, 0},
        {"the first in their order wins",
         [] {
             raise(SIGUSR1);
             raise(SIGHUP);
             Signals::act();
         },
         "P", 128 + SIGHUP, 0},
        {"a hang-up of the display's own ends as SIGHUP", [] { Signals::end(SIGHUP); }, "P",
         128 + SIGHUP, 0},
        {"a resize goes to the display",
         [] {
             raise(SIGWINCH);
             Signals::act();
         },
         "R", 0, 0},
        {"continued by someone else: the display is told",
         [] {
             raise(SIGCONT);
             Signals::act();
         },
         "C", 0, 0},
        {"a fault: put back on the spot, then the signal's own end", [] { raise(SIGABRT); }, "F",
         -1, SIGABRT},
        // Its handler is gone with the remove: it cannot wait for a later act.
        {"an ending signal noted before the handlers go ends the program there",
         [] {
             raise(SIGINT);
             Signals::remove();
             note('x');
         },
         "", 128 + SIGINT, 0},
        {"once removed, a signal has its usual effect",
         [] {
             Signals::remove();
             raise(SIGINT);
             note('x');
         },
         "", -1, SIGINT},
    };
    for (const Case& c : cases) {
        const Outcome o = inChild(c.body);
        EXPECT_EQ(o.journal, c.journal) << "case=" << c.name;
        if (c.exitStatus >= 0)
            EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == c.exitStatus)
                << "case=" << c.name;
        else
            EXPECT_TRUE(WIFSIGNALED(o.status) && WTERMSIG(o.status) == c.killedBy)
                << "case=" << c.name;
    }
}

// Every signal whose default is to end the process, or to end it with a
// core, ends the program as SIGTERM does: the display put back, status
// 128 + n. Only a fault of the program's own dies of its signal; SIGKILL
// cannot be caught, and the C library keeps the two below SIGRTMIN.
TEST(SignalsTest, EverySignalThatWouldEndTheProcessEndsItWithTheDisplayPutBack) {
    static const std::set<int> notEnding = {SIGKILL, SIGSTOP, SIGTSTP, SIGTTIN, SIGTTOU,
                                            SIGCONT, SIGCHLD, SIGURG,  SIGWINCH};
    static const std::set<int> faults(std::begin(Signals::faults), std::end(Signals::faults));
    for (int s = 1; s < NSIG; ++s) {
        if (notEnding.count(s) || faults.count(s) || (s > SIGSYS && s < SIGRTMIN)) continue;
        static int raised;
        raised = s;
        const Outcome o = inChild([] {
            raise(raised);
            note('n');
            Signals::act();
            note('x');
        });
        const std::string name = std::to_string(s) + " " + ::strsignal(s);
        EXPECT_EQ(o.journal, "nP") << name;
        EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 128 + s)
            << name << (WIFSIGNALED(o.status) ? ": killed by the signal itself" : "");
    }
}

// A display polls the module's descriptor beside its own: it wakes the
// wait, and act says that something arrived, once.
TEST(SignalsTest, TheDescriptorWakesAWaitOnceASignalArrived) {
    const Outcome o = inChild([] {
        note(readable(Signals::descriptor()) ? 'r' : '-');
        raise(SIGWINCH);
        note(readable(Signals::descriptor()) ? 'r' : '-');
        note(Signals::act() ? 't' : 'f');
        note(readable(Signals::descriptor()) ? 'r' : '-');
        note(Signals::act() ? 't' : 'f');
    });
    EXPECT_EQ(o.journal, "-rRt-f");
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0);
}

// Ctrl-Z: the display put back, the process stopped for real, and once
// continued the display taken back.
TEST(SignalsTest, AStopPutsTheDisplayBackAndContinuingTakesItBack) {
    const Outcome o = inChild(
        [] {
            raise(SIGTSTP);
            Signals::act();
            note('a');
        },
        [](pid_t pid) {
            int status = 0;
            ASSERT_EQ(waitpid(pid, &status, WUNTRACED), pid);
            EXPECT_TRUE(WIFSTOPPED(status));
            kill(pid, SIGCONT);
        });
    EXPECT_EQ(o.journal, "PBa");
    EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0);
}

// Started under nohup, or as a background job: what was ignored stays
// ignored, but a resize and continuing reach the display all the same.
TEST(SignalsTest, ASignalFoundIgnoredStaysIgnored) {
    struct Case {
        const char* name;
        void (*body)();
        const char* journal;
    };
    const Case cases[] = {
        {"raised, it does nothing",
         [] {
             note(ignored(SIGHUP));
             note(ignored(SIGINT));
             raise(SIGHUP);
             raise(SIGINT);
             note(readable(Signals::descriptor()) ? 'r' : '-');
             note(Signals::act() ? 't' : 'f');
         },
         "ii-f"},
        {"the resize is taken even so",
         [] {
             note(ignored(SIGWINCH));
             raise(SIGWINCH);
             Signals::act();
         },
         "-R"},
        {"the handlers removed, each is ignored as it was found",
         [] {
             Signals::remove();
             note(ignored(SIGHUP));
             note(ignored(SIGWINCH));
             raise(SIGHUP);
         },
         "ii"},
        // install() puts the handler in and SIG_IGN back in two calls: a
        // hang-up that comes between them finds the handler.
        {"a hang-up that reaches the handler is dropped",
         [] {
             struct sigaction handler {};
             ::sigaction(SIGTERM, nullptr, &handler);
             handler.sa_handler(SIGHUP);
             note(readable(Signals::descriptor()) ? 'r' : '-');
             note(Signals::act() ? 't' : 'f');
         },
         "-f"},
    };
    for (const Case& c : cases) {
        const Outcome o = inChild(c.body, nullptr, [] {
            signal(SIGHUP, SIG_IGN);
            signal(SIGINT, SIG_IGN);
            signal(SIGWINCH, SIG_IGN);
        });
        EXPECT_EQ(o.journal, c.journal) << "case=" << c.name;
        EXPECT_TRUE(WIFEXITED(o.status) && WEXITSTATUS(o.status) == 0) << "case=" << c.name;
    }
}

}  // namespace
