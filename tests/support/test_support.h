#pragma once
// Helpers shared by the test programs: paths of built fixtures, running
// python3 oracles, temporary folders and whole-file reads.

#include <cstdint>
#include <filesystem>
#include <string>
#include <vector>

namespace zevrik::test {

// Path of a built guest program (PS-X EXE), e.g. guestProgram("hello").
std::filesystem::path guestProgram(const std::string& name);
bool guestProgramsAvailable();

// A fresh empty folder under the system temp folder, removed on destruction.
class TempDir {
public:
    TempDir();
    ~TempDir();
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    const std::filesystem::path& path() const { return path_; }
    std::filesystem::path operator/(const std::string& name) const { return path_ / name; }

private:
    std::filesystem::path path_;
};

// Whether `text` holds `part`, and how many times it does (overlaps counted).
bool contains(const std::string& text, const std::string& part);
size_t countOf(const std::string& text, const std::string& part);
// A name made from a printf format with one unsigned number in it, e.g.
// numbered("frame_%05u.png", 7).
std::string numbered(const char* format, unsigned number);

std::vector<uint8_t> readFile(const std::filesystem::path& path);
void writeFile(const std::filesystem::path& path, const std::vector<uint8_t>& bytes);
void writeFile(const std::filesystem::path& path, const std::string& text);

// `s` in single quotes for the shell.
std::string quoted(const std::string& s);
// Runs a shell command and returns its exit status; its standard output is
// appended to `output` when given.
int runCommand(const std::string& command, std::string* output = nullptr);
// Path of a program of this build, e.g. builtProgram("cli/zevrik"); on
// Windows with ".exe" appended.
std::filesystem::path builtProgram(const std::string& relative);

struct ProgramRun {
    int exitCode = -1;
    std::string out;
    std::string err;
};

// Runs `program` with `arguments` (words quoted for the shell, as runCommand
// takes them) in the folder `workDir`, with `input` on its standard input
// and `env` (VAR=value words, quoted the same way) added to its environment,
// stopped after `timeoutSeconds`. On Linux this goes through the shell; on
// Windows no shell runs: the words are split here and the program is started
// directly, so the test programs can run it under Wine.
ProgramRun runProgram(const std::filesystem::path& program, const std::string& arguments,
                      const std::filesystem::path& workDir, const std::string& input = "",
                      const std::string& env = "", int timeoutSeconds = 120);
// The words of a text quoted for the shell: blanks separate them, single
// quotes keep everything, double quotes and backslashes work as in sh.
std::vector<std::string> shellWords(const std::string& text);

// Runs python3 with `script` (source text) and the given arguments.
int runPython(const std::string& script, const std::vector<std::string>& args = {},
              std::string* output = nullptr);
// Runs python3 with the test-side PNG encoder (tests/support/png_chunks.py)
// followed by the script file `scriptPath` (relative to the source tree) and
// then `body`.
int runPngScript(const std::string& scriptPath, const std::string& body, const std::vector<std::string>& args = {},
                 std::string* output = nullptr);

}  // namespace zevrik::test
