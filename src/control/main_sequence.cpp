/*
 * Takes the program from start to launch in a fixed order: file checks, start-up screens,
 * settings, hand-over. One settings record, local to the run, is loaded, passed to the settings
 * screen, saved and given to the launch. Step::current is set before each call because the error
 * trap reads it to decide whether a failure resumes and which number to report.
 */
#include "control/main_sequence.h"
#include "control/main_sequence_internal.h"

#include "console/console.h"
#include "control/companion_files.h"
#include "control/error_trap.h"
#include "ground/step.h"
#include "launch/launch.h"
#include "presentation/notice_screen.h"
#include "presentation/title_screen.h"
#include "settings/settings.h"
#include "settings/settings_screen.h"

namespace MainSequence {

void run() {
    Step::current = 1;
    ErrorTrap::arm();
    Step::current = 2;
    Console::enterTextMode();
    Step::current = 50;
    NoticeScreen::maybeShow();
    Step::current = 100;
    Console::moveTo(10, 25);
    Step::current = 106;
    CompanionFiles::checkPresent();
    // The check before leaves 58999 behind, so the step is set anew for the next call.
    Step::current = 108;
    CompanionFiles::verifyEmulatorFile();
    Step::current = 110;
    Console::setColor(18);
    Step::current = 120;
    Console::writeLine("Initializing");
    Step::current = 210;
    MainSequence::showStartupMessage();
    Step::current = 220;
    TitleScreen::drawFrame();
    Step::current = 255;
    TitleScreen::drawEmblem();
    Step::current = 300;
    SettingsScreen::drawLabels();
    Settings::Record settings;
    Step::current = 910;
    SettingsFile::load(settings);
    Step::current = 915;
    Console::resetAdapter();
    Step::current = 920;
    SettingsScreen::run(settings);
    Step::current = 930;
    // The launch needs the text that saving returns, so the save comes first.
    const std::string markerTimeText =
        SettingsFile::save(settings, EmulatorConfiguration::markerTimeOfDay);
    Step::current = 940;
    Launch::start(settings, markerTimeText);
}

void showStartupMessage() {
    Step::current = 5010;
    Console::enterTextMode();
    Step::current = 5030;
    Console::clear();
    Step::current = 5100;
    Console::moveTo(13, 25);
    Step::current = 5110;
    Console::setColor(25);
    Step::current = 5120;
    Console::writeLine("Initializing !");
    Step::current = 5999;
}

}  // namespace MainSequence
