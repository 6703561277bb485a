/*
 * Runs the program from start to launch as one straight line of calls without a branch. A step
 * number goes into the shared currentStep before each call; called routines overwrite it, so it is
 * set afresh afterwards. One Settings record passes through load, settings screen, save and
 * launch.
 */
#include "control/main_sequence.h"

#include "console/console.h"
#include "control/companion_files.h"
#include "control/error_trap.h"
#include "ground/step.h"
#include "launch/launch.h"
#include "presentation/notice_screen.h"
#include "presentation/title_screen.h"
#include "settings/settings.h"
#include "settings/settings_screen.h"

void runMainSequence() {
    currentStep = 1;
    // Comes before the other calls because a failure raised with no handler installed is silently
    // dropped.
    ErrorTrap::arm();
    currentStep = 2;
    Console::enterTextMode();
    currentStep = 50;
    NoticeScreen::maybeShow();
    currentStep = 100;
    Console::moveTo(10, 25);
    currentStep = 106;
    CompanionFiles::checkPresent();
    currentStep = 108;
    CompanionFiles::verifyEmulatorFile();
    currentStep = 110;
    Console::setColor(18);
    currentStep = 120;
    Console::writeLine("Initializing");
    currentStep = 210;
    showStartupMessage();
    currentStep = 220;
    TitleScreen::drawFrame();
    currentStep = 255;
    TitleScreen::drawEmblem();
    currentStep = 300;
    SettingsScreen::drawLabels();
    Settings settings;
    currentStep = 910;
    SettingsFile::load(settings);
    currentStep = 915;
    Console::resetAdapter();
    currentStep = 920;
    SettingsScreen::run(settings);
    currentStep = 930;
    // Must precede the launch, which never returns; the text returned here is what the launch sets
    // the clock to.
    const std::string markerTimeText = SettingsFile::save(settings, markerTimeOfDay);
    currentStep = 940;
    launchEmulator(settings, markerTimeText);
}

void showStartupMessage() {
    currentStep = 5010;
    Console::enterTextMode();
    currentStep = 5030;
    Console::clear();
    currentStep = 5100;
    Console::moveTo(13, 25);
    currentStep = 5110;
    Console::setColor(25);
    currentStep = 5120;
    Console::writeLine("Initializing !");
    currentStep = 5999;
}
