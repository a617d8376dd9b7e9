/*
 * Checks that identifyDisc finds the known discs from a serial or a boot name, whatever the case,
 * separators or ";1" suffix. For a found disc it must return the serial, edition, disc number and
 * region, and that disc's boot name must map back to the same serial. Unknown and empty text come
 * back not found, with an empty boot name and region. The second test pins normalizeSerial, the
 * serial-to-boot-name form and the order of knownBootNames.
 */
#include "core/disc/known_discs.h"

#include <gtest/gtest.h>

namespace zevrik {
namespace {

TEST(KnownDiscs, IdentifyBySerialOrBootName) {
    const struct {
        const char* text;
        bool found;
        const char* serial;
        const char* edition;
        int discNumber;
    } cases[] = {
        {"slus_094.27", true, "SLUS-09427", "Standard", 1},
        {"SLUS_094.27;1", true, "SLUS-09427", "Standard", 1},
        {"SLPS09562", true, "SLPS-09562", "Gallery Box", 1},
        {"SCPS-49512", true, "SCPS-49512", "SCPS release", 2},
        {"SLPM-89608", true, "SLPM-89608", "Drennic Best Collection", 0},
        {"SLUS-00001", false, "", "", 0},
        {"", false, "", "", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.text);
        const DiscInfo info = identifyDisc(c.text);
        EXPECT_EQ(info.found, c.found);
        EXPECT_EQ(info.serial, c.serial);
        EXPECT_EQ(info.edition, c.edition);
        EXPECT_EQ(info.discNumber, c.discNumber);
        // Every row expects a disc count of 2, including the unknown serial and the empty string.
        EXPECT_EQ(info.discCount, 2);
        if (c.found) {
            EXPECT_EQ(identifyDisc(info.bootName).serial, info.serial);
            EXPECT_FALSE(info.region.empty());
        } else {
            EXPECT_TRUE(info.bootName.empty() && info.region.empty());
        }
    }
}

TEST(KnownDiscs, SerialForms) {
    EXPECT_EQ(normalizeSerial("SLUS_094.27;1"), "SLUS09427");
    EXPECT_EQ(normalizeSerial("slus-09427"), "SLUS09427");
    // Spaces, '-', '_' and '.' are dropped wherever they appear, and everything from ';' on is
    // cut, so only SLUS0 is left.
    EXPECT_EQ(normalizeSerial(" s l-u_s.0;9"), "SLUS0");
    EXPECT_EQ(bootNameForSerial("SLUS-09427"), "SLUS_094.27");
    EXPECT_EQ(bootNameForSerial("SLPM-89608"), "SLPM_896.08");
    const std::vector<std::string> names = knownBootNames();
    ASSERT_EQ(names.size(), 9u);
    EXPECT_EQ(names.front(), "SLUS_094.27");
    EXPECT_EQ(names[2], "SLPS_095.62");
    EXPECT_EQ(names.back(), "SLPM_896.08");
}

}  // namespace
}  // namespace zevrik
