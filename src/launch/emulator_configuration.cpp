// AUTOFIG.DAT: one line of blank-separated fields and CR LF, through which
// the emulator learns the settings and the time of day.
#include <algorithm>
#include <array>
#include <iterator>
#include <string>
#include <vector>

#include "ground/number_text.h"
#include "ground/step.h"
#include "launch/launch.h"
#include "runtime/clock.h"
#include "runtime/files.h"
#include "settings/setting_table.h"

namespace {

static_assert(EmulatorConfiguration::fixedToken1 >= 1000 &&
              EmulatorConfiguration::fixedToken1 <= 9999);
static_assert(EmulatorConfiguration::fixedToken4 >= 100 &&
              EmulatorConfiguration::fixedToken4 <= 999);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken2) == 4);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken3) == 4);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken5) == 3);
static_assert(std::char_traits<char>::length(EmulatorConfiguration::fixedToken6) == 3);

// The fields before the time: the six fixed tokens, and between them the
// settings at the fields their rows give, each made in a step of its own.
struct FixedToken {
    int field;
    int step;
    long number;  // written in the number form when there is no text
    const char* text;
};

constexpr FixedToken fixedTokens[] = {
    {1, 29100, EmulatorConfiguration::fixedToken1, nullptr},
    {3, 29120, 0, EmulatorConfiguration::fixedToken2},
    {5, 29140, 0, EmulatorConfiguration::fixedToken3},
    {7, 29160, EmulatorConfiguration::fixedToken4, nullptr},
    {9, 29170, 0, EmulatorConfiguration::fixedToken5},
    {11, 29178, 0, EmulatorConfiguration::fixedToken6},
};

struct FieldSource {
    int field = 0;
    int step = 0;
    const FixedToken* token = nullptr;
    const SettingTable::Row* setting = nullptr;
};

constexpr std::size_t fixedFieldCount = std::size(fixedTokens) + std::size(SettingTable::rows);

// The fields in the order of the line, which is the order DOS made them in.
constexpr std::array<FieldSource, fixedFieldCount> fixedFields = [] {
    std::array<FieldSource, fixedFieldCount> all{};
    std::size_t n = 0;
    for (const FixedToken& token : fixedTokens)
        all[n++] = {token.field, token.step, &token, nullptr};
    for (const SettingTable::Row& row : SettingTable::rows)
        all[n++] = {row.configurationField, row.configurationStep, nullptr, &row};
    std::sort(all.begin(), all.end(),
              [](const FieldSource& a, const FieldSource& b) { return a.field < b.field; });
    return all;
}();

constexpr bool numberedWithoutGaps() {
    for (std::size_t i = 0; i < fixedFields.size(); ++i)
        if (fixedFields[i].field != static_cast<int>(i) + 1) return false;
    return true;
}
static_assert(numberedWithoutGaps(), "the fixed tokens and settings must fill fields 1 on");

std::string fieldText(const FieldSource& source, const Settings::Record& record) {
    if (source.setting != nullptr)
        return std::string(1, Settings::storedCharacter(record.*source.setting->field));
    if (source.token->text != nullptr) return source.token->text;
    return NumberText::of(source.token->number);
}

// Below 10 a time value gets a leading zero; from 10 on it keeps the blank
// of the number form instead, three characters where DOS wrote " 42".
std::string timeField(int value) {
    if (value < 10) return std::string{'0', static_cast<char>('0' + value)};
    return NumberText::of(value);
}

int twoDigits(const std::string& text, std::size_t at) {
    int value = 0;
    for (std::size_t i = at; i < at + 2 && i < text.size(); ++i) {
        if (text[i] < '0' || text[i] > '9') break;
        value = value * 10 + (text[i] - '0');
    }
    return value;
}

// The file's name, put together a character at a time, in mixed case; the
// file system's case rule makes it the same file as AUTOFIG.DAT.
std::string mixedCaseName() {
    Step::current = 29060;
    std::string name;
    for (char c : {'A', 'u', 't', 'O', 'f', 'i', 'g'}) name += c;
    Step::current = 29070;
    for (char c : {'.', 'D', 'A', 't'}) name += c;
    return name;
}

// Appends the time of day plus one second, minutes, seconds and hours. The
// carries stop at the hours: the date is never touched, so 23:59:59 becomes
// 00:00:00 of the same day.
void appendTimeFields(std::vector<std::string>& fields) {
    Step::current = 29400;
    const std::string now = Runtime::timeOfDay();
    const int hours = twoDigits(now, 0);
    const int minutes = twoDigits(now, 3);
    const int seconds = twoDigits(now, 6);
    Step::current = 29410;
    int s = seconds + 1;
    int carryToMinutes = 0;
    if (s > 59) {
        s = 0;
        carryToMinutes = 1;
    }
    Step::current = 29420;
    int m = minutes + carryToMinutes;
    int carryToHours = 0;
    if (m > 59) {
        m = 0;
        carryToHours = 1;
    }
    Step::current = 29430;
    // The clock reads 24:00:00 in the day's last half second; that wraps
    // here too.
    int h = hours + carryToHours;
    if (h > 23) h = 0;
    Step::current = 29440;
    fields.push_back(timeField(m));
    Step::current = 29450;
    fields.push_back(timeField(s));
    Step::current = 29455;
    fields.push_back(timeField(h));
}

// The fields joined by blanks. DOS joins them in three statements: five
// fields, five more, and the rest.
std::string joinedFields(const std::vector<std::string>& fields) {
    constexpr int joinSteps[] = {29500, 29505, 29507};
    constexpr std::size_t fieldsPerJoin = 5;
    std::string line;
    for (std::size_t i = 0; i < fields.size(); ++i) {
        const std::size_t join = i / fieldsPerJoin;
        if (i % fieldsPerJoin == 0 && join < std::size(joinSteps)) Step::current = joinSteps[join];
        if (i > 0) line += ' ';
        line += fields[i];
    }
    return line;
}

}  // namespace

namespace EmulatorConfiguration {

void write(const Settings::Record& record) {
    const std::string name = mixedCaseName();

    // DOS creates a missing file at once. Here the first opening creates
    // nothing under the name yet: a missing file appears, empty, when file 2
    // is closed below, and an existing one keeps its content until then. (In
    // an append-only directory, where a hidden file could never be removed
    // again, a missing file is created at once, as on DOS.)
    Step::current = 29090;
    Runtime::openForOutput(2, name);

    std::vector<std::string> fields;
    for (const FieldSource& source : fixedFields) {
        Step::current = source.step;
        fields.push_back(fieldText(source, record));
    }
    appendTimeFields(fields);
    const std::string line = joinedFields(fields);

    // Closing file 2 leaves the file there and empty; files 1 and 3 are not
    // open, which is no error. The second opening uses the name in capitals.
    Step::current = 29630;
    Runtime::closeFile(1);
    Runtime::closeFile(2);
    Runtime::closeFile(3);
    Runtime::openForOutput(2, "AUTOFIG.DAT");
    Step::current = 29633;
    Runtime::writeTextLine(2, line);
    // The line reaches the disk at the close.
    Step::current = 29634;
    Runtime::closeFile(2);
}

}  // namespace EmulatorConfiguration
