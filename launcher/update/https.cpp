/*
 * Performs an HTTPS GET with libcurl and follows redirects by hand. Each turn of the loop asks the
 * allow-list about the current URL, makes a fresh curl handle, and lets onHeader and onBody fill
 * an Exchange with the status, the first Location and a size-capped body. A 3xx sends the loop
 * round with the Location as the new URL, 200 returns the body, and anything else returns a
 * one-line error. Test routing is process-wide state behind a mutex, copied once per call.
 */
#include "launcher/update/https.h"

#include <curl/curl.h>

#include <algorithm>
#include <mutex>

namespace launcher {
namespace {

// Counted per 3xx response: the fifth one ends the request before it is fetched, so at most four
// redirects are followed.
constexpr int kMaxRedirects = 5;

// The routing below is only read or written while this mutex is held.
std::mutex& routingMutex() {
    static std::mutex mutex;
    return mutex;
}
std::optional<HttpTestRouting>& testRouting() {
    static std::optional<HttpTestRouting> routing;
    return routing;
}

// curl_global_init must run before any easy handle is made; call_once runs it a single time even
// when several threads start requests together.
void initCurlOnce() {
    static std::once_flag once;
    std::call_once(once, [] { curl_global_init(CURL_GLOBAL_DEFAULT); });
}

// Owns one request's handle and the header lists given to it; the lists live as long as the
// handle, so they outlive curl_easy_perform. A failed curl_easy_init leaves curl null, which
// httpGet checks.
struct CurlHandle {
    CURL* curl = curl_easy_init();
    curl_slist* headers = nullptr;
    curl_slist* connectTo = nullptr;
    ~CurlHandle() {
        curl_slist_free_all(headers);
        curl_slist_free_all(connectTo);
        if (curl) curl_easy_cleanup(curl);
    }
};

// What one request saw: its last status line, the first Location header of
// that response and the body, read only for status 200.
struct Exchange {
    long status = 0;
    std::optional<std::string> location;
    std::vector<std::uint8_t> body;
    std::uint64_t maxBytes = 0;
    // Set by onBody when it refuses data, so httpGet can tell its own stop from a transfer
    // failure.
    bool bodyTooLarge = false;
    bool stoppedAtStatus = false;
};

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char a = text[i], b = prefix[i];
        if (a >= 'A' && a <= 'Z') a = static_cast<char>(a - 'A' + 'a');
        if (b >= 'A' && b <= 'Z') b = static_cast<char>(b - 'A' + 'a');
        if (a != b) return false;
    }
    return true;
}

size_t onHeader(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    std::string_view line(data, length);
    while (!line.empty() && (line.back() == '\n' || line.back() == '\r')) line.remove_suffix(1);
    if (line.starts_with("HTTP/")) {
        // A new response (an interim 1xx may come first): its headers start afresh.
        ex.location.reset();
        // The status is the run of digits after the first space: "HTTP/1.1 301 Moved" gives 301
        // and "HTTP/2 200" gives 200; no space or no digits gives 0, which ends as "HTTP 0".
        const size_t space = line.find(' ');
        long status = 0;
        if (space != std::string_view::npos) {
            for (size_t i = space + 1; i < line.size() && line[i] >= '0' && line[i] <= '9'; ++i)
                status = status * 10 + (line[i] - '0');
        }
        ex.status = status;
    } else if (startsWithNoCase(line, "location:") && !ex.location) {
        // "location:" has 9 characters, so the value starts right after the colon; spaces and tabs
        // around it are trimmed.
        std::string_view value = line.substr(9);
        while (!value.empty() && (value.front() == ' ' || value.front() == '\t')) value.remove_prefix(1);
        while (!value.empty() && (value.back() == ' ' || value.back() == '\t')) value.remove_suffix(1);
        ex.location = std::string(value);
    }
    return length;
}

size_t onBody(char* data, size_t size, size_t count, void* user) {
    auto& ex = *static_cast<Exchange*>(user);
    const size_t length = size * count;
    // Returning less than length makes curl abort the transfer with a write error; the flags let
    // httpGet tell these stops from real failures.
    if (ex.status != 200) {
        ex.stoppedAtStatus = true;  // the body of any other status is not read
        return 0;
    }
    // Example: maxBytes 1048576, 1048000 bytes held and a 1000-byte chunk give 1049000, so the
    // transfer stops and nothing of that chunk is kept.
    if (ex.body.size() + length > ex.maxBytes) {
        ex.bodyTooLarge = true;
        return 0;
    }
    ex.body.insert(ex.body.end(), data, data + length);
    return length;
}

// Only printable ASCII and tab pass; any control byte or byte of 0x80 and above refuses the
// redirect.
bool usableLocation(const std::string& value) {
    return std::all_of(value.begin(), value.end(), [](char c) {
        const auto b = static_cast<unsigned char>(c);
        return b == '\t' || (b >= 0x20 && b <= 0x7E);
    });
}

}  // namespace

