/*
 * Exercises the JSON value tree, its reader and its writer through their public calls. The
 * JsonValue tests cover kinds and lookups, and how set and pushBack change a value's kind. The
 * reader tests pin each error message with its byte offset, the lenient number forms and a
 * mutation loop. The writer tests pin the number forms and the layout. The last test has Python's
 * json read the same documents and re-encode them by the writer's rules, so our reader and compact
 * writer must match it byte for byte.
 */
#include "core/util/json.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "support/test_support.h"

namespace zevrik {
namespace {

TEST(JsonValueTest, ConstructionAndKinds) {
    EXPECT_EQ(JsonValue().kind, JsonKind::Null);
    const JsonValue three(3);
    EXPECT_EQ(three.kind, JsonKind::Number);
    EXPECT_EQ(three.number, 3.0);
    EXPECT_EQ(JsonValue(true).kind, JsonKind::Bool);
    EXPECT_TRUE(JsonValue(true).boolValue);
    EXPECT_EQ(JsonValue(2.5).number, 2.5);
    const JsonValue s("ab");
    EXPECT_EQ(s.kind, JsonKind::String);
    EXPECT_EQ(s.text, "ab");
    EXPECT_EQ(JsonValue(std::string("cd")).text, "cd");
    EXPECT_TRUE(s.items.empty());
    EXPECT_TRUE(s.members.empty());
    // Pins the numeric value of the Object enumerator, so anything that stores or compares kinds
    // as integers keeps its meaning.
    EXPECT_EQ(static_cast<int>(JsonKind::Object), 5);
}

TEST(JsonValueTest, FindAndTypedLookups) {
    std::vector<JsonValue> notObjects = {JsonValue(), JsonValue(false), JsonValue(1), JsonValue("a")};
    // emplace_back adds a null value and pushBack turns it into an array of one item, so find is
    // tried on null, bool, number, string and array, and each must give nullptr.
    notObjects.emplace_back().pushBack(JsonValue(1));
    for (const JsonValue& v : notObjects) EXPECT_EQ(v.find("a"), nullptr);

    JsonValue o;
    o.set("n", JsonValue(5));
    o.set("s", JsonValue("5"));
    o.set("b", JsonValue(true));
    // The typed lookups return the fallback when the member is missing or has another kind: the
    // string "5" is not read as a number, and a number is not read as a bool.
    EXPECT_EQ(jsonNumberOr(o, "n", -1), 5);
    EXPECT_EQ(jsonNumberOr(o, "s", -1), -1);
    EXPECT_EQ(jsonNumberOr(o, "b", -1), -1);
    EXPECT_EQ(jsonNumberOr(o, "missing", -1), -1);
    EXPECT_EQ(jsonNumberOr(JsonValue(3), "n", -1), -1);
    EXPECT_EQ(jsonStringOr(o, "s", "x"), "5");
    EXPECT_EQ(jsonStringOr(o, "n", "x"), "x");
    EXPECT_TRUE(o.getBool("b", false));
    EXPECT_FALSE(o.getBool("n", false));
    EXPECT_TRUE(o.getBool("missing", true));
    // getBool reads only members, so a bool value that is not an object still yields the fallback.
    EXPECT_TRUE(JsonValue(false).getBool("b", true));

    // A pointer found stays valid when the member's value is replaced.
    const JsonValue* n = o.find("n");
    // set on an existing key replaces the value in the same slot, even with a different kind,
    // instead of adding an entry.
    o.set("n", JsonValue("now text"));
    EXPECT_EQ(n, o.find("n"));
    EXPECT_EQ(n->text, "now text");
}

TEST(JsonValueTest, PushBackAndSetConvert) {
    JsonValue v;
    v.set("a", JsonValue(1));
    v.set("b", JsonValue(2));
    v.pushBack(JsonValue("x"));
    // pushBack on an object turns it into an array and drops both members.
    EXPECT_EQ(v.kind, JsonKind::Array);
    EXPECT_TRUE(v.members.empty());
    ASSERT_EQ(v.items.size(), 1u);

    // set on an array does the reverse and drops the array's items.
    v.set("k", JsonValue(1));
    EXPECT_EQ(v.kind, JsonKind::Object);
    EXPECT_TRUE(v.items.empty());
    EXPECT_EQ(v.members.size(), 1u);

    JsonValue s("text");
    // set on a string makes it an object and clears the text; a second set with the same key
    // replaces the member instead of adding one.
    s.set("k", JsonValue(2));
    EXPECT_TRUE(s.text.empty());
    s.set("k", JsonValue(3));
    EXPECT_EQ(s.members.size(), 1u);
    EXPECT_EQ(s.find("k")->number, 3);

    // The key may be the value's own text.
    JsonValue self("key");
    // The key refers into text, which set clears; the member must still land under "key" and not
    // an empty string, so the key has to be taken before the text is cleared.
    self.set(self.text, JsonValue(1));
    EXPECT_NE(self.find("key"), nullptr);
}

TEST(JsonValueTest, MembersInByteOrder) {
    JsonValue o;
    for (const char* k : {"b", "ab", "a", "B", "\xC3\xA9"}) o.set(k, JsonValue());
    std::vector<std::string> keys;
    for (const auto& [k, v] : o.members) keys.push_back(k);
    // Keys sort by unsigned byte: "B" (0x42) comes before "a" (0x61), "a" before its extension
    // "ab", and the key starting with 0xC3 after every ASCII key.
    EXPECT_EQ(keys, (std::vector<std::string>{"B", "a", "ab", "b", "\xC3\xA9"}));
}

TEST(JsonValueTest, CopyAndMove) {
    JsonValue tree;
    // set returns a reference to the stored member, so pushBack lands inside "list".
    tree.set("list", JsonValue()).pushBack(JsonValue("deep"));
    JsonValue copy = tree;
    // Changing the copy leaves the original alone, so copying duplicates the whole tree instead of
    // sharing nodes.
    copy.find("list")->items[0].text = "changed";
    EXPECT_EQ(tree.find("list")->items[0].text, "deep");

    JsonValue& alias = copy;
    // Self-assignment through an alias must keep the contents intact.
    copy = alias;
    EXPECT_EQ(copy.find("list")->items[0].text, "changed");

    JsonValue moved = std::move(copy);
    // A moved-from value is left as an empty object, not as null.
    EXPECT_EQ(copy.kind, JsonKind::Object);  // NOLINT: the moved-from state is defined
    EXPECT_TRUE(copy.members.empty());
    EXPECT_EQ(moved.members.size(), 1u);
}

struct ErrorCase {
    std::string text;
    std::string error;
};

TEST(JsonReaderTest, ErrorsAndOffsets) {
    const std::vector<ErrorCase> cases = {
        {"", "unexpected end of input at offset 0"},
        {"   ", "unexpected end of input at offset 3"},
        {"{} x", "trailing characters after document at offset 3"},
        {"\xEF\xBB\xBF{}", "unexpected character at offset 0"},
        {"// c\n1", "unexpected character at offset 0"},
        {"/* c */1", "unexpected character at offset 0"},
        {"[1,]", "unexpected character at offset 3"},
        {"[1 2]", "expected ',' or ']' at offset 3"},
        {"[1", "unterminated array at offset 2"},
        {"[", "unexpected end of input at offset 1"},
        {"{\"a\" 1}", "expected ':' at offset 5"},
        {"{\"a\"", "expected ':' at offset 4"},
        {"{1:2}", "expected object key at offset 1"},
        {"{\"a\":1,}", "expected object key at offset 7"},
        {"{\"a\":1,", "expected object key at offset 7"},
        {"{\"a\":1 \"b\"", "expected ',' or '}' at offset 7"},
        {"{\"a\":1", "unterminated object at offset 6"},
        {"nul", "unexpected character at offset 0"},
        {"nullx", "trailing characters after document at offset 4"},
        {"truex", "trailing characters after document at offset 4"},
        {"+1", "unexpected character at offset 0"},
        {"1e999", "invalid number at offset 0"},
        {"[0, -1e999]", "invalid number at offset 4"},
        {"1e", "invalid number at offset 0"},
        {"1-2", "invalid number at offset 0"},
        {"--1", "invalid number at offset 0"},
        {"-", "invalid number at offset 0"},
        {"\"abc", "unterminated string at offset 4"},
        {"\"a\\", "unterminated string at offset 3"},
        {"\"a\tb\"", "control character in string at offset 3"},
        {std::string("\"a\0b\"", 5), "control character in string at offset 3"},
        {"\"\\x\"", "invalid escape at offset 3"},
        {"\"\\u12\"", "bad \\u escape at offset 3"},
        {"\"\\u12\"x\"", "bad \\u escape at offset 6"},
        {"\"\\u12", "bad \\u escape at offset 3"},
        {"\"\\u12g4\"", "bad \\u escape at offset 6"},
        {"\"\\ud83d\"", "unpaired surrogate at offset 7"},
        {"\"\\ud83dx\\ude00\"", "unpaired surrogate at offset 7"},
        {"\"\\ud83d\\u0041\"", "bad surrogate pair at offset 13"},
        {"\"\\ud83d\\uzz00\"", "bad surrogate pair at offset 10"},
        {std::string(66, '['), "nesting too deep at offset 65"},
    };
    for (const ErrorCase& c : cases) {
        // Seeding the error with "stale" proves that every failure overwrites it.
        std::string error = "stale";
        EXPECT_FALSE(parseJson(c.text, &error).has_value()) << c.text;
        EXPECT_EQ(error, c.error) << c.text;
    }
    // A null error pointer is accepted; only the empty result reports the failure.
    EXPECT_FALSE(parseJson("[", nullptr).has_value());
}

TEST(JsonReaderTest, AcceptedForms) {
    std::string error = "stale";
    // When a key repeats, the later value wins and only one member remains.
    auto v = parseJson(" {\"a\":1,\"a\":2} ", &error);
    ASSERT_TRUE(v);
    // On success the reader clears the error string.
    EXPECT_TRUE(error.empty());
    EXPECT_EQ(v->members.size(), 1u);
    EXPECT_EQ(v->find("a")->number, 2);

    // Numbers are laxer than strict JSON: leading zeros, a missing integer part and a trailing
    // point are accepted. An exponent below range reads as 0, and a subnormal such as 4e-320 keeps
    // its exact value.
    const std::vector<std::pair<std::string, double>> numbers = {
        {"007", 7}, {"-.5", -0.5}, {"1.", 1}, {"1e-999", 0}, {"2.5E+3", 2500}, {"1.e2", 100}, {"4e-320", 4e-320}};
    for (const auto& [text, value] : numbers) {
        auto n = parseJson(text);
        ASSERT_TRUE(n) << text;
        EXPECT_EQ(n->number, value) << text;
    }
    auto negZero = parseJson("-0");
    ASSERT_TRUE(negZero);
    // Negative zero keeps its sign through both reading and writing.
    EXPECT_TRUE(std::signbit(negZero->number));
    EXPECT_EQ(negZero->dump(), "-0");
    auto tinyNeg = parseJson("-0.000001e-999");
    ASSERT_TRUE(tinyNeg);
    EXPECT_TRUE(std::signbit(tinyNeg->number));
    // A negative value that underflows reads as a zero that keeps its sign.
    EXPECT_EQ(tinyNeg->number, 0);
    EXPECT_FALSE(parseJson("0.00000000000000000001e330"));  // 1e310: overflow despite the point

    const std::vector<std::pair<std::string, std::string>> strings = {
        {R"("\u00e9")", "\xC3\xA9"},
        {R"("\ud83d\ude00")", "\xF0\x9F\x98\x80"},
        {R"("\ude00")", "\xED\xB8\x80"},
        {R"("\u0000")", std::string(1, '\0')},
        {R"("\/\b\f\n\r\t\"\\")", "/\b\f\n\r\t\"\\"},
        {"\"\x7F\xFF\"", "\x7F\xFF"},
    };
    for (const auto& [text, bytes] : strings) {
        auto s = parseJson(text);
        ASSERT_TRUE(s) << text;
        EXPECT_EQ(s->text, bytes) << text;
    }

