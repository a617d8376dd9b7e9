/*
 * Checks and repairs UTF-8 and reads files for the launcher's readers. sequenceLength accepts
 * exactly the well-formed UTF-8 sequences, and toValidUtf8 walks the bytes with it, copying each
 * good sequence and replacing each bad byte. readFileBytes turns the platform reader's result into
 * bytes or a reason text, and readUtf8File adds the validity check on top. jsonTextWithinLimits
 * scans JSON text before parsing, to bound its nesting.
 */
#include "launcher/utf8_text.h"

#include <system_error>

#include "launcher/platform.h"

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
  // C0 and C1 could only start overlong two-byte forms, so two-byte leads begin at C2.
  if (c >= 0xC2 && c <= 0xDF) {
    len = 2;
  } else if (c >= 0xE0 && c <= 0xEF) {
    len = 3;
    // After E0 the second byte must be at least A0, or the value would fit in two bytes; after ED
    // it stops at 9F, which keeps out the surrogates.
    if (c == 0xE0) lo = 0xA0;
    if (c == 0xED) hi = 0x9F;
  } else if (c >= 0xF0 && c <= 0xF4) {
    len = 4;
    // After F0 a second byte below 90 would be overlong; after F4 one above 8F would exceed
    // U+10FFFF. Leads from F5 up take the else branch.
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
    // Each bad byte gets its own U+FFFD and the scan resumes at the next byte: a truncated E2 82
    // at the end becomes two replacement characters.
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
  std::error_code ec;
  // A missing file gives none and leaves *notRead untouched; a status error of another kind falls
  // through to the read.
  if (std::filesystem::status(path, ec).type() == std::filesystem::file_type::not_found) return std::nullopt;
  auto read = platform::readRegularFile(path, limit);
  if (read.bytes) return std::move(read.bytes);
  if (notRead) {
    // No bytes and no error text is taken to mean the size limit was hit; with the default limit,
    // limit >> 20 prints 16.
    if (read.error.empty()) {
      *notRead = "is too large (over " + std::to_string(limit >> 20) + " MiB)";
    } else if (read.error == platform::kNotRegularFile) {
      *notRead = "is not a regular file";
    } else {
      *notRead = "could not be read (" + read.error + ")";
    }
  }
  return std::nullopt;
}

std::optional<std::string> readFileTail(const std::filesystem::path& path, std::uintmax_t limit) {
  return std::move(platform::readRegularFile(path, limit, true).bytes);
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
      // A closer at depth 0 is ignored instead of wrapping the counter.
      if (depth > 0) --depth;
      continue;
    }
    // The first byte of a value (or of a member name, at its value's depth).
    if (depth > maxDepth) return false;
    if (c == '[' || c == '{') {
      ++depth;
    } else if (c == '"') {
      for (++i; i < text.size() && text[i] != '"'; ++i) {
        // A backslash skips the byte after it, so an escaped quote does not end the string.
        if (text[i] == '\\') ++i;
      }
    }
  }
  return true;
}

}  // namespace launcher
