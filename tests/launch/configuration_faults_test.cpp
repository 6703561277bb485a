// Disk faults while AUTOFIG.DAT is written: each shows at the step that
// touches the disk, ends the program through the trap, and the clock is
// never set nor the emulator started.
#include <cerrno>
#include <string>

#include "console/console_internal.h"
#include "support/system_fixture.h"

namespace {

using EmulatorConfiguration::markerTimeOfDay;

using testing_support::SystemFixture;

struct FaultCase {
    const char* name;
    Runtime::HostCall call;
    int error;
    int opensBefore;  // the fault strikes once this many opens have passed
    int row;
    const char* shown;
};

const FaultCase faultCases[] = {
    {"full disk shows at the last close", Runtime::HostCall::write, ENOSPC, 2, 1,
     "The disk is too full for KAVENTIR to work properly.  Please delete 20 DSKB."},
    {"write-protected disk at the first open", Runtime::HostCall::open, EROFS, 0, 1,
     "Please remove the write protect and try again."},
    {"device fault at the last close", Runtime::HostCall::write, EIO, 2, 10,
     "Error =  257     On source line #  29634      Contact Quillmarsh."},
    {"no handle left at the first open", Runtime::HostCall::open, EMFILE, 0, 10,
     "Error =  267     On source line #  29090      Contact Quillmarsh."},
    {"no handle left at the second open", Runtime::HostCall::open, EMFILE, 1, 10,
     "Error =  267     On source line #  29630      Contact Quillmarsh."},
};

class ConfigurationFaultTest : public SystemFixture {};

TEST_F(ConfigurationFaultTest, FaultEndsTheLaunchBeforeClockAndStart) {
    for (const FaultCase& c : faultCases) {
        resetSystem();
        Runtime::host.execute = [&c](const std::string&, const std::vector<std::string>&,
                                     const std::vector<std::string>&) {
            ADD_FAILURE() << "case=" << c.name << ": the emulator was started";
            throw Runtime::ProgramExit{-1};
        };
        int opens = 0;
        Runtime::host.fault = [&c, &opens](Runtime::HostCall call) {
            const bool strikes = call == c.call && opens >= c.opensBefore;
            if (call == Runtime::HostCall::open) ++opens;
            return strikes ? c.error : 0;
        };
        setClock(9, 5, 7);
        writeFile("zorimbel.com", "x");
        Console::moveTo(10, 1);

        EXPECT_EQ(runToEnd([] {
                      Launch::start({2, 1, 1, 1, 1}, markerTimeOfDay);
                  }),
                  0)
            << "case=" << c.name;

        Runtime::host.fault = nullptr;
        EXPECT_NE(Runtime::timeOfDay(), markerTimeOfDay) << "case=" << c.name;
        const std::string shown = c.shown;
        EXPECT_EQ(Console::rowText(c.row), shown + std::string(80 - shown.size(), ' '))
            << "case=" << c.name;
    }
}

}  // namespace
