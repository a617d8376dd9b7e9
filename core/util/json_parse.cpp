// JSON reader: a recursive-descent parser over the bytes of the text that
// stops at the first error and reports it with its byte offset.

#include <charconv>
#include <cmath>
#include <cstddef>
#include <string>

#include "core/util/hex.h"
#include "core/util/json.h"

namespace zevrik {
namespace {

// The root is depth 0 and each array or object adds one for its elements; a value deeper than this
// fails, which bounds the recursion of parseValue.
constexpr int kMaxJsonDepth = 64;

bool isJsonSpace(char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\r'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Only the set of bytes a number may contain; whether they form a valid number is left to
// from_chars.
bool isNumberByte(char c) { return isDigit(c) || c == '.' || c == 'e' || c == 'E' || c == '+' || c == '-'; }

// Encodes a code point as one to four UTF-8 bytes; the surrogate-pair decoding in parseString
// yields at most 0x10FFFF.
void appendUtf8(std::string& out, uint32_t cp) {
    if (cp < 0x80) {
        out += static_cast<char>(cp);
    } else if (cp < 0x800) {
        out += static_cast<char>(0xC0 | cp >> 6);
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += static_cast<char>(0xE0 | cp >> 12);
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | cp >> 18);
        out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (cp & 0x3F));
    }
}

// True when a decimal text whose value lies outside the range of double is
// too small (rounds to zero) rather than too large. The text is a number
// run that from_chars read whole: digits with at most one point, then an
// optional exponent. Its magnitude is below 1 exactly when the position of
// its first non-zero digit, moved by the exponent, lies after the point.
bool decimalUnderflows(const char* first, const char* last) {
    if (first != last && *first == '-') ++first;
    long long leading = 0;  // power of ten of the first non-zero digit
    bool seenPoint = false, seenNonZero = false;
    long long integerDigits = 0, fractionZeros = 0;
    const char* p = first;
    // Scans the mantissa up to the exponent marker: integerDigits counts digits before the point
    // from the first non-zero one, fractionZeros the zeros after the point before any non-zero
    // digit.
    for (; p != last && *p != 'e' && *p != 'E'; ++p) {
        if (*p == '.') {
            seenPoint = true;
        } else if (!seenNonZero) {
            if (*p != '0') {
                seenNonZero = true;
                if (!seenPoint) integerDigits = 1;
            } else if (seenPoint) {
                ++fractionZeros;
            }
        } else if (!seenPoint) {
            ++integerDigits;
        }
    }
    // Example: "0.00012e-400" has no integer digits and three fraction zeros, so leading is -4 and
    // -4 - 400 is negative: underflow; "12e400" gives leading 1 and a sum of 401: overflow.
    leading = integerDigits > 0 ? integerDigits - 1 : -(fractionZeros + 1);
    long long exponent = 0;
    if (p != last) {
        ++p;
        bool negative = false;
        if (p != last && (*p == '+' || *p == '-')) negative = *p++ == '-';
        for (; p != last; ++p) {
            // The clamp keeps a very long exponent from overflowing long long; a value this large
            // already decides the sign of the sum.
            if (exponent < 1'000'000'000) exponent = exponent * 10 + (*p - '0');
        }
        if (negative) exponent = -exponent;
    }
    return leading + exponent < 0;
}

// Holds a reference to the text, so it must not outlive it; pos_ only moves forward except where
// an error steps back so the offset points at the offending character.
class JsonParser {
public:
    JsonParser(const std::string& text, std::string* error) : text_(text), error_(error) {}

    // Whitespace is allowed around the single root value; anything else after it is an error.
    bool parseDocument(JsonValue& out) {
        skipSpace();
        if (!parseValue(out, 0)) return false;
        skipSpace();
        if (pos_ != text_.size()) return fail("trailing characters after document");
        return true;
    }

private:
    const std::string& text_;
    std::string* error_;
    size_t pos_ = 0;

    bool atEnd() const { return pos_ >= text_.size(); }
    char peek() const { return text_[pos_]; }
    void skipSpace() {
        while (!atEnd() && isJsonSpace(peek())) ++pos_;
    }
    bool matches(const char* word, size_t length) const {
        return text_.size() - pos_ >= length && text_.compare(pos_, length, word) == 0;
    }

    bool fail(const char* message) {
        // Writes only into an empty error, so the first failure's message and offset stand.
        if (error_ && error_->empty()) {
            *error_ = message;
            *error_ += " at offset ";
            *error_ += std::to_string(pos_);
        }
        return false;
    }

    bool parseValue(JsonValue& out, int depth) {
        if (depth > kMaxJsonDepth) return fail("nesting too deep");
        if (atEnd()) return fail("unexpected end of input");
        const char c = peek();
        if (c == '{') return parseObject(out, depth);
        if (c == '[') return parseArray(out, depth);
        // A string is filled in place; `out` is still a default value here, so only kind and text
        // need setting.
        if (c == '"') {
            out.kind = JsonKind::String;
            return parseString(out.text);
        }
        // Literals are matched by prefix, so "trueX" reads true and then fails at the X with the
        // enclosing level's error.
        if (matches("true", 4)) {
            out = JsonValue(true);
            pos_ += 4;
            return true;
        }
        if (matches("false", 5)) {
            out = JsonValue(false);
            pos_ += 5;
            return true;
        }
        if (matches("null", 4)) {
            out = JsonValue();
            pos_ += 4;
            return true;
        }
        // A number must start with '-' or a digit; a leading '+' or '.' falls to the error below.
        if (c == '-' || isDigit(c)) return parseNumber(out);
        return fail("unexpected character");
    }

    bool parseArray(JsonValue& out, int depth) {
        ++pos_;
        out.kind = JsonKind::Array;
        skipSpace();
        if (!atEnd() && peek() == ']') {
            ++pos_;
            return true;
        }
        for (;;) {
            skipSpace();
            // Each element is parsed straight into a new default slot, so a failure leaves a
            // partly built array that parseJson then discards.
            if (!parseValue(out.items.emplace_back(), depth + 1)) return false;
            skipSpace();
            if (atEnd()) return fail("unterminated array");
            // The separator is consumed here; on anything else pos_ steps back so the error offset
            // points at that character.
            const char c = text_[pos_++];
            if (c == ']') return true;
            if (c != ',') {
                --pos_;
                return fail("expected ',' or ']'");
            }
        }
    }

    bool parseObject(JsonValue& out, int depth) {
        ++pos_;
        out.kind = JsonKind::Object;
        skipSpace();
        if (!atEnd() && peek() == '}') {
            ++pos_;
            return true;
        }
        std::string key;
        for (;;) {
            skipSpace();
            if (atEnd() || peek() != '"') return fail("expected object key");
            key.clear();
            if (!parseString(key)) return false;
            skipSpace();
            if (atEnd() || peek() != ':') return fail("expected ':'");
            ++pos_;
            skipSpace();
            // With operator[], a repeated key reuses its slot, so the last occurrence wins.
            JsonValue& slot = out.members[key];
            slot = JsonValue();  // a repeated key starts over
            if (!parseValue(slot, depth + 1)) return false;
            skipSpace();
            if (atEnd()) return fail("unterminated object");
            const char c = text_[pos_++];
            if (c == '}') return true;
            if (c != ',') {
                --pos_;
                return fail("expected ',' or '}'");
            }
        }
    }

    bool parseHex4(uint32_t& unit) {
        // Reads exactly four hex digits, most significant first, into one 16-bit unit; "00e9"
        // gives 0xE9.
        if (text_.size() - pos_ < 4) return false;
        unit = 0;
        for (int i = 0; i < 4; ++i) {
            const char c = text_[pos_++];
            const int digit = hexDigitValue(c);
            if (digit < 0) return false;
            unit = unit << 4 | static_cast<uint32_t>(digit);
        }
        return true;
    }

    bool parseString(std::string& out) {
        ++pos_;
        for (;;) {
            if (atEnd()) return fail("unterminated string");
            // Bytes are read unsigned so UTF-8 bytes of 0x80 and above pass through unchanged
            // instead of tripping the control-character test.
            const auto c = static_cast<unsigned char>(text_[pos_++]);
            if (c == '"') return true;
            if (c < 0x20) return fail("control character in string");
            if (c != '\\') {
                out += static_cast<char>(c);
                continue;
            }
            if (atEnd()) return fail("unterminated string");
            switch (text_[pos_++]) {
                case '"': out += '"'; break;
                case '\\': out += '\\'; break;
                case '/': out += '/'; break;
                case 'b': out += '\b'; break;
                case 'f': out += '\f'; break;
                case 'n': out += '\n'; break;
                case 'r': out += '\r'; break;
                case 't': out += '\t'; break;
                case 'u': {
                    uint32_t unit;
                    if (!parseHex4(unit)) return fail("bad \\u escape");
                    if (unit >= 0xD800 && unit <= 0xDBFF) {
                        if (text_.size() - pos_ < 2 || text_[pos_] != '\\' || text_[pos_ + 1] != 'u')
                            return fail("unpaired surrogate");
                        pos_ += 2;
                        uint32_t low;
                        if (!parseHex4(low) || low < 0xDC00 || low > 0xDFFF) return fail("bad surrogate pair");
                        unit = 0x10000 + (unit - 0xD800) * 0x400 + (low - 0xDC00);
                    }
                    appendUtf8(out, unit);
                    break;
                }
                default: return fail("invalid escape");
            }
        }
    }

    // The longest run of number bytes, converted as a whole; independent of
    // the C locale ('.' is always the decimal point).
    bool parseNumber(JsonValue& out) {
        // The run may hold more than one valid number, as in "1-2"; from_chars must consume all of
        // it, so such a run is rejected rather than split.
        const size_t start = pos_;
        if (peek() == '-') ++pos_;
        while (!atEnd() && isNumberByte(peek())) ++pos_;
        const char* first = text_.data() + start;
        const char* last = text_.data() + pos_;
        double value = 0.0;
        const auto [end, ec] = std::from_chars(first, last, value, std::chars_format::general);
        bool good = end == last && ec == std::errc();
        // Out of range with the run fully read: a magnitude too small becomes a zero of the same
        // sign, while one too large stays an error.
        if (end == last && ec == std::errc::result_out_of_range && decimalUnderflows(first, last)) {
            value = *first == '-' ? -0.0 : 0.0;
            good = true;
        }
        if (!good || !std::isfinite(value)) {
            // Rewinding makes the error offset point at the start of the number.
            pos_ = start;
            return fail("invalid number");
        }
        out = JsonValue(value);
        return true;
    }
};

}  // namespace

std::optional<JsonValue> parseJson(const std::string& text, std::string* error) {
    // Clearing first is what lets fail record the first message of this parse.
    if (error) error->clear();
    JsonValue value;
    JsonParser parser(text, error);
    if (!parser.parseDocument(value)) return std::nullopt;
    return value;
}

}  // namespace zevrik