    // Sixty-five nested arrays is the deepest document accepted; one more fails with "nesting too
    // deep".
    std::string deepest = std::string(65, '[') + std::string(65, ']');
    EXPECT_TRUE(parseJson(deepest));
}

// Damaged documents: every outcome is either a tree whose text reads back
// to itself or one error line with an offset inside the text.
TEST(JsonReaderTest, DamagedDocumentsFailCleanly) {
    const std::string base =
        R"({"a": [1, -2.5e3, true, false, null, "x\u00e9\ud83d\ude00\n"], "b": {"c": {}, "d": [[], [0.1]]}})";
    const std::string alphabet = "{}[],:\"\\u0123456789.eE+-tfn \t\x01\xff";
    uint32_t seed = 11;
    // A fixed linear congruential generator replays the same 3000 trials on every run; the shift
    // drops the low bits, which repeat with short periods.
    auto next = [&seed] { return (seed = seed * 1664525 + 1013904223) >> 8; };
    for (int trial = 0; trial < 3000; ++trial) {
        std::string text = base;
        // Each trial makes one to three edits: replace a byte, erase one to four bytes, or insert
        // one byte from an alphabet of JSON punctuation, digits, literal letters, whitespace and
        // two bytes outside printable ASCII.
        for (int n = 1 + next() % 3; n > 0; --n) {
            const size_t at = next() % text.size();
            switch (next() % 3) {
                case 0: text[at] = alphabet[next() % alphabet.size()]; break;
                case 1: text.erase(at, 1 + next() % 4); break;
                default: text.insert(at, 1, alphabet[next() % alphabet.size()]); break;
            }
            // The next edit takes a modulo of the size and needs nonempty text, so an emptied text
            // is reset to "[".
            if (text.empty()) text = "[";
        }
        std::string error;
        const auto value = parseJson(text, &error);
        if (value) {
            EXPECT_TRUE(error.empty());
            // A parsed tree must survive a write and a reread with identical text.
            const auto again = parseJson(value->dump());
            ASSERT_TRUE(again) << text;
            EXPECT_EQ(again->dump(), value->dump());
        } else {
            const size_t at = error.rfind(" at offset ");
            ASSERT_NE(at, std::string::npos) << text;
            // 11 is the length of " at offset ", so the number after it is parsed, and it must lie
            // within the text, at most at its end.
            EXPECT_LE(std::stoul(error.substr(at + 11)), text.size()) << text;
        }
    }
}

// Under a locale whose decimal point is a comma (built here with localedef
// when none is installed), numbers still read and write with a point.
TEST(JsonReaderTest, NumbersIgnoreTheCLocale) {
    // Saves the numeric locale so that it can be restored on every path, including the skip.
    const char* previous = std::setlocale(LC_NUMERIC, nullptr);
    const std::string saved = previous ? previous : "C";
    test::TempDir dir;
#ifdef _WIN32
    std::setlocale(LC_NUMERIC, "German_Germany.1252");
#else
    if (!std::setlocale(LC_NUMERIC, "de_DE.UTF-8")) {
        const std::string folder = (dir / "de_DE.UTF-8").string();
        // localedef builds the locale into the temp folder, and LOCPATH points setlocale there for
        // this one call only.
        if (test::runCommand("localedef -i de_DE -f UTF-8 '" + folder + "' >/dev/null 2>&1") == 0) {
            setenv("LOCPATH", dir.path().c_str(), 1);
            std::setlocale(LC_NUMERIC, "de_DE.UTF-8");
            unsetenv("LOCPATH");
        }
    }
#endif
    char probe[16];
    // If printf still writes "2.5", no decimal-comma locale took effect and the test is skipped.
    std::snprintf(probe, sizeof probe, "%.1f", 2.5);
    if (std::string(probe) != "2,5") {
        std::setlocale(LC_NUMERIC, saved.c_str());
        GTEST_SKIP() << "no locale with a decimal comma";
    }
    auto v = parseJson("[2.5, 0.1, 1e-7]");
    const std::string text = v ? v->dump() : "";
    // The locale is restored before checking, so a failed expectation cannot leave later tests
    // under the comma locale.
    std::setlocale(LC_NUMERIC, saved.c_str());
    EXPECT_EQ(text, "[2.5,0.1,1e-07]");
}

TEST(JsonWriterTest, NumberForms) {
    // Whole numbers below 1e15 print in full with no exponent. Anything else keeps 9 significant
    // digits, so 123456789.123 becomes "123456789" and 1e15 switches to "1e+15". NaN and infinity
    // have no JSON form and are written as null.
    const std::vector<std::pair<double, std::string>> cases = {
        {3, "3"},          {2.5, "2.5"}, {0.1, "0.1"}, {1e14, "100000000000000"}, {1e15, "1e+15"},
        {123456789.123, "123456789"},    {1.0 / 3, "0.333333333"},                {-1e-5, "-1e-05"},
        {-123, "-123"},    {999999999999999, "999999999999999"},                  {1e300, "1e+300"},
        {NAN, "null"},     {INFINITY, "null"},
    };
    for (const auto& [value, text] : cases) EXPECT_EQ(JsonValue(value).dump(), text) << value;
}

// A number that is not whole and has more than 9 significant digits is
// rounded by the first writing; from then on reading and writing keep it.
TEST(JsonWriterTest, RoundingHappensOnce) {
    // 1123452123452.5 is not whole, so it is cut to 9 digits, 1.12345212e+12. Read back, that is
    // 1123452120000, which is whole and below 1e15, so it prints in full and then stays unchanged.
    // 0.1234567891 loses its last digit once and is stable after that.
    const char* steps[] = {"[1123452123452.5,0.1234567891]", "[1.12345212e+12,0.123456789]",
                           "[1123452120000,0.123456789]", "[1123452120000,0.123456789]"};
    for (size_t i = 0; i + 1 < std::size(steps); ++i) {
        const auto v = parseJson(steps[i]);
        ASSERT_TRUE(v) << steps[i];
        EXPECT_EQ(v->dump(), steps[i + 1]);
    }
}

TEST(JsonWriterTest, StringsAndLayout) {
    EXPECT_EQ(JsonValue("\x01" "a/b\x7F\xC3\xA9\"\\\b\f\n\r\t\x1F").dump(),
              "\"\\u0001a/b\x7F\xC3\xA9\\\"\\\\\\b\\f\\n\\r\\t\\u001f\"");

    JsonValue o;
    o.set("b", JsonValue()).pushBack(JsonValue(true));
    o.set("a", JsonValue(1));
    // With an indent, each element goes on its own line, indented by the count per level, with ":
    // " between key and value. Indent 0 keeps the line breaks but adds no spaces, and the default
    // output is compact.
    EXPECT_EQ(o.dump(2), "{\n  \"a\": 1,\n  \"b\": [\n    true\n  ]\n}");
    EXPECT_EQ(o.dump(0), "{\n\"a\": 1,\n\"b\": [\ntrue\n]\n}");
    EXPECT_EQ(o.dump(), "{\"a\":1,\"b\":[true]}");
    JsonValue empties;
    // pushBack returns the pushed element, so set makes it an object holding "y"; clearing its
    // members then leaves an empty object.
    empties.set("x", JsonValue()).pushBack(JsonValue()).set("y", JsonValue());
    empties.find("x")->items[0].members.clear();
    empties.set("z", JsonValue()).pushBack(JsonValue());
    empties.find("z")->items.clear();
    // Empty containers print as {} and [] with no inner line break, and clearing items keeps the
    // value an array.
    EXPECT_EQ(empties.dump(2), "{\n  \"x\": [\n    {}\n  ],\n  \"z\": []\n}");
}

// Python's json reads each document; its tree is written back with sorted
// keys, no blanks and our two number forms, which our reader and compact
// writer must reproduce byte for byte.
TEST(JsonReaderTest, AgreesWithPythonJson) {
    // The documents mix escapes, duplicate keys, an empty key, integers past 1e15, and subnormal
    // and extreme doubles.
    const std::vector<std::string> documents = {
        R"({"b": [1, 2.5, -3e-7, 1e300, 12345678901234567890], "a": {"x": null, "y": true, "z": false}})",
        R"([ "plain", "esc \" \\ \/ \b \f \n \r \t", "\u00e9\u4e2d\ud83d\ude00", "\u0001\u001F\u007f" ])",
        "{\"\xC3\xA9t\xC3\xA9\": \"\xE2\x82\xAC\", \"B\": 0, \"a\": -0.5, \"ab\": 1E2, \"\": []}",
        R"({"dup": 1, "dup": [{}, [], [[]]], "n": [0.1, 0.2, 0.30000000000000004, 100000000000000000000]})",
        "\t\r\n 42 \n",
        R"("just a string")",
        "[1.5e-310, 2.2250738585072014e-308, 1.7976931348623157e308, 123456.789e3]",
    };
    test::TempDir dir;
    for (size_t i = 0; i < documents.size(); ++i) test::writeFile(dir / ("doc" + std::to_string(i)), documents[i]);
    // enc mirrors the compact writer: sorted keys, no blanks, raw non-ASCII text, integers below
    // 1e15 through %.0f and every other number through %.9g.
    const char* script = R"PY(
