/*
 * Tests the update check from version text to the message it sends. parseVersion is checked
 * against a table of accepted and refused tags. newerRelease is checked against release records
 * that must or must not yield a ReleaseInfo with package and checksum links; the cases assume the
 * launcher's own version is 0.1.1. parseReleaseRecord is checked against trailing text and deep
 * nesting. CheckForUpdateTest serves a record from a local HTTPS server, runs checkForUpdate with
 * a channel sender and a repaint counter, then drains the receiver to see what that one check
 * sent.
 */
#include "launcher/update/release_check.h"

#include <atomic>

#include "update_test_support.h"

namespace launcher {
namespace {

using nlohmann::json;

// The release package is named after the build's project version, and its
// tag is what the update check compares with the launcher's own version.
TEST(ParseVersionTest, LauncherVersionIsTheProjectVersion) {
    EXPECT_EQ(launcherVersion, ZEVRIK_PROJECT_VERSION);
}

TEST(ParseVersionTest, Table) {
    struct Case {
        const char* text;
        std::optional<Version> version;
    };
    // Each row pairs input text with the expected Version, or nullopt for refusal. Surrounding
    // whitespace, non-ASCII spaces included, is trimmed and one lowercase v may lead. Each of the
    // three parts must be a plain decimal that fits in 64 bits, with at most one plus sign, so
    // UINT64_MAX parses and one more does not.
    const Case cases[] = {
        {"0.1.1", Version{0, 1, 1}},
        {"v0.1.2", Version{0, 1, 2}},
        {"  v1.0.0 \t", Version{1, 0, 0}},
        {"\xe2\x80\x83" "2.3.4\xc2\xa0", Version{2, 3, 4}},  // em space, no-break space
        {"+1.+2.+3", Version{1, 2, 3}},
        {"0.10.0", Version{0, 10, 0}},
        {"18446744073709551615.0.0", Version{UINT64_MAX, 0, 0}},
        {"18446744073709551616.0.0", std::nullopt},
        {"1.0", std::nullopt},
        {"1.0.0.1", std::nullopt},
        {"1.0.0.", std::nullopt},
        {"1.2.3-beta", std::nullopt},
        {"V1.0.0", std::nullopt},
        {"vv1.0.0", std::nullopt},
        {"1..0", std::nullopt},
        {"-1.0.0", std::nullopt},
        {"++1.0.0", std::nullopt},
        {"1. 0.0", std::nullopt},
        {"", std::nullopt},
    };
    // The streamed text names the failing row.
    for (const Case& c : cases) EXPECT_EQ(parseVersion(c.text), c.version) << c.text;
}

// Builds a release record holding only a tag and an asset array.
json record(const std::string& tag, json assets) { return {{"tag_name", tag}, {"assets", std::move(assets)}}; }

// Two assets: the checksum file first, then the zip, both named with kPackageSuffix and linked on
// github.com. The names carry a version prefix that the links lack, so the expected links below
// show which field is used.
json standardAssets() {
    const std::string pkg(kPackageSuffix);
    return json::array({
        {{"name", "zevrik-0.2.0-" + pkg + ".sha256"},
         {"browser_download_url", "https://github.com/d/" + pkg + ".sha256"}},
        {{"name", "zevrik-0.2.0-" + pkg}, {"browser_download_url", "https://github.com/d/" + pkg}},
    });
}

TEST(NewerReleaseTest, Table) {
    const std::string pkg(kPackageSuffix);
    struct Case {
        std::string name;
        json record;
        bool offered;
    };
    // A copy of the standard assets led by an entry named pkg whose link is a number; the "later
    // string link wins" row expects it to be passed over for the string link after it.
    json nonStringFirst = standardAssets();
    nonStringFirst.insert(nonStringFirst.begin(), json{{"name", pkg}, {"browser_download_url", 7}});
    // A row is offered only for a tag newer than 0.1.1 with both a package and a .sha256 asset.
    // "numeric compare" shows 0.10.0 beats 0.1.1 part by part rather than as text, and a link on
    // api.github.com is not taken as a download link.
    const Case cases[] = {
        {"newer patch with v", record("v0.1.2", standardAssets()), true},
        {"newer minor", record("0.2.0", standardAssets()), true},
        {"newer major", record("1.0.0", standardAssets()), true},
        {"numeric compare", record("0.10.0", standardAssets()), true},
        {"same version", record("0.1.1", standardAssets()), false},
        {"same version with v", record("v0.1.1", standardAssets()), false},
        {"older", record("0.1.0", standardAssets()), false},
        {"two parts", record("1.0", standardAssets()), false},
        {"no checksum asset", record("1.0.0", json::array({standardAssets()[1]})), false},
        {"no assets", json{{"tag_name", "1.0.0"}}, false},
        {"tag not a string", json{{"tag_name", 100}, {"assets", standardAssets()}}, false},
        {"later string link wins", record("1.0.0", nonStringFirst), true},
        {"link on API host",
         record("1.0.0", json::array({standardAssets()[0],
                                      {{"name", pkg}, {"browser_download_url", "https://api.github.com/x"}}})),
         false},
        {"not an object", json::array({1, 2}), false},
    };
    for (const Case& c : cases) {
        const auto info = newerRelease(c.record);
        EXPECT_EQ(info.has_value(), c.offered) << c.name;
        // Only offered rows reach the string read of tag_name, so the row with a numeric tag never
        // throws here.
        if (info && c.offered) {
            EXPECT_EQ(info->tag, c.record["tag_name"].get<std::string>()) << c.name;
            EXPECT_EQ(info->zip_url, "https://github.com/d/" + pkg) << c.name;
            EXPECT_EQ(info->sha_url, "https://github.com/d/" + pkg + ".sha256") << c.name;
        }
    }
}

// A record is one JSON value followed only by whitespace; a second value, other text or plain
// garbage is refused.
TEST(ParseReleaseRecordTest, TrailingTextAndNesting) {
    EXPECT_TRUE(parseReleaseRecord("{\"tag_name\":\"1.0.0\"} \r\n\t"));
    EXPECT_FALSE(parseReleaseRecord("{\"tag_name\":\"1.0.0\"} x"));
    EXPECT_FALSE(parseReleaseRecord("{} {}"));
    EXPECT_FALSE(parseReleaseRecord("not json"));
    // The explicit length 22 keeps the NUL and the x after the 20-character object, which a C
    // string would cut off.
    EXPECT_FALSE(parseReleaseRecord(std::string_view("{\"tag_name\":\"1.0.0\"}\0x", 22)));
    const auto nested = [](int levels) { return std::string(levels, '[') + std::string(levels, ']'); };
    // Nesting depth is capped: 128 arrays deep parses, 129 fails, and 100000 levels fail as well.
    EXPECT_TRUE(parseReleaseRecord(nested(128)));
    EXPECT_FALSE(parseReleaseRecord(nested(129)));
    EXPECT_FALSE(parseReleaseRecord(nested(100000)));
}

class CheckForUpdateTest : public ::testing::Test {
protected:
    // Every test in this fixture needs the server, so a failed certificate setup or server start
    // stops the test here.
    void SetUp() override { ASSERT_TRUE(server.ok()); }

