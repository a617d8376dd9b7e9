/*
 * Windows versions of the launcher's platform calls: UTF-8 and UTF-16 conversion, file reading and
 * atomic-style replacement, child processes, file and folder pickers, and a system font lookup.
 * Strings cross this layer as UTF-8 and are widened just before each wide API call, then narrowed
 * on the way back. Error texts come from GetLastError through errorText. A file is replaced by
 * writing it new with writeNewFileToDisk, after lookAtReplacedFile has noted the old file's
 * attributes, and then moving it over the old one with moveOverOnDisk.
 */
#ifdef _WIN32

#ifndef NOMINMAX
#define NOMINMAX
#endif
#include <windows.h>
#include <commdlg.h>
#include <shellapi.h>
#include <shobjidl.h>

#include <cstdlib>
#include <cwchar>

#include "launcher/platform.h"
#include "launcher/windows_arguments.h"

namespace launcher::platform {

const char* const kPlayerProgramName = "zevrik_sdl.exe";

namespace {

std::wstring widen(const std::string& utf8) {
  if (utf8.empty()) return {};
  // The first call passes no buffer and only measures the UTF-16 length. The empty case returns
  // early because a zero-length input would make this call return 0.
  const int n = MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), nullptr, 0);
  std::wstring out(static_cast<std::size_t>(n), L'\0');
  MultiByteToWideChar(CP_UTF8, 0, utf8.data(), static_cast<int>(utf8.size()), out.data(), n);
  return out;
}

std::string narrow(const std::wstring& wide) {
  if (wide.empty()) return {};
  // Without WC_ERR_INVALID_CHARS unpaired surrogates become U+FFFD.
  const int n = WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), nullptr, 0,
                                    nullptr, nullptr);
  std::string out(static_cast<std::size_t>(n), '\0');
  WideCharToMultiByte(CP_UTF8, 0, wide.data(), static_cast<int>(wide.size()), out.data(), n, nullptr, nullptr);
  return out;
}

// The program itself becomes the first argument. windowsCommandLine joins the whole list into one
// line, which is then widened for CreateProcessW.
std::wstring commandLine(const std::filesystem::path& program, const std::vector<std::string>& args) {
  std::vector<std::string> all;
  all.reserve(args.size() + 1);
  all.push_back(pathText(program));
  all.insert(all.end(), args.begin(), args.end());
  return widen(windowsCommandLine(all));
}

// Must run right after the failing call, before any other API call can overwrite the thread's
// last-error value.
std::string lastErrorText() { return errorText(static_cast<int>(GetLastError())); }

// Opens the file at `path` when it is a file on a disk; anything else (a
// folder, a pipe, a console or another device) is closed again unused and
// refused. INVALID_HANDLE_VALUE with `error` set on failure.
HANDLE openRegular(const std::filesystem::path& path, DWORD access, DWORD disposition, SECURITY_ATTRIBUTES* security,
                   std::string& error) {
  // A folder is refused with kNotRegularFile before any open is tried. A path whose attributes
  // cannot be read still goes on to CreateFileW, which reports its own error.
  const DWORD attributes = GetFileAttributesW(path.c_str());
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = kNotRegularFile;
    return INVALID_HANDLE_VALUE;
  }
  // The share flags let other processes keep reading, writing, renaming or deleting the file while
  // it is open here.
  const HANDLE file = CreateFileW(path.c_str(), access, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                  security, disposition, FILE_ATTRIBUTE_NORMAL, nullptr);
  if (file == INVALID_HANDLE_VALUE) {
    error = lastErrorText();
    return file;
  }
  // Device names and pipes open successfully, so only the type of the opened handle can exclude
  // them.
  if (GetFileType(file) != FILE_TYPE_DISK) {
    CloseHandle(file);
    error = kNotRegularFile;
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

// The standard-error file of a child, inheritable: created or emptied. One
// with the read-only attribute is kept as it is.
HANDLE openLog(const std::filesystem::path& path, SECURITY_ATTRIBUTES* inherit, std::string& error) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // The directory bit is excluded so that a read-only folder reaches openRegular and gets
  // kNotRegularFile instead of kReadOnlyFile.
  if (attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY) &&
      !(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    error = kReadOnlyFile;
    return INVALID_HANDLE_VALUE;
  }
  const HANDLE file = openRegular(path, GENERIC_WRITE, OPEN_ALWAYS, inherit, error);
  // OPEN_ALWAYS leaves the file pointer at 0, so SetEndOfFile there cuts an existing log down to
  // nothing. When openRegular fails, its own error is kept.
  if (file != INVALID_HANDLE_VALUE && !SetEndOfFile(file)) {
    error = lastErrorText();
    CloseHandle(file);
    return INVALID_HANDLE_VALUE;
  }
  return file;
}

}  // namespace

