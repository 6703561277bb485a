#include "settings/settings.h"

#include <string>

#include "runtime/files.h"
#include "ground/step.h"
#include "ground/number_text.h"

namespace {

constexpr int settingsFileNumber = 1;
constexpr const char* settingsFileName = "parm.dat";
// Only the first line's first five characters count, so no more are read:
// a file of any size costs the same.
constexpr std::size_t countedCharacters = 5;

// The value of the character at `index` of the line: a digit gives its
// value; anything else, and a position past the end, gives 0 (which the
// defaults later fill in). DOS read each character as a number this way,
// so a blank, a letter or a sign silently counts as "not given".
int characterValue(const std::string& line, std::size_t index) {
    if (index >= line.size()) return 0;
    const char c = line[index];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

// The last character of the value's decimal text, as DOS stored it: 12
// would go to the file as "2" and -1 as "1" (values are 0-9 in practice).
char lastCharacter(int value) { return numberToText(value).back(); }

}  // namespace

void Settings::applyDefaults() {
    if (processingMode == 0) processingMode = 2;
    if (imageControl == 0) imageControl = 1;
    if (resolution == 0) resolution = 1;
    if (commandMonitor == 0) commandMonitor = 1;
    if (programType == 0) programType = 1;
}

namespace SettingsFile {

// Every failure in here is resumed by the trap with the next step, so a
// missing or unreadable file leaves the line empty and every value 0.
void load(Settings& record) {
    std::string line;
    currentStep = 24010;
    SystemServices::openForInput(settingsFileNumber, settingsFileName);
    currentStep = 24020;
    SystemServices::readTextLineStart(settingsFileNumber, line, countedCharacters);
    currentStep = 24030;
    record.processingMode = characterValue(line, 0);
    currentStep = 24040;
    record.imageControl = characterValue(line, 1);
    currentStep = 24050;
    record.resolution = characterValue(line, 2);
    currentStep = 24052;
    record.commandMonitor = characterValue(line, 3);
    currentStep = 24054;
    record.programType = characterValue(line, 4);
    currentStep = 24060;
    SystemServices::closeFile(settingsFileNumber);
}

// Nothing is absorbed here: a failure ends the program through the trap,
// except a refused open (75), after which the write fails on the unopened
// file number and ends it that way.
std::string save(const Settings& record, std::string_view markerTimeOfDay) {
    currentStep = 32015;
    std::string markerTimeText(markerTimeOfDay);
    currentStep = 32020;
    std::string line;
    line += lastCharacter(record.processingMode);
    line += lastCharacter(record.imageControl);
    line += lastCharacter(record.resolution);
    line += lastCharacter(record.commandMonitor);
    line += lastCharacter(record.programType);
    currentStep = 32210;
    SystemServices::openForOutput(settingsFileNumber, settingsFileName);
    currentStep = 32220;
    SystemServices::writeTextLine(settingsFileNumber, line);
    currentStep = 32230;
    SystemServices::closeFile(settingsFileNumber);
    return markerTimeText;
}

}  // namespace SettingsFile
