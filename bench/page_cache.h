// A file's pages in the kernel's page cache: dropped, for a start that
// reads the program from the disk (a cold start), and counted.
#pragma once

#include <string>
#include <vector>

namespace bench {

// Writes the file's dirty pages back and drops all of its pages from the
// page cache, so that its next reader reads it from the disk. Pages that a
// running process maps stay. Throws std::runtime_error where the file
// cannot be opened.
void evictFromPageCache(const std::string& path);

// The share of the file's pages in the page cache, 0 to 1.
double residentShare(const std::string& path);

// The shared libraries the dynamic loader maps for `program` (ldd's list,
// the loader itself included).
std::vector<std::string> sharedLibraries(const std::string& program);

}  // namespace bench