import json, sys
def enc(v):
    if isinstance(v, dict):
        return '{' + ','.join(json.dumps(k, ensure_ascii=False) + ':' + enc(v[k]) for k in sorted(v)) + '}'
    if isinstance(v, list):
        return '[' + ','.join(enc(x) for x in v) + ']'
    if v is None: return 'null'
    if v is True: return 'true'
    if v is False: return 'false'
    if isinstance(v, str): return json.dumps(v, ensure_ascii=False)
    x = float(v)
    return ('%.0f' % x) if x.is_integer() and abs(x) < 1e15 else ('%.9g' % x)
out = open(sys.argv[2], 'wb')
for i in range(int(sys.argv[3])):
    doc = json.loads(open('%s/doc%d' % (sys.argv[1], i), 'rb').read().decode('utf-8'))
    out.write(enc(doc).encode('utf-8') + b'\n')
)PY";
    const auto expectedPath = dir / "expected";
    ASSERT_EQ(test::runPython(script, {dir.path().string(), expectedPath.string(), std::to_string(documents.size())}),
              0);
    const std::vector<uint8_t> expectedBytes = test::readFile(expectedPath);
    std::string expected(expectedBytes.begin(), expectedBytes.end());
    for (const std::string& doc : documents) {
        std::string error;
        auto v = parseJson(doc, &error);
        ASSERT_TRUE(v) << doc << ": " << error;
        // The script writes one line per document, in order, so each document consumes the next
        // line.
        const size_t eol = expected.find('\n');
        ASSERT_NE(eol, std::string::npos);
        EXPECT_EQ(v->dump(), expected.substr(0, eol)) << doc;
        expected.erase(0, eol + 1);
        // The writer's text reads back to the same text.
        auto again = parseJson(v->dump(2));
        ASSERT_TRUE(again);
        EXPECT_EQ(again->dump(), v->dump());
    }
}

}  // namespace
}  // namespace zevrik
