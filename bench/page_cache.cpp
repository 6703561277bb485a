/*
 * Drops a file's pages from the kernel's page cache, measures what share of them is resident, and
 * runs ldd to list the libraries a program loads. The functions share no state and work on plain
 * paths, so the paths from the library list can be handed to the other two. A file that cannot be
 * opened makes the eviction throw, while the measurement answers 0.
 */
#include "page_cache.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace bench {

namespace {

// Closes the file on every way out of a function, by exception or early return; the -1 of a failed
// open is left alone.
struct Descriptor {
    int fd;
    ~Descriptor() {
        if (fd >= 0) ::close(fd);
    }
};

}  // namespace

void evictFromPageCache(const std::string& path) {
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    if (file.fd < 0) throw std::runtime_error("cannot open " + path + " to drop its pages");
    // Dirty pages are written back, not dropped: write them first.
    ::fdatasync(file.fd);
    ::posix_fadvise(file.fd, 0, 0, POSIX_FADV_DONTNEED);
}

double residentShare(const std::string& path) {
    const Descriptor file{::open(path.c_str(), O_RDONLY | O_CLOEXEC)};
    struct stat st {};
    // An empty file must stop here: mmap refuses a length of zero, and the page count would be a
    // zero divisor.
    if (file.fd < 0 || ::fstat(file.fd, &st) != 0 || st.st_size == 0) return 0;
    const std::size_t size = static_cast<std::size_t>(st.st_size);
    void* map = ::mmap(nullptr, size, PROT_READ, MAP_SHARED, file.fd, 0);
    if (map == MAP_FAILED) return 0;
    const long page = ::sysconf(_SC_PAGESIZE);
    const std::size_t pageSize = static_cast<std::size_t>(page);
    // Rounded up, as mincore fills one byte for each page begun: with 4096-byte pages, 4097 bytes
    // give 8192 / 4096 = 2.
    const std::size_t pages = (size + pageSize - 1) / pageSize;
    std::vector<unsigned char> in(pages);
    std::size_t resident = 0;
    if (::mincore(map, size, in.data()) == 0)
        for (unsigned char p : in) resident += p & 1;
    ::munmap(map, size);
    return static_cast<double>(resident) / static_cast<double>(pages);
}

std::vector<std::string> sharedLibraries(const std::string& program) {
    // ldd of a file name with no shell in between: the name is an argument.
    int out[2];
    if (::pipe(out) != 0) return {};
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(out[1], 1);
        ::close(out[0]);
        ::close(out[1]);
        ::execlp("ldd", "ldd", program.c_str(), static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(out[1]);
    std::string text;
    char buffer[4096];
    // The read returns 0 once no write end is open, which is why the parent closed its own first.
    // Reading before waitpid keeps ldd from blocking on a full pipe.
    for (ssize_t n; (n = ::read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, n);
    ::close(out[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    // Lines like "\tlibc.so.6 => /lib/x86_64-linux-gnu/libc.so.6 (0x...)"
    // and "\t/lib64/ld-linux-x86-64.so.2 (0x...)".
    std::vector<std::string> libraries;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t end = text.find('\n', at);
        if (end == std::string::npos) end = text.size();
        std::string line = text.substr(at, end - at);
        at = end + 1;
        const std::size_t arrow = line.find("=> ");
        // With an arrow the path starts three characters after it, otherwise at the first slash. A
        // line such as "=> not found", or one naming no file, has no slash there and is skipped.
        std::size_t from = arrow == std::string::npos ? line.find('/') : arrow + 3;
        if (from == std::string::npos || from >= line.size() || line[from] != '/') continue;
        const std::size_t space = line.find(' ', from);
        const std::size_t length = space == std::string::npos ? std::string::npos : space - from;
        libraries.push_back(line.substr(from, length));
    }
    return libraries;
}

}  // namespace bench
