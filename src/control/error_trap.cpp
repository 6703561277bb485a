#include "control/error_trap.h"

#include "console/console.h"
#include "ground/display.h"
#include "ground/failure.h"
#include "ground/number_text.h"
#include "ground/step.h"
#include "runtime/program_start.h"

namespace {
// The messages of the errors that the trap names, each written on a
// cleared screen after the bell.
struct Message {
    int error;
    bool blankLineFirst;
    const char* text;
};

// What DOS users saw, byte for byte; the media-error text really has no
// blank between "backup" and "contact".
constexpr Message messages[] = {
    {53, true, "KAVENTIR is missing some files!  Please CHECK your original system diskette."},
    {61, false, "The disk is too full for KAVENTIR to work properly.  Please delete 20 DSKB."},
    {68, false, "Error reading drive.  Please check.  Returning to system."},
    {70, false, "Please remove the write protect and try again."},
    {71, false, "Drive ready?  Please check and try again."},
    {72, false,
     "Uh oh! -- Disk media error.  Please try your backup.  If you don't have a backupcontact "
     "Quillmarsh."},
    {76, false, "Path not found."},
};

void generalReport(int error, int step) {
    Console::write("Error = ");
    Console::write(NumberText::of(error + 200) + " ");
    Console::write("    On source line # ");
    Console::write(NumberText::of(step) + " ");
    Console::writeLine("     Contact Quillmarsh.");
}
}  // namespace

namespace ErrorTrap {

// Arming is the main sequence's first step; before it nothing can fail.
void arm() { Failure::install(raise); }

bool resumes(int error, int step) { return (step >= 24000 && step <= 25000) || error == 75; }

void raise(int error) {
    const int step = Step::current;
    Step::current = 60000;
    // The original re-programs the display adapter three times on every
    // error, whatever comes next.
    Console::resetAdapter();
    Console::resetAdapter();
    Console::resetAdapter();
    if (resumes(error, step)) {
        Step::current = step;
        return;
    }
    Step::current = 61000;
    bool named = false;
    for (const Message& m : messages) {
        if (m.error != error) continue;
        Console::clear();
        Console::beep();
        if (m.blankLineFirst) Console::writeLine();
        Console::writeLine(m.text);
        named = true;
        break;
    }
    if (!named) generalReport(error, step);
    if (Display::shown.messageShown) Display::shown.messageShown();
    Step::current = 63000;
    Runtime::endProgram();
}

}  // namespace ErrorTrap
