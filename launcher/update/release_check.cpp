/*
 * Decides at start whether a newer release exists: fetches the latest release record from the API
 * host only, parses it with a nesting limit, and compares its tag with launcherVersion as three
 * numbers. A release is sent to the window only when the record also names the package and its
 * checksum asset, both on download hosts; every failure ends the check silently.
 */
#include "launcher/update/release_check.h"

#include "launcher/update/https.h"
#include "launcher/update/unicode_text.h"

namespace launcher {

// Takes the part up to the next '.', or the whole rest when none is left, which sets done so "1.2"
// yields 1, 2 and then none. A single leading '+' is dropped; an empty or non-digit part gives
// none.
std::optional<std::uint64_t> nextVersionPart(VersionSplit& split) {
    if (split.done) return std::nullopt;
    std::string_view part = split.rest;
    const size_t dot = part.find('.');
    if (dot == std::string_view::npos) {
        split.done = true;
        split.rest = {};
    } else {
        split.rest = part.substr(dot + 1);
        part = part.substr(0, dot);
    }
    if (!part.empty() && part.front() == '+') part.remove_prefix(1);
    if (part.empty()) return std::nullopt;
    std::uint64_t value = 0;
    for (char c : part) {
        if (c < '0' || c > '9') return std::nullopt;
        const std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
        // value * 10 + digit fits in 64 bits exactly when value <= (UINT64_MAX - digit) / 10.
        if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
        value = value * 10 + digit;
    }
    return value;
}

std::optional<Version> parseVersion(std::string_view text) {
    std::string_view trimmed = trimUnicodeSpace(text);
    // Only a lower-case 'v' is stripped: "v0.1.1" parses to {0, 1, 1}, while "V0.1.1" and
    // "1.2.3-rc" do not parse.
    if (!trimmed.empty() && trimmed.front() == 'v') trimmed.remove_prefix(1);
    VersionSplit split{trimmed};
    Version version{};
    for (auto& part : version) {
        const auto value = nextVersionPart(split);
        if (!value) return std::nullopt;
        part = *value;
    }
    if (!split.done) return std::nullopt;  // a fourth part, even an empty one
    return version;
}

// Returns the link of the first asset whose name ends with suffix and whose link is a string;
// malformed assets are skipped and the search goes on.
std::optional<std::string> findAssetUrl(const nlohmann::json& record, std::string_view suffix) {
    if (!record.is_object()) return std::nullopt;
    const auto assets = record.find("assets");
    if (assets == record.end() || !assets->is_array()) return std::nullopt;
    for (const auto& asset : *assets) {
        if (!asset.is_object()) continue;
        const auto name = asset.find("name");
        if (name == asset.end() || !name->is_string()) continue;
        const std::string& text = name->get_ref<const std::string&>();
        if (!std::string_view(text).ends_with(suffix)) continue;
        const auto link = asset.find("browser_download_url");
        if (link != asset.end() && link->is_string()) return link->get<std::string>();
    }
    return std::nullopt;
}

std::optional<nlohmann::json> parseReleaseRecord(std::string_view body) {
    // The JSON library would take a NUL byte for the end of the text; in a
    // JSON document there is none.
    if (body.find('\0') != std::string_view::npos) return std::nullopt;
    constexpr std::size_t kMaxDepth = 128;
    bool tooDeep = false;
    // A container opens at the depth of the containers around it.
    auto limitDepth = [&](int depth, nlohmann::json::parse_event_t event, nlohmann::json&) {
        const bool opens = event == nlohmann::json::parse_event_t::object_start ||
                           event == nlohmann::json::parse_event_t::array_start;
        // The outermost container opens at depth 0, so 128 nested levels pass and a 129th sets
        // tooDeep. The callback keeps every value and only records the depth.
        if (opens && static_cast<std::size_t>(depth) >= kMaxDepth) tooDeep = true;
        return true;
    };
    // With exceptions off, a syntax error or trailing text yields a discarded value instead of
    // throwing.
    nlohmann::json record = nlohmann::json::parse(body.begin(), body.end(), limitDepth,
                                                  /*allow_exceptions=*/false);
    if (record.is_discarded() || tooDeep) return std::nullopt;
    return record;
}

std::optional<ReleaseInfo> newerRelease(const nlohmann::json& record) {
    if (!record.is_object()) return std::nullopt;
    const auto tag = record.find("tag_name");
    if (tag == record.end() || !tag->is_string()) return std::nullopt;
    ReleaseInfo info;
    info.tag = tag->get<std::string>();
    auto zip = findAssetUrl(record, kPackageSuffix);
    if (!zip) return std::nullopt;
    auto sha = findAssetUrl(record, std::string(kPackageSuffix) + ".sha256");
    if (!sha) return std::nullopt;
    const auto theirs = parseVersion(info.tag);
    const auto ours = parseVersion(launcherVersion);
    // std::array compares element by element: {0, 2, 0} > {0, 1, 1}; an equal or older tag, or one
    // that does not parse, gives none.
    if (!theirs || !ours || !(*theirs > *ours)) return std::nullopt;
    // Links off the download hosts are refused here, so the installer never receives them.
    if (!isDownloadUrl(*zip) || !isDownloadUrl(*sha)) return std::nullopt;
    info.zip_url = std::move(*zip);
    info.sha_url = std::move(*sha);
    return info;
}

void checkForUpdate(UpdateSender sender, RepaintRequest repaint) {
    const std::string url = "https://" + std::string(kReleaseApiHost) + std::string(kReleaseRecordPath);
    // The URL is built from constants, yet it still passes the allow-list before anything is sent.
    if (!isApiUrl(url)) return;
    // isApiUrl as the allow-list keeps any redirect on the API host as well.
    const HttpResult result = httpGet(url, isApiUrl, kReleaseRecordMaxBytes, kReleaseRecordSeconds);
    const auto* body = std::get_if<std::vector<std::uint8_t>>(&result);
    if (!body) return;
    const auto record = parseReleaseRecord(
        std::string_view(reinterpret_cast<const char*>(body->data()), body->size()));
    if (!record) return;
    auto release = newerRelease(*record);
    if (!release) return;
    sender.send(UpdateMessage{UpdateMessage::Available{std::move(*release)}});
    if (repaint) repaint();
}

}  // namespace launcher