std::optional<std::pair<std::string_view, std::string_view>> splitUrl(std::string_view url) {
    const size_t mark = url.find("://");
    if (mark == std::string_view::npos) return std::nullopt;
    const std::string_view rest = url.substr(mark + 3);
    const size_t end = rest.find_first_of("/?#");
    return std::pair{url.substr(0, mark), rest.substr(0, end)};
}

bool isApiUrl(std::string_view url) {
    const auto parts = splitUrl(url);
    return parts && parts->first == "https" && parts->second == kReleaseApiHost;
}

bool isDownloadUrl(std::string_view url) {
    const auto parts = splitUrl(url);
    if (!parts || parts->first != "https") return false;
    return std::find(std::begin(kDownloadHosts), std::end(kDownloadHosts), parts->second) !=
           std::end(kDownloadHosts);
}

// Applies to requests started afterwards; a request already running keeps its own copy.
void setHttpTestRouting(std::optional<HttpTestRouting> routing) {
    std::lock_guard lock(routingMutex());
    testRouting() = std::move(routing);
}

HttpResult httpGet(std::string_view url, AllowList allow, std::uint64_t maxBytes,
                   std::uint64_t timeLimitSeconds) {
    initCurlOnce();
    std::optional<HttpTestRouting> routing;
    {
        std::lock_guard lock(routingMutex());
        routing = testRouting();
    }

    std::string current(url);
    int redirects = 0;
    for (;;) {
        // Every URL, the first and each redirect target, passes the allow-list before a connection
        // is made for it.
        if (!allow(current)) return std::string("refused URL ") + current;

        CurlHandle handle;
        if (!handle.curl) return std::string("could not create the HTTPS client");
        CURL* curl = handle.curl;
        Exchange ex;
        ex.maxBytes = maxBytes;
        char errorText[CURL_ERROR_SIZE] = {};
        handle.headers = curl_slist_append(nullptr, "Accept: application/vnd.github+json");
        curl_easy_setopt(curl, CURLOPT_URL, current.c_str());
        curl_easy_setopt(curl, CURLOPT_HTTPGET, 1L);
        // Only https is allowed and curl's own redirect following is off, so every hop comes back
        // to the allow-list.
        curl_easy_setopt(curl, CURLOPT_PROTOCOLS_STR, "https");
        curl_easy_setopt(curl, CURLOPT_FOLLOWLOCATION, 0L);
        curl_easy_setopt(curl, CURLOPT_USERAGENT, "Zevrik-launcher");
        curl_easy_setopt(curl, CURLOPT_HTTPHEADER, handle.headers);
        // Whole-transfer limit per request, capped at one day so the cast to long cannot overflow;
        // 0 means no limit to curl.
        curl_easy_setopt(curl, CURLOPT_TIMEOUT, static_cast<long>(std::min<std::uint64_t>(timeLimitSeconds, 86400)));
        curl_easy_setopt(curl, CURLOPT_NOSIGNAL, 1L);
        curl_easy_setopt(curl, CURLOPT_ERRORBUFFER, errorText);
        curl_easy_setopt(curl, CURLOPT_HEADERFUNCTION, onHeader);
        curl_easy_setopt(curl, CURLOPT_HEADERDATA, &ex);
        curl_easy_setopt(curl, CURLOPT_WRITEFUNCTION, onBody);
        curl_easy_setopt(curl, CURLOPT_WRITEDATA, &ex);
        if (routing) {
            for (const std::string& entry : routing->connectTo)
                handle.connectTo = curl_slist_append(handle.connectTo, entry.c_str());
            curl_easy_setopt(curl, CURLOPT_CONNECT_TO, handle.connectTo);
            if (!routing->caFile.empty()) curl_easy_setopt(curl, CURLOPT_CAINFO, routing->caFile.c_str());
        }

        const CURLcode code = curl_easy_perform(curl);
        // Checked before the curl code, since the size stop also makes curl report a write error.
        if (ex.bodyTooLarge)
            return "the response body is larger than request limit: " + std::to_string(maxBytes);
        // A non-200 response stopped by onBody is no transfer failure; its status decides below.
        if (code != CURLE_OK && !ex.stoppedAtStatus)
            return std::string(errorText[0] ? errorText : curl_easy_strerror(code));

        if (ex.status >= 300 && ex.status <= 399) {
            ++redirects;
            if (!ex.location || !usableLocation(*ex.location)) return std::string("redirect without location");
            // The Location is taken as sent, not resolved against the old URL; the allow-list
            // checks it at the top of the loop.
            current = *ex.location;
            if (redirects == kMaxRedirects) return std::string("too many redirects");
            continue;
        }
        if (ex.status != 200) return "HTTP " + std::to_string(ex.status);
        return std::move(ex.body);
    }
}

}  // namespace launcher
