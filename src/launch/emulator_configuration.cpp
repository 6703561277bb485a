// AUTOFIG.DAT: one line of fourteen blank-separated fields and CR LF, through
// which the emulator learns the five settings and the time of day.
#include <string>

#include "runtime/clock.h"
#include "runtime/files.h"
#include "ground/step.h"
#include "ground/number_text.h"
#include "launch/launch.h"

namespace {

static_assert(EmulatorConfiguration::fixedToken1 >= 1000 && EmulatorConfiguration::fixedToken1 <= 9999);
static_assert(EmulatorConfiguration::fixedToken4 >= 100 && EmulatorConfiguration::fixedToken4 <= 999);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken2) == 4);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken3) == 4);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken5) == 3);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken6) == 3);

// A setting's field is the last character of its number text, so a value
// outside 0..9 is cut to its last digit as the DOS program did.
std::string settingField(int value) {
    const std::string text = numberToText(value);
    return text.substr(text.size() - 1);
}

// Below 10 a time value gets a leading zero; from 10 on it keeps the blank
// of the number form instead, three characters where DOS wrote " 42".
std::string timeField(int value) {
    if (value < 10) return std::string{'0', static_cast<char>('0' + value)};
    return numberToText(value);
}

int twoDigits(const std::string& text, std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 2 && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

}  // namespace

void writeEmulatorConfiguration(const Settings& record) {
    // The name is put together a character at a time, in mixed case; the
    // file system's case rule makes it the same file as AUTOFIG.DAT.
    currentStep = 29060;
    std::string name;
    for (char c : {'A', 'u', 't', 'O', 'f', 'i', 'g'}) name += c;
    currentStep = 29070;
    for (char c : {'.', 'D', 'A', 't'}) name += c;

    // The first opening creates a missing file at once; an existing one
    // keeps its content until file 2 is closed below.
    currentStep = 29090;
    SystemServices::openForOutput(2, name);

    currentStep = 29100;
    const std::string field1 = numberToText(EmulatorConfiguration::fixedToken1);
    currentStep = 29110;
    const std::string field2 = settingField(record.processingMode);
    currentStep = 29120;
    const std::string field3 = EmulatorConfiguration::fixedToken2;
    currentStep = 29130;
    const std::string field4 = settingField(record.imageControl);
    currentStep = 29140;
    const std::string field5 = EmulatorConfiguration::fixedToken3;
    currentStep = 29150;
    const std::string field6 = settingField(record.resolution);
    currentStep = 29160;
    const std::string field7 = numberToText(EmulatorConfiguration::fixedToken4);
    currentStep = 29165;
    const std::string field8 = settingField(record.commandMonitor);
    currentStep = 29170;
    const std::string field9 = EmulatorConfiguration::fixedToken5;
    currentStep = 29175;
    const std::string field10 = settingField(record.programType);
    currentStep = 29178;
    const std::string field11 = EmulatorConfiguration::fixedToken6;

    // The time of day plus one second. The carries stop at the hours: the
    // date is never touched, so 23:59:59 becomes 00:00:00 of the same day.
    currentStep = 29400;
    const std::string now = SystemServices::timeOfDay();
    const int hours = twoDigits(now, 0);
    const int minutes = twoDigits(now, 3);
    const int seconds = twoDigits(now, 6);
    currentStep = 29410;
    int s = seconds + 1;
    int carryToMinutes = 0;
    if (s > 59) {
        s = 0;
        carryToMinutes = 1;
    }
    currentStep = 29420;
    int m = minutes + carryToMinutes;
    int carryToHours = 0;
    if (m > 59) {
        m = 0;
        carryToHours = 1;
    }
    currentStep = 29430;
    // The clock reads 24:00:00 in the day's last half second; that wraps
    // here too.
    int h = hours + carryToHours;
    if (h > 23) h = 0;
    currentStep = 29440;
    const std::string field12 = timeField(m);
    currentStep = 29450;
    const std::string field13 = timeField(s);
    currentStep = 29455;
    const std::string field14 = timeField(h);

    currentStep = 29500;
    std::string line = field1 + " " + field2 + " " + field3 + " " + field4 + " " + field5;
    currentStep = 29505;
    line += " " + field6 + " " + field7 + " " + field8 + " " + field9 + " " + field10;
    currentStep = 29507;
    line += " " + field11 + " " + field12 + " " + field13 + " " + field14;

    // Closing file 2 empties the file; files 1 and 3 are not open, which is
    // no error. The second opening uses the name in capitals.
    currentStep = 29630;
    SystemServices::closeFile(1);
    SystemServices::closeFile(2);
    SystemServices::closeFile(3);
    SystemServices::openForOutput(2, "AUTOFIG.DAT");
    currentStep = 29633;
    SystemServices::writeTextLine(2, line);
    // The line reaches the disk at the close.
    currentStep = 29634;
    SystemServices::closeFile(2);
}