FileRead readRegularFile(const std::filesystem::path& path, std::uintmax_t limit, bool tail) {
  FileRead result;
  const HANDLE file = openRegular(path, GENERIC_READ, OPEN_EXISTING, nullptr, result.error);
  if (file == INVALID_HANDLE_VALUE) return result;
  LARGE_INTEGER size{};
  if (!GetFileSizeEx(file, &size)) {
    result.error = lastErrorText();
    CloseHandle(file);
    return result;
  }
  result.size = static_cast<std::uintmax_t>(size.QuadPart);
  // A file over `limit` without `tail` gives only its size, with no bytes and no error. With
  // `tail`, only the last `limit` bytes are read: for a size of 10000 and a limit of 4096, start
  // is 5904 and 4096 bytes are read.
  if (result.size <= limit || tail) {
    const std::uintmax_t start = result.size > limit ? result.size - limit : 0;
    LARGE_INTEGER at{};
    at.QuadPart = static_cast<LONGLONG>(start);
    std::string bytes(static_cast<std::size_t>(result.size - start), '\0');
    std::size_t got = 0;
    if (!SetFilePointerEx(file, at, nullptr, FILE_BEGIN)) result.error = lastErrorText();
    while (result.error.empty() && got < bytes.size()) {
      const std::size_t left = bytes.size() - got;
      // ReadFile takes a DWORD count, so each read asks for at most 1 GiB.
      const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
      DWORD n = 0;
      if (!ReadFile(file, bytes.data() + got, chunk, &n, nullptr)) {
        result.error = lastErrorText();
      } else if (n == 0) {
        break;  // it became shorter meanwhile
      } else {
        got += n;
      }
    }
    // Keeps only what was read when the file ended early. After a read error the bytes are dropped
    // and only `error` is returned.
    bytes.resize(got);
    if (result.error.empty()) result.bytes = std::move(bytes);
  }
  CloseHandle(file);
  return result;
}

std::filesystem::path userDataBase() {
  const wchar_t* appdata = _wgetenv(L"APPDATA");
  // An unset or empty APPDATA gives an empty path.
  if (appdata && *appdata) return std::filesystem::path(appdata);
  return {};
}

std::vector<std::string> programArguments(int argc, char** argv) {
  int count = 0;
  // Parsing the process's wide command line keeps non-ANSI characters that argv may have lost.
  // argv is used only when that parsing fails. The array is one allocation, freed by LocalFree.
  wchar_t** wide = CommandLineToArgvW(GetCommandLineW(), &count);
  if (!wide) return std::vector<std::string>(argv, argv + argc);
  std::vector<std::string> args;
  args.reserve(static_cast<std::size_t>(count));
  for (int i = 0; i < count; ++i) args.push_back(narrow(wide[i]));
  LocalFree(wide);
  return args;
}

