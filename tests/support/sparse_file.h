// Files with a hole: bytes of NUL that the file system keeps without disk,
// so that tests can try files of gigabytes.
#pragma once

#include <fcntl.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace testing_support {

// `head`, then `holeBytes` of NUL bytes that take no disk, then `tail`.
inline void writeSparse(const std::filesystem::path& path, const std::string& head, off_t holeBytes,
                        const std::string& tail) {
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::write(fd, head.data(), head.size()), static_cast<ssize_t>(head.size()));
    const off_t end = static_cast<off_t>(head.size()) + holeBytes;
    ASSERT_EQ(::ftruncate(fd, end), 0);
    ASSERT_EQ(::pwrite(fd, tail.data(), tail.size(), end), static_cast<ssize_t>(tail.size()));
    ::close(fd);
}

// True when the file system keeps `path`'s holes as holes.
inline bool holesKept(const std::filesystem::path& path) {
    const int fd = ::open(path.c_str(), O_RDONLY);
    if (fd < 0) return false;
    const off_t size = ::lseek(fd, 0, SEEK_END);
    const bool kept = ::lseek(fd, 0, SEEK_HOLE) < size;
    ::close(fd);
    return kept;
}

}  // namespace testing_support
