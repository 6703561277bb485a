// What the runtime tests share: the error number that an operation raised,
// read back from what the trap did.
#pragma once

#include <cstdlib>
#include <functional>
#include <string>

#include "console/console_internal.h"
#include "support/system_fixture.h"

namespace runtime_testing {

class RuntimeTest : public testing_support::SystemFixture {
protected:
    // A file that its owner may run and everyone may read.
    static void makeExecutable(const std::filesystem::path& file, const std::string& bytes) {
        writeFile(file, bytes);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all |
                                               std::filesystem::perms::group_read |
                                               std::filesystem::perms::others_read);
    }

    // Runs `op` at an ordinary step and tells which error it raised: 0 for
    // none, 75 when the trap resumed (the only error it resumes there),
    // otherwise the number of the trap's message or general report. Every
    // open file is closed afterwards when the trap ended the program.
    int raisedError(const std::function<void()>& op) {
        Console::clear();
        const int resetsBefore = Console::state.adapterResets;
        Step::current = 100;
        const std::optional<int> status = runToEnd(op);
        if (Console::state.adapterResets == resetsBefore) return 0;
        if (!status) return 75;
        struct Named {
            int error;
            int row;
            const char* start;
        };
        const Named named[] = {
            {53, 2, "KAVENTIR is missing some files!"},
            {61, 1, "The disk is too full for KAVENTIR"},
            {68, 1, "Error reading drive."},
            {70, 1, "Please remove the write protect"},
            {71, 1, "Drive ready?"},
            {72, 1, "Uh oh! -- Disk media error."},
            {76, 1, "Path not found."},
        };
        for (const Named& n : named) {
            if (Console::rowText(n.row).rfind(n.start, 0) == 0) return n.error;
        }
        for (int row = 1; row <= Console::rowCount; ++row) {
            const std::string text = Console::rowText(row);
            if (text.rfind("Error = ", 0) == 0) return std::atoi(text.c_str() + 8) - 200;
        }
        return -1;
    }
};

}  // namespace runtime_testing