std::optional<std::filesystem::path> selfProgramPath() {
  std::wstring buf(MAX_PATH, L'\0');
  for (;;) {
    const DWORD n = GetModuleFileNameW(nullptr, buf.data(), static_cast<DWORD>(buf.size()));
    if (n == 0) return std::nullopt;
    // A result equal to the buffer size means the name was cut off. The buffer then doubles from
    // 260 up to 33280 characters, past the 32767-character path limit, before giving up.
    if (n < buf.size()) {
      buf.resize(n);
      return std::filesystem::path(buf);
    }
    if (buf.size() >= 32768) return std::nullopt;
    buf.resize(buf.size() * 2);
  }
}

std::string pathText(const std::filesystem::path& path) { return narrow(path.native()); }

std::filesystem::path pathFromText(const std::string& utf8) { return std::filesystem::path(widen(utf8)); }

std::string errorText(int code) {
  wchar_t* msg = nullptr;
  // The message buffer is allocated by the system and freed with LocalFree. A language of 0 lets
  // the system choose.
  const DWORD n = FormatMessageW(FORMAT_MESSAGE_ALLOCATE_BUFFER | FORMAT_MESSAGE_FROM_SYSTEM |
                                     FORMAT_MESSAGE_IGNORE_INSERTS,
                                 nullptr, static_cast<DWORD>(code), 0, reinterpret_cast<wchar_t*>(&msg), 0,
                                 nullptr);
  std::wstring text = n && msg ? std::wstring(msg, n) : L"error " + std::to_wstring(code);
  if (msg) LocalFree(msg);
  while (!text.empty() && (text.back() == L'\n' || text.back() == L'\r' || text.back() == L' ')) text.pop_back();
  return narrow(text);
}

std::optional<std::string> lookAtReplacedFile(const std::filesystem::path& path, ReplacedFile& file) {
  const DWORD attributes = GetFileAttributesW(path.c_str());
  // A missing or inaccessible file gives the error text, and `file` is left unchanged.
  if (attributes == INVALID_FILE_ATTRIBUTES) return lastErrorText();
  file.readOnly = (attributes & FILE_ATTRIBUTE_READONLY) != 0;
  // Read-only is never among them, as a read-only file is not replaced.
  file.keep = attributes & (FILE_ATTRIBUTE_ARCHIVE | FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM |
                            FILE_ATTRIBUTE_NOT_CONTENT_INDEXED);
  return std::nullopt;
}

std::optional<std::string> writeNewFileToDisk(const std::filesystem::path& path, std::string_view bytes,
                                              const ReplacedFile* replaced, std::string* /*warning*/) {
  // The attributes are given as the file is made: nothing is set apart.
  const DWORD attributes = replaced && replaced->keep != 0 ? replaced->keep : FILE_ATTRIBUTE_NORMAL;
  // CREATE_NEW fails if the path exists, so nothing is overwritten here. Share mode 0 keeps others
  // out while it is written.
  const HANDLE file = CreateFileW(path.c_str(), GENERIC_WRITE, 0, nullptr, CREATE_NEW, attributes, nullptr);
  if (file == INVALID_HANDLE_VALUE) return lastErrorText();
  std::optional<std::string> error;
  const char* data = bytes.data();
  std::size_t left = bytes.size();
  while (!error && left > 0) {
    const DWORD chunk = left > 0x40000000u ? 0x40000000u : static_cast<DWORD>(left);
    DWORD written = 0;
    // A zero-byte write counts as a failure, so the loop cannot spin without progress.
    if (!WriteFile(file, data, chunk, &written, nullptr) || written == 0) {
      error = lastErrorText();
    } else {
      data += written;
      left -= written;
    }
  }
  // The data is flushed before the handle is closed, so it is on disk before moveOverOnDisk puts
  // it in place. A failed close is reported only when nothing failed before it.
  if (!error && !FlushFileBuffers(file)) error = lastErrorText();
  if (!CloseHandle(file) && !error) error = lastErrorText();
  return error;
}

std::optional<std::string> moveOverOnDisk(const std::filesystem::path& from, const std::filesystem::path& to) {
  // The existing target is replaced, and the call returns only after the move has been written
  // through to disk.
  if (!MoveFileExW(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH)) {
    return lastErrorText();
  }
  return std::nullopt;
}

