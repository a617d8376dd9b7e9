/*
 * Tests the update module's HTTPS fetching: the two host allow lists, splitUrl, and httpGet
 * against a local HTTPS server that answers as the allowed hosts. httpGet takes a URL, the allow
 * predicate, a body byte limit and a time limit. It returns either the body bytes or an error
 * string. HttpsServer answers routes keyed by "host path" with JSON-described responses, records
 * the requests it gets, and can stop trusting its test certificate authority.
 */
#include "launcher/update/https.h"

#include "update_test_support.h"

namespace launcher {
namespace {

using test::HttpsServer;
using nlohmann::json;

TEST(AllowListTest, HostsAreComparedExactly) {
    struct Case {
        const char* url;
        bool api;
        bool download;
    };
    // Only the exact lowercase https scheme and host are allowed, with no port and no user part. A
    // query or fragment may follow the host directly. api.github.com is on the API list, and
    // github.com and the two githubusercontent hosts are on the download list.
    const Case cases[] = {
        {"https://api.github.com/repos/x", true, false},
        {"https://api.github.com", true, false},
        {"https://api.github.com?x=1", true, false},
        {"https://github.com/a/b/releases/download/v1/p.zip", false, true},
        {"https://objects.githubusercontent.com/x", false, true},
        {"https://release-assets.githubusercontent.com/x#y", false, true},
        {"HTTPS://api.github.com/x", false, false},
        {"Https://github.com/x", false, false},
        {"https://api.github.com:443/x", false, false},
        {"https://user@github.com/x", false, false},
        {"https://API.github.com/x", false, false},
        {"https://GitHub.com/x", false, false},
        {"http://github.com/x", false, false},
        {"https://evil.example.com/x", false, false},
        {"github.com/x", false, false},
        {"/relative/path", false, false},
        {"", false, false},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(isApiUrl(c.url), c.api) << c.url;
        EXPECT_EQ(isDownloadUrl(c.url), c.download) << c.url;
    }
    // The host ends at the '?', and text without a scheme gives no parts.
    const auto parts = splitUrl("https://api.github.com?q");
    ASSERT_TRUE(parts);
    EXPECT_EQ(parts->first, "https");
    EXPECT_EQ(parts->second, "api.github.com");
    EXPECT_FALSE(splitUrl("no scheme here"));
}

TEST(HttpGetTest, RefusedUrlSendsNothing) {
    // A URL the predicate rejects fails before any connection, and the error names the URL.
    const HttpResult result = httpGet("https://API.github.com/x", isApiUrl, 100, 5);
    ASSERT_TRUE(std::holds_alternative<std::string>(result));
    EXPECT_EQ(std::get<std::string>(result), "refused URL https://API.github.com/x");
}

class HttpGetServerTest : public ::testing::Test {
protected:
    void SetUp() override { ASSERT_TRUE(server.ok()) << "could not start the local HTTPS server"; }

    // Both helpers turn the variant into text, so a wrong kind of result shows in the assertion
    // message instead of throwing.
    std::string error(const HttpResult& result) {
        return std::holds_alternative<std::string>(result) ? std::get<std::string>(result) : "<body>";
    }
    std::string body(const HttpResult& result) {
        if (!std::holds_alternative<std::vector<std::uint8_t>>(result)) return "<error: " + error(result) + ">";
        const auto& bytes = std::get<std::vector<std::uint8_t>>(result);
        return {bytes.begin(), bytes.end()};
    }

