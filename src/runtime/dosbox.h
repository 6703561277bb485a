// DOSBox as a DOS engine (dosboxEngine in dos_engine.h): it runs the
// program in a window, started through a small shell that runs DOSBox and
// removes the files made for the run when DOSBox ends. Here, the parts of
// that start that are pure text, for tests.
#pragma once

#include <cstdint>
#include <string>

namespace SystemServices::DosboxText {

// The DOS command line `command` as a line of DOSBox's start-up batch
// file: each % doubled.
std::string batchLine(const std::string& command);

// An offset in milliseconds as libfaketime takes it: +S.mmm or -S.mmm,
// with a full stop whatever the locale.
std::string fakeTimeOffset(std::int64_t offsetMs);

}  // namespace SystemServices::DosboxText