ChildResult runAndWait(const std::filesystem::path& program, const std::vector<std::string>& args,
                       const std::optional<std::filesystem::path>& stderrFile) {
  ChildResult result;
  // The inheritable attributes let the child receive the log and NUL handles, because
  // CreateProcessW is told to inherit handles.
  SECURITY_ATTRIBUTES inherit{sizeof(SECURITY_ATTRIBUTES), nullptr, TRUE};
  HANDLE log = INVALID_HANDLE_VALUE;
  if (stderrFile) log = openLog(*stderrFile, &inherit, result.logError);
  HANDLE nul = CreateFileW(L"NUL", GENERIC_WRITE, FILE_SHARE_READ | FILE_SHARE_WRITE, &inherit, OPEN_EXISTING,
                           FILE_ATTRIBUTE_NORMAL, nullptr);

  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = nul;
  // Without a log, or when opening it failed (logError is then set), the child writes to this
  // process's own standard error. Standard output is discarded into NUL.
  si.hStdError = log != INVALID_HANDLE_VALUE ? log : GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine(program, args);
  // Only an explicit path keeps the program name out of the command-line
  // search; a bare name is looked up by the system's rules.
  const bool ok = CreateProcessW(program.has_parent_path() ? program.c_str() : nullptr, line.data(), nullptr,
                                 nullptr, TRUE, CREATE_NO_WINDOW, nullptr, nullptr, &si, &pi);
  // The error is captured before the CloseHandle calls below, which could change the last-error
  // value.
  const DWORD startError = ok ? 0 : GetLastError();
  // The child holds its own copies, so the parent's handles are closed whether or not the start
  // succeeded.
  if (log != INVALID_HANDLE_VALUE) CloseHandle(log);
  if (nul != INVALID_HANDLE_VALUE) CloseHandle(nul);
  if (!ok) {
    result.error = errorText(static_cast<int>(startError));
    return result;
  }
  result.started = true;
  CloseHandle(pi.hThread);
  DWORD code = 0;
  // Blocks until the child ends. exitCode is set only when both the wait and the exit-code query
  // succeed; otherwise `error` is set, with `started` still true.
  if (WaitForSingleObject(pi.hProcess, INFINITE) == WAIT_OBJECT_0 && GetExitCodeProcess(pi.hProcess, &code)) {
    result.exitCode = static_cast<std::uint32_t>(code);
  } else {
    result.error = lastErrorText();
  }
  CloseHandle(pi.hProcess);
  return result;
}

std::optional<std::string> startDetached(const std::filesystem::path& program,
                                         const std::vector<std::string>& args) {
  // An empty path is refused with the file-not-found text without trying to start anything.
  if (program.empty()) return errorText(ERROR_FILE_NOT_FOUND);
  // The child gets our standard streams (a window program started without
  // any has none to give).
  STARTUPINFOW si{};
  si.cb = sizeof si;
  si.dwFlags = STARTF_USESTDHANDLES;
  si.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  si.hStdOutput = GetStdHandle(STD_OUTPUT_HANDLE);
  si.hStdError = GetStdHandle(STD_ERROR_HANDLE);
  PROCESS_INFORMATION pi{};
  std::wstring line = commandLine(program, args);
  // The program path is always the application name, so no search is made. Both handles are closed
  // at once, and the child is neither waited for nor tracked.
  if (!CreateProcessW(program.c_str(), line.data(), nullptr, nullptr, TRUE, 0, nullptr, nullptr, &si, &pi)) {
    return lastErrorText();
  }
  CloseHandle(pi.hThread);
  CloseHandle(pi.hProcess);
  return std::nullopt;
}

