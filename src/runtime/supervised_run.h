// A program run in a child process while this process, the one the user
// started, stays and answers for it: a signal that would end this process
// (sent to it or to its process group) ends the child instead, within a
// second, and this process learns of it and can clean up after both. The
// child dies with this process should that be killed outright.
#pragma once

#include <signal.h>

#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace Runtime {

// Holds back every signal whose default is to end the process (the ones
// ignored from the start stay ignored): from here on they only mark what
// happened, for runSupervised to act on. Returns the mask that was in
// force, which the child gets back.
sigset_t holdEndingSignals();
// Lets them through again; one held back meanwhile has its effect now.
void releaseEndingSignals(const sigset_t& previous);

struct ChildEnd {
    pid_t pid = -1;       // the child's, now gone
    int startError = 0;   // errno when the program could not be started
    int exitStatus = -1;  // its exit status when it exited
    int killedBy = 0;     // the signal that ended it
    int received = 0;     // an ending signal that came to this process; 0: none
    // The last line of its output that began with the report prefix, the
    // prefix taken off.
    std::string report;
};

// A descriptor to look at while the child starts, beside its output:
// `ready` is called with the child's pid whenever it can be read, until it
// returns false, `forMs` have passed since the start, or the child ends
// (what is still to be read then is read first).
struct ChildWatch {
    int fd = -1;
    int forMs = 0;
    std::function<bool(pid_t child)> ready;
};

// Runs `path` (argv and envp complete) with standard input from /dev/null
// and its output read here, never shown, while the ending signals are held
// (holdEndingSignals first). The first one that comes is passed on as
// SIGTERM, and as SIGKILL half a second later should the child still run.
// `started` is called with the child's pid once it runs (it must return at
// once). Returns once the child has ended; the signals stay held.
ChildEnd runSupervised(const std::string& path, const std::vector<std::string>& argv,
                       const std::vector<std::string>& envp, std::string_view reportPrefix,
                       const sigset_t& childMask, const std::vector<ChildWatch>& watches = {},
                       const std::function<void(pid_t child)>& started = {});

}  // namespace Runtime
