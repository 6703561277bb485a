// The launch: the configuration file, the self-boot message and its wait,
// the loading banner, the marker time, and the emulator in this program's
// place.
#include "launch/launch.h"

#include <cmath>
#include <string>

#include "console/console.h"
#include "ground/step.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "runtime/program_start.h"
#include "settings/setting_table.h"

namespace {

constexpr int selfBooting = SettingTable::placeOf(Settings::Option::selfBooting).value;
constexpr float bootWaitSeconds = 3;
constexpr float secondsPerDay = 86400;
// One tick of the PC clock, about 1/18 second: the most a clock-polling wait
// could overshoot on DOS, and how much longer than its three seconds the
// wait may pause should the clock stand still.
constexpr int clockTickMs = 55;

// Seconds since the self-boot message. The clock restarts at midnight; a
// reading below a start in the day's last seconds is taken as the next
// day's. (DOS compared the reading with start + 3 alone, which never comes
// true after midnight.) Any other reading below the start means the host's
// clock was set back; it counts as no time passed, and the pauses end the
// wait.
float secondsSinceBootMessage(float bootWaitStart) {
    float now = Runtime::secondsSinceMidnight();
    if (now >= bootWaitStart) return now - bootWaitStart;
    if (bootWaitStart >= secondsPerDay - bootWaitSeconds - 1)
        return now + secondsPerDay - bootWaitStart;
    return 0;
}

// The three seconds for the user to change disks, measured on the clock.
// DOS polled the clock without a pause; here one pause lasts to the end of
// the three seconds, and the clock is read again whenever a pause ends
// (early too, after a signal or with the host's clock set), so that the
// next pause is for what is left. No key is read, so a key pressed
// meanwhile does not cut the wait short. Should the clock stand still or
// be set back, the time actually paused ends the wait one tick after its
// three seconds.
void waitForDiskChange(float bootWaitStart) {
    int pausedMs = 0;
    const int longestWaitMs = static_cast<int>(bootWaitSeconds * 1000) + clockTickMs;
    for (;;) {
        const float elapsed = secondsSinceBootMessage(bootWaitStart);
        if (elapsed >= bootWaitSeconds || pausedMs >= longestWaitMs) return;
        int ms = static_cast<int>(std::ceil((bootWaitSeconds - elapsed) * 1000));
        if (ms > longestWaitMs - pausedMs) ms = longestWaitMs - pausedMs;
        if (ms < 1) ms = 1;
        pausedMs += Runtime::pause(ms);
    }
}

// For a self-booting application, the message to change disks, and the
// wait for it.
void selfBootMessageAndWait(bool selfBoots) {
    // The clock reading when the self-boot message shows.
    float bootWaitStart = 0;
    Step::current = 29635;
    if (selfBoots) {
        Console::setColor(10);
        Console::moveTo(24, 3);
        Console::beep();
        Console::write(
            "When drive light goes out, insert disk in Drive A: & tap any key to reboot.");
        Console::present();
        bootWaitStart = Runtime::secondsSinceMidnight();
    }
    Step::current = 29636;
    if (selfBoots) waitForDiskChange(bootWaitStart);
}

// The loading banner on row 24.
void showLoadingBanner() {
    // Blanks row 24 in the colour in force: 10 after the self-boot message,
    // 2 otherwise.
    Step::current = 29637;
    Console::moveTo(24, 1);
    Console::write(std::string(Console::columnCount, ' '));

    Step::current = 29638;
    Console::setColor(10);
    Console::moveTo(24, 23);
    Console::write("<< ");
    Console::setColor(26);
    Console::write(" LOADING AND AUTOCONFIGURING ");
    Console::setColor(10);
    Console::write(" >>");
    Console::moveTo(1, 1);
}

// The emulator's name, put together a character at a time, in mixed case;
// names are matched without regard to case.
std::string emulatorName() {
    Step::current = 29650;
    std::string emulator;
    for (char c : {'Z', 'o', 'R', 'i'}) emulator += c;
    Step::current = 29660;
    for (char c : {'m', 'B', 'e', 'L'}) emulator += c;
    Step::current = 29674;
    for (char c : {'.', 'c', 'O', 'm'}) emulator += c;
    return emulator;
}

}  // namespace

namespace Launch {

void start(const Settings::Record& record, const std::string& markerTimeText) {
    Step::current = 29010;
    Runtime::closeAllFiles();
    Step::current = 29050;
    Console::setColor(2);

    EmulatorConfiguration::write(record);

    selfBootMessageAndWait(record.programType == selfBooting);
    showLoadingBanner();
    const std::string emulator = emulatorName();

    // The emulator recognises this front end by the clock standing near
    // the marker time; it is not set back afterwards.
    Step::current = 29690;
    Runtime::setTimeOfDay(markerTimeText);

    // Black on black, cursor hidden: nothing of the hand-over shows.
    Step::current = 29695;
    Console::setColor(0);
    Console::moveTo(1, 4, false);

    Step::current = 29698;
    Runtime::startProgram(emulator, record.programType == selfBooting);

    // Reached only when the start failed and the trap let it pass (a file
    // that may not be started): DOS ended here without a word.
    Step::current = 29999;
    Runtime::endProgram();
}

}  // namespace Launch
