// Finding the data file that a cue sheet names.

#include <algorithm>
#include <array>
#include <filesystem>
#include <string_view>
#include <vector>

#include "core/disc/disc_image.h"
#include "core/util/file_read.h"
#include "core/util/utf8_path.h"

namespace zevrik {

namespace fs = std::filesystem;

namespace {

// A cue sheet is a few lines; nothing past this is looked at.
constexpr size_t kMaxCueSheetBytes = 1 << 20;

bool isSeparator(char c) { return c == '/' || c == '\\'; }
bool isBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\v' || c == '\f'; }

std::string lower(std::string_view text) {
    std::string out(text);
    for (char& c : out) {
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
    }
    return out;
}

// Names that Windows opens as devices whatever folder or extension they carry.
bool isDeviceName(std::string_view component) {
    std::string stem = lower(component.substr(0, component.find('.')));
    while (!stem.empty() && (stem.back() == ' ' || stem.back() == '.')) stem.pop_back();
    static constexpr std::array<std::string_view, 6> kPlain{"con", "prn", "aux", "nul", "conin$", "conout$"};
    if (std::find(kPlain.begin(), kPlain.end(), stem) != kPlain.end()) return true;
    return stem.size() == 4 && (stem.starts_with("com") || stem.starts_with("lpt")) && stem[3] >= '0' &&
           stem[3] <= '9';
}

// The cue sheet's data file must stay in the sheet's folder: a relative name
// without "." or ".." components, drive letters, streams or device names.
// Returns the name's components, or nothing when the name is refused.
std::vector<std::string> safeRelativeComponents(std::string_view name) {
    std::vector<std::string> parts;
    size_t start = 0;
    for (;;) {
        size_t end = start;
        while (end < name.size() && !isSeparator(name[end])) ++end;
        const std::string_view part = name.substr(start, end - start);
        if (part.empty() || part == "." || part == ".." || isDeviceName(part)) return {};
        for (char c : part) {
            if (static_cast<unsigned char>(c) < 0x20 || c == ':') return {};
        }
        parts.emplace_back(part);
        if (end == name.size()) return parts;
        start = end + 1;
    }
}

// The name given by one line, or "" when the line gives none.
std::string fileNameOfLine(std::string_view line) {
    if (line.size() < 4) return {};
    const size_t at = line.find("FILE");
    if (at == std::string_view::npos) return {};
    const size_t open = line.find('"', at);
    if (open != std::string_view::npos) {
        const size_t close = line.find('"', open + 1);
        if (close == std::string_view::npos) return {};
        return std::string(line.substr(open + 1, close - open - 1));
    }
    size_t begin = at + 4;
    while (begin < line.size() && (isBlank(line[begin]) || line[begin] == '\n')) ++begin;
    size_t end = begin;
    while (end < line.size() && !isBlank(line[end]) && line[end] != '\n') ++end;
    return std::string(line.substr(begin, end - begin));
}

std::string folderOf(const std::string& path) {
    std::string trimmed = path;
    while (!trimmed.empty() && isSeparator(trimmed.back())) trimmed.pop_back();
    size_t sep = trimmed.size();
    while (sep > 0 && !isSeparator(trimmed[sep - 1])) --sep;
    if (sep == 0) return {};
    std::string folder = trimmed.substr(0, sep);
    while (folder.size() > 1 && isSeparator(folder.back())) folder.pop_back();
    return folder;  // keeps a lone root separator
}

}  // namespace

std::string resolveCueDataFile(const std::string& cuePath) {
    RegularFile cue;
    if (cue.open(pathFromUtf8(cuePath)) != FileReadStatus::Read) return {};
    std::string text(static_cast<size_t>(std::min<uint64_t>(cue.size(), kMaxCueSheetBytes)), '\0');
    text.resize(cue.readAt(0, text.data(), text.size()));
    cue.close();

    std::string name;
    size_t start = 0;
    while (name.empty() && start < text.size()) {
        size_t end = text.find('\n', start);
        if (end == std::string::npos) end = text.size();
        name = fileNameOfLine(std::string_view(text).substr(start, end - start));
        start = end + 1;
    }
    if (name.empty()) return {};

    const std::vector<std::string> parts = safeRelativeComponents(name);
    if (parts.empty()) return {};

    const std::string folder = folderOf(cuePath);
    fs::path candidate = pathFromUtf8(folder);
    for (const std::string& part : parts) candidate /= pathFromUtf8(part);
    std::error_code ec;
    if (fs::exists(candidate, ec)) return pathToUtf8(candidate);

    // Names on case-sensitive file systems: match the name regardless of case.
    if (!folder.empty() && parts.size() == 1 && fs::is_directory(pathFromUtf8(folder), ec)) {
        const std::string wanted = lower(parts[0]);
        for (fs::directory_iterator it(pathFromUtf8(folder), ec), end; !ec && it != end; it.increment(ec)) {
            if (lower(pathToUtf8(it->path().filename())) == wanted) return pathToUtf8(it->path());
        }
    }
    return pathToUtf8(candidate);
}

}  // namespace zevrik
