#include "control/entry.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <iterator>
#include <string>
#include <string_view>
#include <vector>

#include "control/main_sequence.h"
#include "control/process.h"
#include "ground/display.h"
#include "runtime/host.h"
#include "runtime/program_start.h"
#include "terminal/terminal.h"
#include "window/window.h"

namespace {

// The displays, in the order they are tried.
const Display::Hooks* const displays[] = {&Terminal::display, &Window::display};

// The display the run uses, taken before anything else, so that no file is
// touched without one; null when there is none (the reasons printed).
// KAVENTIR_DISPLAY asks for one display by its name, from anywhere; any
// other value is no request.
const Display::Hooks* takeDisplay() {
    const char* value = std::getenv("KAVENTIR_DISPLAY");
    const std::string_view request = value ? value : "";
    const bool requested = std::any_of(std::begin(displays), std::end(displays),
                                       [&](const Display::Hooks* d) { return request == d->name; });
    std::string complaints;
    for (const Display::Hooks* display : displays) {
        const bool asked = request == display->name;
        if (requested && !asked) continue;
        std::string complaint;
        if (display->open(asked, complaint)) return display;
        complaints += complaint;
    }
    std::fputs(complaints.c_str(), stderr);
    return nullptr;
}

}  // namespace

namespace Entry {

int run(int argc, char** argv, char** envp) {
    const Display::Hooks* display = takeDisplay();
    if (!display) return 1;
    Process::connectLayers();
    Display::shown = *display;
    // The display's sleep draws and acts on signals while it waits.
    Runtime::host.sleepMs = display->sleep;

    std::vector<std::string> arguments(argv + (argc > 0 ? 1 : 0), argv + argc);
    std::vector<std::string> environment;
    for (char** e = envp; e && *e; ++e) environment.emplace_back(*e);
    Runtime::setProgramContext(std::move(arguments), std::move(environment));

    int status = 0;
    try {
        MainSequence::run();
        // The sequence ends the program itself; should it ever return, the
        // files are still closed as at every other end.
        Runtime::endProgram();
    } catch (const Runtime::ProgramExit& end) {
        status = end.status;
    } catch (...) {
        // A failure nobody expected still leaves the terminal usable.
        if (display->putBack) display->putBack();
        throw;
    }
    display->close();
    return status;
}

}  // namespace Entry
