#include "settings/settings.h"

#include <string>

#include "ground/number_text.h"
#include "ground/step.h"
#include "runtime/files.h"
#include "settings/setting_table.h"

namespace {

constexpr int settingsFileNumber = 1;
constexpr const char* settingsFileName = "parm.dat";
// Only the first line's first characters count, one per setting, so no
// more are read: a file of any size costs the same.
constexpr std::size_t countedCharacters = SettingTable::settingCount;

// The value of the character at `index` of the line: a digit gives its
// value; anything else, and a position past the end, gives 0 (which the
// defaults later fill in). DOS read each character as a number this way,
// so a blank, a letter or a sign silently counts as "not given".
int characterValue(const std::string& line, std::size_t index) {
    if (index >= line.size()) return 0;
    const char c = line[index];
    return c >= '0' && c <= '9' ? c - '0' : 0;
}

}  // namespace

namespace Settings {

char storedCharacter(int value) { return NumberText::of(value).back(); }

void Record::applyDefaults() {
    for (const SettingTable::Row& row : SettingTable::rows)
        if (this->*row.field == 0) this->*row.field = row.defaultValue;
}

}  // namespace Settings

namespace SettingsFile {

// Every failure in here is resumed by the trap with the next step, so a
// missing or unreadable file leaves the line empty and every value 0.
void load(Settings::Record& record) {
    std::string line;
    Step::current = 24010;
    Runtime::openForInput(settingsFileNumber, settingsFileName);
    Step::current = 24020;
    Runtime::readTextLineStart(settingsFileNumber, line, countedCharacters);
    for (const SettingTable::Row& row : SettingTable::rows) {
        Step::current = row.loadStep;
        record.*row.field = characterValue(line, row.filePosition);
    }
    Step::current = 24060;
    Runtime::closeFile(settingsFileNumber);
}

// Nothing is absorbed here: a failure ends the program through the trap,
// except a refused open (75), after which the write fails on the unopened
// file number and ends it that way.
std::string save(const Settings::Record& record, std::string_view markerTimeOfDay) {
    Step::current = 32015;
    std::string markerTimeText(markerTimeOfDay);
    Step::current = 32020;
    std::string line(countedCharacters, ' ');
    for (const SettingTable::Row& row : SettingTable::rows)
        line[row.filePosition] = Settings::storedCharacter(record.*row.field);
    Step::current = 32210;
    Runtime::openForOutput(settingsFileNumber, settingsFileName);
    Step::current = 32220;
    Runtime::writeTextLine(settingsFileNumber, line);
    Step::current = 32230;
    Runtime::closeFile(settingsFileNumber);
    return markerTimeText;
}

}  // namespace SettingsFile
