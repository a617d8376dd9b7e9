#include "launcher/update/sha256.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "launcher/update/update_install.h"
#include "update_test_support.h"

namespace launcher {
namespace {

// Python's hashlib is the oracle, on Linux (OpenSSL) and under Wine (BCrypt)
// alike: lengths around the 64-byte block and its 56-byte padding edge, and
// one run long enough to take many blocks.
TEST(Sha256Test, MatchesHashlib) {
    test::TempFolder temp;
    const std::vector<std::size_t> lengths = {0, 1, 3, 55, 56, 63, 64, 65, 119, 120, 1000003};
    std::vector<std::vector<std::uint8_t>> inputs;
    std::string files;
    for (const std::size_t length : lengths) {
        std::vector<std::uint8_t> bytes(length);
        for (std::size_t i = 0; i < length; ++i) bytes[i] = static_cast<std::uint8_t>((i * 131 + length) & 0xFF);
        const test::fs::path file = temp.path() / ("in" + std::to_string(length));
        test::writeText(file, std::string(bytes.begin(), bytes.end()));
        files += " " + test::quoted(file);
        inputs.push_back(std::move(bytes));
    }
    const test::fs::path out = temp.path() / "digests";
    ASSERT_EQ(test::run("python3 -c 'import hashlib,sys\nfor f in sys.argv[1:]: "
                        "print(hashlib.sha256(open(f,\"rb\").read()).hexdigest())'" + files + " > " + test::quoted(out)),
              0);
    std::string expected;
    for (const auto& bytes : inputs) expected += sha256Hex(bytes) + "\n";
    EXPECT_EQ(expected, test::readText(out));
}

}  // namespace
}  // namespace launcher
