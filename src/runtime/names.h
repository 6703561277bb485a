// DOS file names on a Linux directory: which names DOS would take, and
// which existing file a name means when letter case does not count.
#pragma once

#include <string>

namespace Runtime {

// The name's last component, and what stands before it up to and with the
// last slash (empty for a name without a directory).
std::string lastComponent(const std::string& name);
std::string directoryPart(const std::string& name);

// False for characters that DOS never takes in a name, control characters,
// and names that leave no file name at the end.
bool usableName(const std::string& name);

// The existing file that `name` means, under its own spelling; a name that
// matches nothing stays as given (the system's own files take the
// product's spellings).
std::string resolveName(const std::string& name);

// True when `name` has a directory part and no such directory exists.
bool directoryMissing(const std::string& name);

}  // namespace Runtime
