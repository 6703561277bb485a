// DOSBox as a DOS engine (dosboxEngine in dos_engine.h): it runs the
// program in a window on a PC with a Hercules card, the session staying at
// its prompt until the user leaves it, while this process waits beside it.
// Here, the parts of that start that are pure text, for tests.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "runtime/dos_drives.h"

namespace Runtime::DosboxText {

// The DOS command line `command` as a line of DOSBox's start-up batch
// file: each % doubled.
std::string batchLine(const std::string& command);

// A host path as one argument of a line of DOSBox's start-up batch file:
// in quotes, each % doubled. Empty with `refusal` set for a path DOSBox
// cannot take there.
std::string quotedPath(const std::string& path, std::string& refusal);

// The start-up commands that run the bootstrap from `bootstrapFolder` when
// that is not empty, mount drive C: (the current directory) and `drives`,
// and run `line` (a batch line); no exit after it. Empty with `refusal` set
// when DOSBox cannot take them.
std::string startCommands(const std::vector<DosDrive>& drives, const std::string& bootstrapFolder,
                          const std::string& line, std::int64_t offsetMs, std::string& refusal);

// An offset in milliseconds as libfaketime takes it: +S.mmm or -S.mmm,
// with a full stop whatever the locale.
std::string fakeTimeOffset(std::int64_t offsetMs);

}  // namespace Runtime::DosboxText
