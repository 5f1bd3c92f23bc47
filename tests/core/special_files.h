#pragma once

// A test's own folder, and files made in it that are no ordinary files or
// are too large to read: what a file dialog or a wrong link can hand the
// readers.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <ostream>
#include <string>

namespace special_files {

namespace fs = std::filesystem;

// A fresh folder for one test, removed afterwards.
class TempFolderTest : public testing::Test
{
protected:
    void SetUp() override
    {
        std::string pattern = (fs::temp_directory_path() / "core_test_XXXXXX").string();
        ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
        dir = pattern;
    }
    void TearDown() override
    {
        std::error_code ignored;
        fs::remove_all(dir, ignored);
    }

    // A file of the folder holding `bytes`; its path.
    std::string write(const std::string& name, const std::string& bytes)
    {
        const std::string path = (dir / name).string();
        std::ofstream(path, std::ios::binary) << bytes;
        return path;
    }

    fs::path dir;
};

inline std::string namedPipe(const fs::path& dir, const std::string& name)
{
    const std::string path = (dir / name).string();
    EXPECT_EQ(::mkfifo(path.c_str(), 0644), 0) << std::strerror(errno);
    return path;
}

inline std::string linkTo(const fs::path& dir, const std::string& name, const std::string& target)
{
    const fs::path path = dir / name;
    fs::create_symlink(target, path);
    return path.string();
}

inline std::string directory(const fs::path& dir, const std::string& name)
{
    const fs::path path = dir / name;
    fs::create_directory(path);
    return path.string();
}

// A socket bound to a path; the socket itself is closed again, the path
// stays.
inline std::string socketFile(const fs::path& dir, const std::string& name)
{
    const std::string path = (dir / name).string();
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    EXPECT_LT(path.size(), sizeof address.sun_path);
    std::strncpy(address.sun_path, path.c_str(), sizeof address.sun_path - 1);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address), 0)
        << std::strerror(errno);
    ::close(fd);
    return path;
}

// A file of `size` bytes that takes no room on disk (all zeros).
inline std::string sparseFile(const fs::path& dir, const std::string& name, std::uint64_t size)
{
    const std::string path = (dir / name).string();
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644);
    EXPECT_GE(fd, 0);
    EXPECT_EQ(::ftruncate(fd, static_cast<off_t>(size)), 0) << std::strerror(errno);
    ::close(fd);
    return path;
}

// A row of a table of such files: how to make one in a folder, and the
// reason a reader must give for refusing it.
struct RefusedCase
{
    const char* name;
    std::function<std::string(const fs::path& dir)> make;
    std::string reason;
    friend void PrintTo(const RefusedCase& row, std::ostream* out) { *out << row.name; }
};

} // namespace special_files
