#include "control/entry.h"

#include <cstdio>
#include <string>
#include <vector>

#include "console/console.h"
#include "terminal/terminal.h"
#include "control/main_sequence.h"
#include "control/process.h"
#include "runtime/host.h"
#include "runtime/program_start.h"

int programEntry(int argc, char** argv, char** envp) {
    // Checked before anything else, so that no file is touched without one.
    if (!Terminal::open()) {
        std::fputs(Terminal::missingMessage().c_str(), stderr);
        return 1;
    }
    Process::connectLayers();
    Console::device.present = Terminal::present;
    Console::device.fetchKeys = Terminal::fetchKeys;
    SystemServices::host.sleepMs = Terminal::sleep;
    SystemServices::host.actOnSignals = Terminal::actOnSignals;
    SystemServices::host.releaseDisplay = [] {
        Terminal::present();
        Terminal::restore();
    };

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> environment;
    for (char** e = envp; e && *e; ++e) environment.emplace_back(*e);
    SystemServices::setProgramContext(std::move(arguments), std::move(environment));

    int status = 0;
    try {
        runMainSequence();
        // The sequence ends the program itself; should it ever return, the
        // files are still closed as at every other end.
        SystemServices::endProgram();
    } catch (const SystemServices::ProgramExit& end) {
        status = end.status;
    } catch (...) {
        // A failure nobody expected still leaves the terminal usable.
        Terminal::restore();
        throw;
    }
    Terminal::present();
    Terminal::restore();
    return status;
}
