#include "control/main_sequence.h"

#include "console/console.h"
#include "control/companion_files.h"
#include "control/error_trap.h"
#include "launch/launch.h"
#include "presentation/notice_screen.h"
#include "presentation/title_screen.h"
#include "settings/settings.h"
#include "settings/settings_screen.h"

void runMainSequence() {
    currentLine = 1;
    ErrorTrap::arm();
    currentLine = 2;
    Console::enterTextMode();
    currentLine = 50;
    NoticeScreen::maybeShow();
    currentLine = 100;
    Console::moveTo(10, 25);
    currentLine = 106;
    CompanionFiles::checkPresent();
    currentLine = 108;
    CompanionFiles::verifyEmulatorFile();
    currentLine = 110;
    Console::setColor(18);
    currentLine = 120;
    Console::writeLine("Initializing");
    currentLine = 210;
    showStartupMessage();
    currentLine = 220;
    TitleScreen::drawFrame();
    currentLine = 255;
    TitleScreen::drawEmblem();
    currentLine = 300;
    SettingsScreen::drawLabels();
    currentLine = 910;
    SettingsFile::load(settings);
    currentLine = 915;
    Console::resetAdapter();
    currentLine = 920;
    SettingsScreen::run();
    currentLine = 930;
    SettingsFile::save(settings);
    currentLine = 940;
    launchEmulator(settings);
}

void showStartupMessage() {
    currentLine = 5010;
    Console::enterTextMode();
    currentLine = 5030;
    Console::clear();
    currentLine = 5100;
    Console::moveTo(13, 25);
    currentLine = 5110;
    Console::setColor(25);
    currentLine = 5120;
    Console::writeLine("Initializing !");
    currentLine = 5999;
}
