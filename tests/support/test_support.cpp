/*
 * Test helpers for scratch folders, files and running programs: TempDir makes a uniquely named
 * folder under the system temp folder and deletes it, with everything in it, when it goes out of
 * scope. runProgram writes the run's standard input into such a folder, runs the program in a
 * working folder under a time limit, and collects its exit code, standard output and standard
 * error. On POSIX the run goes through the shell via runCommand, with paths protected by quoted.
 * On Windows the same argument text is split by shellWords, and each word is requoted for the
 * child's command-line parser. runPython and runPngScript write a script into a scratch folder and
 * run it with python3.
 */
#include "support/test_support.h"

#include "support/host_bridge.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdlib>
#include <thread>
#include <cstdio>
#include <fstream>
#include <random>
#include <stdexcept>

#ifdef _WIN32
#include <windows.h>
#endif

namespace zevrik::test {

namespace fs = std::filesystem;

fs::path guestProgram(const std::string& name) { return fs::path(ZEVRIK_GUEST_DIR) / (name + ".exe"); }

bool guestProgramsAvailable() { return fs::exists(fs::path(ZEVRIK_GUEST_DIR)); }

TempDir::TempDir() {
    // One counter for every TempDir in the process, joined with a random number so that objects
    // and processes get different names; a name already taken makes create_directory return false,
    // and the loop tries the next one.
    static std::atomic<unsigned> counter{0};
    std::random_device rd;
    for (;;) {
        fs::path candidate = fs::temp_directory_path() /
                             ("zevrik-test-" + std::to_string(rd()) + "-" + std::to_string(counter++));
        std::error_code ec;
        if (fs::create_directory(candidate, ec)) {
            path_ = candidate;
            return;
        }
    }
}

TempDir::~TempDir() {
    // The error_code keeps the destructor from throwing; a folder that cannot be removed is left
    // behind.
    std::error_code ec;
    fs::remove_all(path_, ec);
}

bool contains(const std::string& text, const std::string& part) { return text.find(part) != std::string::npos; }

size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    // The search restarts one character past each match, so overlapping matches count:
    // countOf("aaa", "aa") is 2. An empty part matches at every position, giving text.size() + 1.
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1)) ++n;
    return n;
}

std::string numbered(const char* format, unsigned number) {
    char name[64];
    // snprintf cuts the result at 63 characters; `format` must take exactly one unsigned.
    std::snprintf(name, sizeof name, format, number);
    return name;
}

