#pragma once
// Things that are not regular files, made at a path where a reader expects
// one: every reader of outside input refuses them with "not a regular file",
// before reading and without waiting (a pipe opened for reading waits for a
// writer unless it is opened without blocking).

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "support/test_support.h"

#ifndef _WIN32
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#endif

namespace zevrik::test {

enum class OddFile {
    Folder,
    Pipe,        // a named pipe with no writer
    LinkToPipe,  // a link to a named pipe elsewhere
    Device,      // a link to /dev/zero, which reads as endless zero bytes
    Socket,      // a bound local socket, which cannot be opened at all
};

struct OddFileCase {
    OddFile kind;
    const char* name;
};

// The kinds this system can make: Windows (under Wine) has folders only.
// Without `pipes` the two pipe kinds are left out: a reader that waits on a
// pipe would hang the test program, so those are tried in runs of the
// programs, which a time limit ends.
inline std::vector<OddFileCase> oddFileCases(bool pipes = true) {
    std::vector<OddFileCase> cases = {{OddFile::Folder, "folder"}};
#ifndef _WIN32
    if (pipes) {
        cases.push_back({OddFile::Pipe, "pipe"});
        cases.push_back({OddFile::LinkToPipe, "link to a pipe"});
    }
    cases.push_back({OddFile::Device, "device"});
    cases.push_back({OddFile::Socket, "socket"});
#endif
    return cases;
}

// Makes `kind` at `file` (whose folder is created); a linked pipe lies in
// "<file>.target" beside it.
inline void makeOddFile(const std::filesystem::path& file, OddFile kind) {
    namespace fs = std::filesystem;
    fs::create_directories(file.parent_path());
    switch (kind) {
    case OddFile::Folder:
        fs::create_directories(file / "inside");
        break;
#ifndef _WIN32
    case OddFile::Pipe:
        ASSERT_EQ(runCommand("mkfifo " + quoted(file.string())), 0);
        break;
    case OddFile::LinkToPipe: {
        const fs::path target = file.string() + ".target";
        ASSERT_EQ(runCommand("mkfifo " + quoted(target.string())), 0);
        fs::create_symlink(target, file);
        break;
    }
    case OddFile::Device:
        fs::create_symlink("/dev/zero", file);
        break;
    case OddFile::Socket: {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        const std::string text = file.string();
        ASSERT_LT(text.size(), sizeof address.sun_path) << text;
        std::memcpy(address.sun_path, text.c_str(), text.size() + 1);
        const int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
        ASSERT_GE(fd, 0);
        const int bound = ::bind(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address);
        ::close(fd);  // the socket's name stays in the folder
        ASSERT_EQ(bound, 0) << text;
        break;
    }
#endif
    default:
        FAIL() << "this system cannot make that kind of file";
    }
}

}  // namespace zevrik::test