    HttpsServer server;
};

json redirect(const std::string& to, int status = 302) {
    return {{"status", status}, {"headers", json::array({json::array({"Location", to})})}};
}

// Only 200 counts as success, and 201, 204 and an unrouted 404 become "HTTP n" errors. The first
// recorded request shows the Accept and User-Agent headers that were sent.
TEST_F(HttpGetServerTest, BodyStatusesAndHeaders) {
    server.setRoutes({{"api.github.com /ok", {{"status", 200}, {"body", "hello"}}},
                      {"api.github.com /nocontent", {{"status", 204}}},
                      {"api.github.com /created", {{"status", 201}, {"body", "x"}}}});
    EXPECT_EQ(body(httpGet("https://api.github.com/ok", isApiUrl, 5, 5)), "hello");
    EXPECT_EQ(error(httpGet("https://api.github.com/nocontent", isApiUrl, 5, 5)), "HTTP 204");
    EXPECT_EQ(error(httpGet("https://api.github.com/created", isApiUrl, 5, 5)), "HTTP 201");
    EXPECT_EQ(error(httpGet("https://api.github.com/missing", isApiUrl, 5, 5)), "HTTP 404");
    const auto seen = server.requests();
    ASSERT_FALSE(seen.empty());
    EXPECT_EQ(seen[0]["accept"], "application/vnd.github+json");
    EXPECT_EQ(seen[0]["agent"], "Zevrik-launcher");
}

// A body of exactly the limit passes, while one byte over fails, and a body of 3000000 fails with
// the same message.
TEST_F(HttpGetServerTest, BodyLimitIsExact) {
    server.setRoutes({{"github.com /four", {{"status", 200}, {"body_size", 4096}}},
                      {"github.com /big", {{"status", 200}, {"body_size", 4097}}},
                      {"github.com /huge", {{"status", 200}, {"body_size", 3000000}}}});
    EXPECT_EQ(body(httpGet("https://github.com/four", isDownloadUrl, 4096, 5)).size(), 4096u);
    EXPECT_EQ(error(httpGet("https://github.com/big", isDownloadUrl, 4096, 5)),
              "the response body is larger than request limit: 4096");
    EXPECT_EQ(error(httpGet("https://github.com/huge", isDownloadUrl, 4096, 5)),
              "the response body is larger than request limit: 4096");
}

TEST_F(HttpGetServerTest, RedirectsAreCheckedHopByHop) {
    // Each Location is checked with the same predicate before it is followed. A relative target is
    // refused as "/c". A 304 without Location and a non-ASCII Location both read as missing. r1 to
    // r5 is four redirects and succeeds, while s1 adds a fifth and fails.
    server.setRoutes({
        {"github.com /a", redirect("https://objects.githubusercontent.com/b")},
        {"objects.githubusercontent.com /b", redirect("https://release-assets.githubusercontent.com/c", 301)},
        {"release-assets.githubusercontent.com /c", {{"status", 200}, {"body", "payload"}}},
        {"github.com /out", redirect("https://evil.example.com/x")},
        {"github.com /relative", redirect("/c")},
        {"github.com /nolocation", {{"status", 304}}},
        {"github.com /badlocation", redirect("https://github.com/\xc3\xa9")},
        {"github.com /r1", redirect("https://github.com/r2")},
        {"github.com /r2", redirect("https://github.com/r3")},
        {"github.com /r3", redirect("https://github.com/r4")},
        {"github.com /r4", redirect("https://github.com/r5")},
        {"github.com /r5", {{"status", 200}, {"body", "four hops"}}},
        {"github.com /s1", redirect("https://github.com/r1")},
    });
    EXPECT_EQ(body(httpGet("https://github.com/a", isDownloadUrl, 100, 5)), "payload");
    EXPECT_EQ(error(httpGet("https://github.com/out", isDownloadUrl, 100, 5)),
              "refused URL https://evil.example.com/x");
    EXPECT_EQ(error(httpGet("https://github.com/relative", isDownloadUrl, 100, 5)), "refused URL /c");
    EXPECT_EQ(error(httpGet("https://github.com/nolocation", isDownloadUrl, 100, 5)), "redirect without location");
    EXPECT_EQ(error(httpGet("https://github.com/badlocation", isDownloadUrl, 100, 5)), "redirect without location");
    EXPECT_EQ(body(httpGet("https://github.com/r1", isDownloadUrl, 100, 5)), "four hops");
    EXPECT_EQ(error(httpGet("https://github.com/s1", isDownloadUrl, 100, 5)), "too many redirects");
    // The API list does not reach the download hosts, even through a redirect.
    server.setRoutes({{"api.github.com /x", redirect("https://github.com/y")}});
    EXPECT_EQ(error(httpGet("https://api.github.com/x", isApiUrl, 100, 5)), "refused URL https://github.com/y");
}

TEST_F(HttpGetServerTest, StalledServerAndUntrustedCertificateFail) {
    server.setRoutes({{"github.com /slow", {{"status", 200}, {"body", "late"}, {"delay", 3}}},
                      {"github.com /fine", {{"status", 200}, {"body", "fine"}}}});
    // The route delays by 3 while the limit is 1, so the call fails with a timeout message.
    const std::string timedOut = error(httpGet("https://github.com/slow", isDownloadUrl, 100, 1));
    EXPECT_NE(timedOut.find("timed out"), std::string::npos) << timedOut;

    // Without trust in the test authority the same route gives some non-empty error and no body.
    // Restoring trust makes it succeed again.
    server.trustTestCa(false);
    const std::string refused = error(httpGet("https://github.com/fine", isDownloadUrl, 100, 5));
    EXPECT_NE(refused, "<body>");
    EXPECT_FALSE(refused.empty());
    server.trustTestCa(true);
    EXPECT_EQ(body(httpGet("https://github.com/fine", isDownloadUrl, 100, 5)), "fine");
}

}  // namespace
}  // namespace launcher
