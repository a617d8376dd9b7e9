#include "launcher/utf8_text.h"

#include <cerrno>
#include <fstream>
#include <system_error>

namespace launcher {
namespace {

// Length of the valid sequence starting at `i`, or 0 when it is not valid
// (overlong forms, surrogates and values above U+10FFFF included).
std::size_t sequenceLength(std::string_view s, std::size_t i) {
  const auto b = [&](std::size_t k) { return static_cast<unsigned char>(s[k]); };
  const unsigned char c = b(i);
  if (c < 0x80) return 1;
  std::size_t len = 0;
  unsigned char lo = 0x80, hi = 0xBF;
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    if (c == 0xF0) lo = 0x90;
    if (c == 0xF4) hi = 0x8F;
  } else {
    return 0;
  }
  if (i + len > s.size()) return 0;
  if (b(i + 1) < lo || b(i + 1) > hi) return 0;
  for (std::size_t k = 2; k < len; ++k) {
    if (b(i + k) < 0x80 || b(i + k) > 0xBF) return 0;
  }
  return len;
}

}  // namespace

std::string toValidUtf8(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t i = 0; i < bytes.size();) {
    const std::size_t n = sequenceLength(bytes, i);
    if (n == 0) {
      out += "\xEF\xBF\xBD";
      ++i;
    } else {
      out.append(bytes.substr(i, n));
      i += n;
    }
  }
  return out;
}

std::optional<std::string> readFileBytes(const std::filesystem::path& path, std::uintmax_t limit,
                                         std::string* notRead) {
  const auto fail = [notRead](std::string why) -> std::optional<std::string> {
    if (notRead) *notRead = std::move(why);
    return std::nullopt;
  };
  const auto systemError = [](const std::string& text) { return "could not be read (" + text + ")"; };
  std::error_code ec;
  const auto status = std::filesystem::status(path, ec);
  if (status.type() == std::filesystem::file_type::not_found) return std::nullopt;
  if (ec) return fail(systemError(ec.message()));
  if (!std::filesystem::is_regular_file(status)) return fail("is not a regular file");
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return fail(systemError(ec.message()));
  if (size > limit) return fail("is too large (over " + std::to_string(limit >> 20) + " MiB)");
  errno = 0;
  std::ifstream in(path, std::ios::binary);
  if (!in) return fail(systemError(std::generic_category().message(errno)));
  std::string bytes(static_cast<std::size_t>(size), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(size));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return fail(systemError(std::generic_category().message(errno)));
  return bytes;
}

std::optional<std::string> readFileTail(const std::filesystem::path& path, std::uintmax_t limit) {
  std::error_code ec;
  if (!std::filesystem::is_regular_file(path, ec)) return std::nullopt;
  const std::uintmax_t size = std::filesystem::file_size(path, ec);
  if (ec) return std::nullopt;
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::nullopt;
  const std::uintmax_t start = size > limit ? size - limit : 0;
  in.seekg(static_cast<std::streamoff>(start));
  std::string bytes(static_cast<std::size_t>(size - start), '\0');
  in.read(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  bytes.resize(static_cast<std::size_t>(in.gcount()));
  if (in.bad()) return std::nullopt;
  return bytes;
}

std::optional<std::string> readUtf8File(const std::filesystem::path& path, std::string* notRead) {
  auto bytes = readFileBytes(path, kMaxReadBytes, notRead);
  if (!bytes || !isValidUtf8(*bytes)) return std::nullopt;
  return bytes;
}

std::string_view dropByteOrderMark(std::string_view text) {
  constexpr std::string_view kBom = "\xEF\xBB\xBF";
  if (text.substr(0, kBom.size()) == kBom) text.remove_prefix(kBom.size());
  return text;
}

bool jsonTextWithinLimits(std::string_view text, std::size_t maxDepth) {
  if (text.find('\0') != std::string_view::npos) return false;
  std::size_t depth = 0;  // containers open around the next value
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (c == ' ' || c == '\t' || c == '\n' || c == '\r' || c == ',' || c == ':') continue;
    if (c == ']' || c == '}') {
      if (depth > 0) --depth;
      continue;
    }
    // The first byte of a value (or of a member name, at its value's depth).
    if (depth > maxDepth) return false;
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        if (text[i] == '\\') ++i;
      }
    }
  }
  return true;
}

}  // namespace launcher