std::optional<std::filesystem::path> pickFile(const std::string& filterName, const std::string& extension) {
  std::wstring filter;
  // The filter is pairs of display name and pattern, each NUL-terminated, with an extra NUL to end
  // the list. For a name "Images" and extension "png", it becomes "Images\0*.png\0\0". An empty
  // extension leaves the filter null, so every file is listed.
  if (!extension.empty()) {
    filter = widen(filterName);
    filter.push_back(L'\0');
    filter += L"*." + widen(extension);
    filter.push_back(L'\0');
    filter.push_back(L'\0');
  }
  std::wstring buf(32768, L'\0');
  OPENFILENAMEW ofn{};
  ofn.lStructSize = sizeof ofn;
  ofn.lpstrFilter = filter.empty() ? nullptr : filter.c_str();
  ofn.lpstrFile = buf.data();
  ofn.nMaxFile = static_cast<DWORD>(buf.size());
  // OFN_NOCHANGEDIR keeps the dialog from changing this process's current directory.
  ofn.Flags = OFN_FILEMUSTEXIST | OFN_PATHMUSTEXIST | OFN_NOCHANGEDIR | OFN_EXPLORER;
  // Returns nothing when the user cancels the dialog or it fails.
  if (!GetOpenFileNameW(&ofn)) return std::nullopt;
  buf.resize(std::wcslen(buf.c_str()));
  return std::filesystem::path(buf);
}

std::optional<std::filesystem::path> pickFolder() {
  // COM is set up for each call and released at the end, including the already-initialized case,
  // which also needs a matching CoUninitialize. If initialization fails, no dialog is shown.
  if (FAILED(CoInitializeEx(nullptr, COINIT_APARTMENTTHREADED | COINIT_DISABLE_OLE1DDE))) return std::nullopt;
  std::optional<std::filesystem::path> picked;
  IFileOpenDialog* dialog = nullptr;
  if (SUCCEEDED(CoCreateInstance(CLSID_FileOpenDialog, nullptr, CLSCTX_INPROC_SERVER, IID_IFileOpenDialog,
                                 reinterpret_cast<void**>(&dialog)))) {
    DWORD options = 0;
    dialog->GetOptions(&options);
    // FOS_FORCEFILESYSTEM limits the choice to real folders, so SIGDN_FILESYSPATH below can give a
    // path.
    dialog->SetOptions(options | FOS_PICKFOLDERS | FOS_FORCEFILESYSTEM);
    if (SUCCEEDED(dialog->Show(nullptr))) {
      IShellItem* item = nullptr;
      if (SUCCEEDED(dialog->GetResult(&item))) {
        PWSTR name = nullptr;
        if (SUCCEEDED(item->GetDisplayName(SIGDN_FILESYSPATH, &name))) {
          picked = std::filesystem::path(name);
          CoTaskMemFree(name);
        }
        item->Release();
      }
    }
    dialog->Release();
  }
  CoUninitialize();
  return picked;
}

// The characters are checked only for emptiness. Otherwise the first listed font file that exists
// is returned, with face index 0.
std::optional<SystemFont> systemFontFor(const std::vector<char32_t>& chars) {
  if (chars.empty()) return std::nullopt;
  // Japanese fonts that Windows installs, newest first; the first member of
  // each collection is its regular face.
  static constexpr const wchar_t* kFonts[] = {L"YuGothR.ttc", L"meiryo.ttc", L"msgothic.ttc"};
  std::wstring windows(MAX_PATH, L'\0');
  const UINT n = GetWindowsDirectoryW(windows.data(), static_cast<UINT>(windows.size()));
  // When the buffer is too small, the call returns the size it needs, which is at least the buffer
  // size, so that result is refused as well.
  if (n == 0 || n >= windows.size()) return std::nullopt;
  windows.resize(n);
  const std::filesystem::path folder = std::filesystem::path(windows) / L"Fonts";
  for (const wchar_t* name : kFonts) {
    std::error_code ec;
    const std::filesystem::path file = folder / name;
    if (std::filesystem::is_regular_file(file, ec)) return SystemFont{file, 0};
  }
  return std::nullopt;
}

}  // namespace launcher::platform

#endif