    // Runs the check against a served record; gives the messages sent and
    // counts the repaint requests.
    std::vector<UpdateMessage> check(const json& route) {
        // The route key is the host, a space, then the path; each call rewrites the whole routes
        // file.
        server.setRoutes({{"api.github.com " + std::string(kReleaseRecordPath), route}});
        UpdateChannel channel = makeUpdateChannel();
        // Reset per check, since the lambda counts into this member across several checks in one
        // test.
        repaints = 0;
        // The receiver is drained right after this returns, so these tests expect every message of
        // the check to be sent by then.
        checkForUpdate(channel.sender, [this] { ++repaints; });
        std::vector<UpdateMessage> out;
        while (auto message = channel.receiver.tryReceive()) out.push_back(std::move(*message));
        return out;
    }

    test::HttpsServer server;
    std::atomic<int> repaints{0};
};

// A newer tag gives exactly one Available message carrying the tag as served, v included, and one
// repaint request.
TEST_F(CheckForUpdateTest, NewerReleaseIsAnnouncedOnce) {
    const auto sent = check({{"status", 200}, {"body", record("v0.2.0", standardAssets()).dump()}});
    ASSERT_EQ(sent.size(), 1u);
    const auto* available = std::get_if<UpdateMessage::Available>(&sent[0].value);
    ASSERT_TRUE(available);
    EXPECT_EQ(available->release.tag, "v0.2.0");
    EXPECT_EQ(repaints, 1);
}

// None of these routes may yield a message or a repaint: the same version, trailing text after the
// record, a 404, and a body of 1048577 bytes, one byte over 1 MiB.
TEST_F(CheckForUpdateTest, FailuresAreSilent) {
    const json cases[] = {
        {{"status", 200}, {"body", record("0.1.1", standardAssets()).dump()}},
        {{"status", 200}, {"body", record("v0.2.0", standardAssets()).dump() + "x"}},
        {{"status", 404}, {"body", record("v0.2.0", standardAssets()).dump()}},
        {{"status", 200}, {"body_size", 1048577}},
    };
    for (const json& route : cases) {
        EXPECT_TRUE(check(route).empty()) << route.dump().substr(0, 80);
        EXPECT_EQ(repaints, 0);
    }
}

// A sender copied out of the channel keeps working until the channel is destroyed; after that,
// send returns false and the message is dropped.
TEST(UpdateChannelTest, SendAfterReceiverIsGoneIsDropped) {
    auto channel = std::make_unique<UpdateChannel>(makeUpdateChannel());
    UpdateSender sender = channel->sender;
    EXPECT_TRUE(sender.send(UpdateMessage{UpdateMessage::Installed{}}));
    channel.reset();
    EXPECT_FALSE(sender.send(UpdateMessage{UpdateMessage::Installed{}}));
}

}  // namespace
}  // namespace launcher
