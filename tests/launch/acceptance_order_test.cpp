// From Space on the settings screen to the emulator's start, in a product
// directory: the files are written in order (parm.dat, then AUTOFIG.DAT with
// the real time), then the clock is set, then the emulator starts.
#include <sys/inotify.h>
#include <unistd.h>

#include <string>
#include <vector>

#include "control/main_sequence.h"
#include "launch/configuration_file.h"
#include "support/system_fixture.h"

namespace {

using EmulatorConfiguration::markerTimeOfDay;

class AcceptanceOrderTest : public testing_support::SystemFixture {
protected:
    int watch = -1;

    void SetUp() override {
        SystemFixture::SetUp();
        layOutProduct();
        watch = ::inotify_init1(IN_NONBLOCK);
        ASSERT_GE(watch, 0);
        ASSERT_GE(::inotify_add_watch(watch, directory.c_str(), IN_MODIFY | IN_CLOSE_WRITE), 0);
    }

    void TearDown() override {
        if (watch >= 0) ::close(watch);
        SystemFixture::TearDown();
    }

    // A file's new content is written under a hidden name beside it
    // (".parm.dat.<random>.<inode>.new") and renamed over it: that counts as
    // the file. Before it has that name it is an unnamed file, which the
    // kernel calls "#<inode>": nothing the user sees.
    static std::string writtenFile(std::string name) {
        if (name.size() > 5 && name[0] == '.' && name.ends_with(".new")) {
            const std::size_t inode = name.rfind('.', name.size() - 5);
            const std::size_t random =
                inode == std::string::npos ? inode : name.rfind('.', inode - 1);
            if (random != std::string::npos && random > 0) return name.substr(1, random - 1);
        }
        return name;
    }

    // The names of the files written so far, each run of one name once.
    std::vector<std::string> filesWritten() {
        std::vector<std::string> names;
        alignas(inotify_event) char buffer[4096];
        for (ssize_t n; (n = ::read(watch, buffer, sizeof buffer)) > 0;) {
            for (char* p = buffer; p < buffer + n;) {
                const auto* event = reinterpret_cast<const inotify_event*>(p);
                const std::string name = writtenFile(event->len ? event->name : "");
                if (!name.starts_with('#') && (names.empty() || names.back() != name))
                    names.push_back(name);
                p += sizeof(inotify_event) + event->len;
            }
        }
        return names;
    }
};

TEST_F(AcceptanceOrderTest, SettingsThenConfigurationThenClockThenStart) {
    for (const char* programKey : {"d", "b"}) {  // DOS Loaded, Self-Booting
        std::filesystem::remove("parm.dat");
        std::filesystem::remove("AUTOFIG.DAT");
        filesWritten();
        resetSystem();
        setClockForNotice(false, 10);  // the keys go to the settings screen
        const std::int64_t acceptedAt = clockMs;
        std::vector<std::string> writtenBeforeStart;
        std::string clockAtStart, configurationAtStart;
        Runtime::host.execute = [&](const std::string&, const std::vector<std::string>&,
                                    const std::vector<std::string>&) {
            writtenBeforeStart = filesWritten();
            clockAtStart = Runtime::timeOfDay();
            configurationAtStart = launch_testing::configurationBytes();
            throw Runtime::ProgramExit{99};
        };
        scriptKeys({programKey, " "});

        EXPECT_EQ(runToEnd(MainSequence::run), 99) << "case=" << programKey;

        EXPECT_EQ(writtenBeforeStart, (std::vector<std::string>{"parm.dat", "AUTOFIG.DAT"}))
            << "case=" << programKey;
        EXPECT_EQ(clockAtStart, markerTimeOfDay) << "case=" << programKey;
        // The time written is the one read on acceptance, plus a second,
        // whatever the self-boot wait took afterwards.
        const int written = static_cast<int>(acceptedAt / 1000) + 1;
        auto field = [](int v) {
            return v < 10 ? "0" + std::to_string(v) : " " + std::to_string(v);
        };
        EXPECT_EQ(configurationAtStart.substr(39), field(written / 60 % 60) + " " +
                                                       field(written % 60) + " " +
                                                       field(written / 3600) + "\r\n")
            << "case=" << programKey;
        EXPECT_EQ(configurationAtStart[33], programKey[0] == 'b' ? '2' : '1')
            << "case=" << programKey;
    }
}

}  // namespace