std::vector<uint8_t> readFile(const fs::path& path) {
    // A file that cannot be opened reads as no bytes.
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void writeFile(const fs::path& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

void writeFile(const fs::path& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

#ifdef _WIN32
int runCommand(const std::string& command, std::string* output) { return runThroughHostBridge(command, output); }
#else
int runCommand(const std::string& command, std::string* output) {
    // Only the command's standard output is captured; its standard error goes to the test's own
    // unless the command redirects it.
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return -1;
    char buffer[4096];
    size_t n;
    while ((n = fread(buffer, 1, sizeof buffer, pipe)) > 0) {
        if (output) output->append(buffer, n);
    }
    const int status = pclose(pipe);
    // Gives -1 when popen fails or the command did not exit normally, for example when a signal
    // ended it; otherwise its exit status.
    return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}
#endif

fs::path builtProgram(const std::string& relative) {
#ifdef _WIN32
    // Only Windows adds ".exe", unlike guestProgram, which always adds it.
    return fs::path(ZEVRIK_BINARY_DIR) / (relative + ".exe");
#else
    return fs::path(ZEVRIK_BINARY_DIR) / relative;
#endif
}

std::vector<std::string> shellWords(const std::string& text) {
    std::vector<std::string> words;
    std::string word;
    bool inWord = false;
    for (size_t i = 0; i < text.size(); ++i) {
        const char c = text[i];
        if (c == ' ' || c == '\t' || c == '\n') {
            if (inWord) words.push_back(word);
            word.clear();
            inWord = false;
            continue;
        }
        inWord = true;
        if (c == '\'') {
            const size_t end = text.find('\'', i + 1);
            const size_t stop = end == std::string::npos ? text.size() : end;
            word.append(text, i + 1, stop - i - 1);
            i = stop;
        } else if (c == '"') {
            for (++i; i < text.size() && text[i] != '"'; ++i) {
                if (text[i] == '\\' && i + 1 < text.size() && std::string("\"\\$`").find(text[i + 1]) != std::string::npos)
                    ++i;
                word += text[i];
            }
        } else if (c == '\\' && i + 1 < text.size()) {
            word += text[++i];
        } else {
            word += c;
        }
    }
    if (inWord) words.push_back(word);
    return words;
}

#ifdef _WIN32
namespace {

std::wstring wide(const std::string& text) {
    if (text.empty()) return {};
    // The first call measures the wide length and the second fills the string; empty text returns
    // early, since its count would be zero.
    const int count = MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring result(static_cast<size_t>(count), L'\0');
    MultiByteToWideChar(CP_UTF8, 0, text.data(), static_cast<int>(text.size()), result.data(), count);
    return result;
}

// One argument quoted so that the C run-time's command-line parser of the
// child gives it back unchanged.
void appendArgument(std::wstring& line, const std::wstring& argument) {
    if (!line.empty()) line += L' ';
    if (!argument.empty() && argument.find_first_of(L" \t\n\v\"") == std::wstring::npos) {
        line += argument;
        return;
    }
    line += L'"';
    for (auto it = argument.begin();; ++it) {
        size_t backslashes = 0;
        while (it != argument.end() && *it == L'\\') {
            ++it;
            ++backslashes;
        }
        if (it == argument.end()) {
            line.append(backslashes * 2, L'\\');
            break;
        }
        if (*it == L'"') {
            line.append(backslashes * 2 + 1, L'\\');
        } else {
            line.append(backslashes, L'\\');
        }
        line += *it;
    }
    line += L'"';
}

// The build's own paths are rooted without a drive ("/work/..."), which
// names the current drive: a child started in a folder on another drive
// needs that drive spelled out. Other words, among them rooted paths that
// name nothing, go as they stand.
std::string withDrive(const std::string& word) {
    std::error_code ec;
    // A second slash would make a network path, so it is left alone. For example, an existing
    // "/work/x" becomes "C:/work/x" when the current folder is on C:.
    if (word.size() > 1 && word[0] == '/' && word[1] != '/' && fs::exists(word, ec))
        return fs::current_path().root_name().string() + word;
    return word;
}

// The parent's environment with the NAME=value entries of `extra` replacing
// or adding to it, as a sorted block for CreateProcessW.
std::wstring environmentBlock(const std::vector<std::string>& extra) {
    std::vector<std::wstring> entries;
    // The block is a run of NUL-ended entries that ends with an empty one.
    if (wchar_t* block = GetEnvironmentStringsW()) {
        for (const wchar_t* p = block; *p; p += wcslen(p) + 1) entries.emplace_back(p);
        FreeEnvironmentStringsW(block);
    }
    auto nameOf = [](const std::wstring& entry) {
        const size_t equals = entry.find(L'=', 1);  // a leading '=' belongs to the name ("=C:")
        std::wstring name = entry.substr(0, equals);
        // Names are upper-cased because Windows compares environment names without regard to case;
        // the same key drives both replacement and sorting.
        std::transform(name.begin(), name.end(), name.begin(), ::towupper);
        return name;
    };
    for (const std::string& word : extra) {
        const std::wstring entry = wide(word);
        const std::wstring name = nameOf(entry);
        // An `extra` entry replaces every entry of that name, whatever its case, and a later
        // `extra` entry replaces an earlier one.
        std::erase_if(entries, [&](const std::wstring& e) { return nameOf(e) == name; });
        entries.push_back(entry);
    }
    std::sort(entries.begin(), entries.end(),
              [&](const std::wstring& a, const std::wstring& b) { return nameOf(a) < nameOf(b); });
    std::wstring block;
    for (const std::wstring& entry : entries) block += entry + L'\0';
    // Each entry brings its own NUL; this adds the terminating empty entry.
    block += L'\0';
    return block;
}

}  // namespace

ProgramRun runProgram(const fs::path& program, const std::string& arguments, const fs::path& workDir,
                      const std::string& input, const std::string& env, int timeoutSeconds) {
    ProgramRun run;
    TempDir io;
    writeFile(io / "stdin.txt", input);
    const fs::path programPath = fs::absolute(program);
    std::wstring line;
    appendArgument(line, programPath.wstring());
    for (const std::string& word : shellWords(arguments)) appendArgument(line, wide(withDrive(word)));
    std::wstring environment = environmentBlock(shellWords(env));

    // The handles are made inheritable, and CreateProcessW is told to inherit them, so the child
    // gets the three files as its standard streams; CREATE_ALWAYS empties earlier output.
    SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
    auto open = [&](const std::string& name, bool write) {
        const std::wstring path = (io / name).wstring();
        return CreateFileW(path.c_str(), write ? GENERIC_WRITE : GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                           &inherit, write ? CREATE_ALWAYS : OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr);
    };
    HANDLE in = open("stdin.txt", false);
    HANDLE out = open("stdout.txt", true);
    HANDLE err = open("stderr.txt", true);
    STARTUPINFOW startup{};
    startup.cb = sizeof startup;
    startup.dwFlags = STARTF_USESTDHANDLES;
    startup.hStdInput = in;
    startup.hStdOutput = out;
    startup.hStdError = err;
    PROCESS_INFORMATION process{};
    const std::wstring folder = fs::absolute(workDir).wstring();
    const bool started = in != INVALID_HANDLE_VALUE && out != INVALID_HANDLE_VALUE && err != INVALID_HANDLE_VALUE &&
                         CreateProcessW(programPath.wstring().c_str(), line.data(), nullptr, nullptr, TRUE,
                                        CREATE_NO_WINDOW | CREATE_UNICODE_ENVIRONMENT, environment.data(),
                                        folder.c_str(), &startup, &process);
    // The parent's copies are closed whether or not the start succeeded; a started child keeps its
    // inherited ones.
    for (HANDLE handle : {in, out, err}) {
        if (handle != INVALID_HANDLE_VALUE) CloseHandle(handle);
    }
    if (!started) {
        run.err = "cannot start " + programPath.string();
        return run;
    }
    CloseHandle(process.hThread);
    // After TerminateProcess, the second wait makes sure the exit code read next is final.
    if (WaitForSingleObject(process.hProcess, static_cast<DWORD>(timeoutSeconds) * 1000) == WAIT_TIMEOUT) {
        TerminateProcess(process.hProcess, 124);  // the exit code of timeout(1)
        WaitForSingleObject(process.hProcess, INFINITE);
    }
    DWORD code = 0;
    // exitCode is set only when the code can be read.
    if (GetExitCodeProcess(process.hProcess, &code)) run.exitCode = static_cast<int>(code);
    CloseHandle(process.hProcess);
    // The programs' text streams end lines with CR LF on Windows; the tests
    // read lines.
    auto text = [&](const std::string& name) {
        const std::vector<uint8_t> bytes = readFile(io / name);
        std::string result;
        for (size_t i = 0; i < bytes.size(); ++i) {
            // A CR is dropped only when an LF follows, so "a\r\nb\r" becomes "a\nb\r".
            if (!(bytes[i] == '\r' && i + 1 < bytes.size() && bytes[i + 1] == '\n')) result += static_cast<char>(bytes[i]);
        }
        return result;
    };
    run.out = text("stdout.txt");
    run.err = text("stderr.txt");
    return run;
}
#else
ProgramRun runProgram(const fs::path& program, const std::string& arguments, const fs::path& workDir,
                      const std::string& input, const std::string& env, int timeoutSeconds) {
    ProgramRun run;
    TempDir io;
    const std::string inFile = (io / "stdin.txt").string();
    const std::string errFile = (io / "stderr.txt").string();
    writeFile(inFile, input);
    // `env` goes in as NAME=value words in front of timeout, and `arguments` as raw shell text
    // that the shell splits and expands. timeout sends a kill 5 seconds after its stop signal if
    // the program is still running. A failed cd stops the chain with a nonzero status.
    run.exitCode = runCommand("cd " + quoted(workDir.string()) + " && " + env + " timeout -k 5 " +
                                  std::to_string(timeoutSeconds) + " " + quoted(program.string()) + " " + arguments +
                                  " <" + quoted(inFile) + " 2>" + quoted(errFile),
                              &run.out);
    const std::vector<uint8_t> errBytes = readFile(errFile);
    run.err.assign(errBytes.begin(), errBytes.end());
    return run;
}
#endif

std::string quoted(const std::string& s) {
    std::string q = "'";
    for (char c : s) {
        // Each quote closes the quoting, adds an escaped quote and reopens: it's becomes
        // 'it'\''s', and empty text becomes ''.
        if (c == '\'') q += "'\\''";
        else q += c;
    }
    return q + "'";
}

int runPython(const std::string& script, const std::vector<std::string>& args, std::string* output) {
    // The script and its folder are deleted when `dir` goes out of scope, after python3 has
    // finished.
    TempDir dir;
    const fs::path file = dir / "oracle.py";
    writeFile(file, script);
    std::string command = "python3 " + quoted(file.string());
    for (const auto& a : args) command += " " + quoted(a);
    return runCommand(command, output);
}

int runPngScript(const std::string& scriptPath, const std::string& body, const std::vector<std::string>& args,
                 std::string* output) {
    const fs::path source(ZEVRIK_SOURCE_DIR);
    const std::vector<uint8_t> encoder = readFile(source / "tests/support/png_chunks.py");
    const std::vector<uint8_t> script = readFile(source / scriptPath);
    // One script is made from the PNG helper, the script at `scriptPath` in the source tree and
    // `body`, joined by newlines, so `body` can use names the two files define.
    return runPython(std::string(encoder.begin(), encoder.end()) + "\n" + std::string(script.begin(), script.end()) +
                         "\n" + body,
                     args, output);
}

}  // namespace zevrik::test
