// The launcher's only way to the network: one bounded HTTPS GET that follows
// redirects itself and asks an allow-list about every URL before it is sent.
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <variant>
#include <vector>

namespace launcher {

// Host of the release service's API, and the hosts its release downloads are
// served from (the asset links and the two hosts they redirect to).
inline constexpr std::string_view kReleaseApiHost = "api.github.com";
inline constexpr std::string_view kDownloadHosts[] = {
    "github.com", "objects.githubusercontent.com", "release-assets.githubusercontent.com"};

using AllowList = bool (*)(std::string_view url);

// (scheme, authority) of a URL, as sub-texts of it; none without "://".
std::optional<std::pair<std::string_view, std::string_view>> splitUrl(std::string_view url);
bool isApiUrl(std::string_view url);
bool isDownloadUrl(std::string_view url);

// The response body, or a one-line error text.
using HttpResult = std::variant<std::vector<std::uint8_t>, std::string>;

HttpResult httpGet(std::string_view url, AllowList allow, std::uint64_t maxBytes,
                   std::uint64_t timeLimitSeconds);

// For tests only: route the named host:port pairs to a local server and trust
// a test certificate authority. The URLs and the allow-lists stay as they are.
struct HttpTestRouting {
    std::vector<std::string> connectTo;  // "host:443:127.0.0.1:port"
    std::string caFile;
};
void setHttpTestRouting(std::optional<HttpTestRouting> routing);

}  // namespace launcher
