#include "runtime/names.h"

#include <dirent.h>
#include <sys/stat.h>

#include <climits>
#include <cstring>
#include <optional>

#include "ground/letter_case.h"

namespace Runtime {

std::string lastComponent(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? name : name.substr(slash + 1);
}

std::string directoryPart(const std::string& name) {
    std::size_t slash = name.rfind('/');
    return slash == std::string::npos ? std::string() : name.substr(0, slash + 1);
}

namespace {

// The spellings of the files that this system writes.
constexpr const char* ownSpellings[] = {"parm.dat", "AUTOFIG.DAT"};

}  // namespace

bool usableName(const std::string& name) {
    for (unsigned char c : name) {
        if (c < 0x20 || c == 0x7F || std::strchr("*?<>|\"", c)) return false;
    }
    const std::string base = lastComponent(name);
    return !base.empty() && base.size() <= NAME_MAX;
}

// DOS names are one case: an existing file whose last component matches
// regardless of case is that file, under its own spelling. A name that
// matches nothing stays as given, so that a new file takes the caller's
// spelling, or for the system's own files the product's. Of several
// matches the first in byte order is taken, so that the choice does not
// depend on the directory's order.
std::string resolveName(const std::string& name) {
    struct stat st {};
    if (::lstat(name.c_str(), &st) == 0) return name;
    const std::string directory = directoryPart(name);
    const std::string base = lastComponent(name);
    DIR* dir = ::opendir(directory.empty() ? "." : directory.c_str());
    if (!dir) return name;
    std::optional<std::string> best;
    while (dirent* entry = ::readdir(dir)) {
        if (LetterCase::sameIgnoringCase(base, entry->d_name) && (!best || *best > entry->d_name))
            best = entry->d_name;
    }
    ::closedir(dir);
    if (best) return directory + *best;
    // The files this system creates keep the spelling the product has
    // always shipped them under, whatever case a caller assembles.
    for (const char* own : ownSpellings) {
        if (LetterCase::sameIgnoringCase(base, own)) return directory + own;
    }
    return name;
}

bool directoryMissing(const std::string& name) {
    const std::string directory = directoryPart(name);
    if (directory.empty()) return false;
    struct stat st {};
    return ::stat(directory.c_str(), &st) != 0 || !S_ISDIR(st.st_mode);
}

}  // namespace Runtime
