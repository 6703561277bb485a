// A signal that ends the program, arriving while the files of the
// acceptance are written: it is acted on before the next file is opened for
// output, so that each file is either whole or untouched.
#include <signal.h>

#include <string>
#include <vector>

#include "ground/display.h"
#include "support/system_fixture.h"

namespace {

using EmulatorConfiguration::markerTimeOfDay;

using testing_support::SystemFixture;

constexpr int handedOver = 77;

struct Case {
    const char* name;
    // The file whose write the signal arrives during; empty: before the
    // save, nullptr: no signal at all.
    const char* arrivesDuring;
    bool settingsWritten;
    bool configurationWritten;
    int status;
};

class SignalDuringSaveTest : public SystemFixture {};

TEST_F(SignalDuringSaveTest, EachFileIsWholeOrUntouched) {
    const Case cases[] = {
        {"no signal", nullptr, true, true, handedOver},
        {"before the save", "", false, false, 128 + SIGTERM},
        {"during the write of parm.dat", "parm.dat", true, false, 128 + SIGTERM},
    };
    for (const Case& c : cases) {
        emptyDirectory();
        resetSystem();
        layOutProduct();
        const Settings::Record record{2, 1, 1, 1, 1};
        bool arrived = c.arrivesDuring && !*c.arrivesDuring;
        std::string opened;
        // The open is what names the file; its write is where the signal comes.
        Runtime::host.fault = [&](Runtime::HostCall call) {
            if (call == Runtime::HostCall::write && c.arrivesDuring && opened == c.arrivesDuring)
                arrived = true;
            return 0;
        };
        Display::shown.actOnSignals = [&] {
            if (arrived) throw Runtime::ProgramExit{128 + SIGTERM};
        };
        Runtime::host.execute = [](const std::string&, const std::vector<std::string>&,
                                   const std::vector<std::string>&) {
            throw Runtime::ProgramExit{handedOver};
        };
        const auto saveThenLaunch = [&] {
            opened = "parm.dat";
            const std::string marker = SettingsFile::save(record, markerTimeOfDay);
            opened = "AUTOFIG.DAT";
            Launch::start(record, marker);
        };

        EXPECT_EQ(runToEnd(saveThenLaunch), c.status) << "case=" << c.name;
        EXPECT_EQ(exists("parm.dat"), c.settingsWritten) << "case=" << c.name;
        if (c.settingsWritten) {
            EXPECT_EQ(readFile("parm.dat"), "21111\r\n") << "case=" << c.name;
        }
        EXPECT_EQ(exists("AUTOFIG.DAT"), c.configurationWritten) << "case=" << c.name;
    }
}

}  // namespace
