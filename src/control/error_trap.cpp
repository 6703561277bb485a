#include "control/error_trap.h"

#include "console/console.h"
#include "console/system_services.h"

int currentLine = 0;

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
    Console::write(numberToText(error + 200) + " ");
    Console::write("    On source line # ");
    Console::write(numberToText(step) + " ");
    Console::writeLine("     Contact Quillmarsh.");
}
}  // namespace

std::string numberToText(long value) {
    return (value < 0 ? "" : " ") + std::to_string(value);
}

namespace ErrorTrap {

// Every failure reaches raise() whether or not the trap was armed; arming
// is the main sequence's first step and has nothing else to do.
void arm() {}

bool resumes(int error, int step) {
    return (step >= 24000 && step <= 25000) || error == 75;
}

void raise(int error) {
    const int step = currentLine;
    currentLine = 60000;
    // The original re-programs the display adapter three times on every
    // error, whatever comes next.
    Console::resetAdapter();
    Console::resetAdapter();
    Console::resetAdapter();
    if (resumes(error, step)) {
        currentLine = step;
        return;
    }
    currentLine = 61000;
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
    currentLine = 63000;
    SystemServices::endProgram();
}

}  // namespace ErrorTrap
