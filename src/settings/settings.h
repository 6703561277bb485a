// The settings of a run, and the settings file that keeps them. What each
// one means, and where it goes, is its row in setting_table.h.
#pragma once

#include <string>
#include <string_view>

namespace Settings {

struct Record {
    int processingMode = 0;  // 1 Computation Intensive, 2 Normal, 3 Graphics Intensive
    int imageControl = 0;    // 1 Off, 2 Invoke
    int resolution = 0;      // 1 Maximum, 2 40 Char Mode
    int commandMonitor = 0;  // 1 Suspend, 2 Activate
    int programType = 0;     // 1 DOS Loaded, 2 Self-Booting

    // Replaces each 0 (a value the file did not give) by its default.
    void applyDefaults();

    bool operator==(const Record&) const = default;
};

// The character a value is stored as, in parm.dat and in AUTOFIG.DAT: the
// last character of its decimal text, as DOS stored it. 12 would be stored
// as "2" and -1 as "1" (values are 0-9 in practice).
char storedCharacter(int value);

}  // namespace Settings

namespace SettingsFile {
// Fills the record from parm.dat; never fails as far as the caller can see.
void load(Settings::Record& record);
// Writes parm.dat from the record; failures go to the error trap. Returns
// the marker time text that the launch sets the clock to, prepared from
// `markerTimeOfDay`.
std::string save(const Settings::Record& record, std::string_view markerTimeOfDay);
}  // namespace SettingsFile
