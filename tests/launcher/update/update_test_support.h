// Shared fixtures of the updater tests: a temporary folder, a local HTTPS
// server with a test certificate authority for the real host names, and zip
// packages written by python's zipfile.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include <nlohmann/json.hpp>

#include "launcher/update/https.h"
#include "tests/support/host_bridge.h"

namespace launcher::test {

namespace fs = std::filesystem;

// A path quoted for the host's shell; under Wine a Windows path, which the
// host bridge maps back.
inline std::string quoted(const fs::path& path) {
    std::string out = "'";
    for (char c : fs::path(path).make_preferred().string()) {
        if (c == '\'') out += "'\\''";
        else out += c;
    }
    return out + "'";
}

// Runs a shell command of the host (through the host bridge under Wine).
inline int run(const std::string& command) {
#ifdef _WIN32
    return zevrik::test::runThroughHostBridge(command);
#else
    return std::system(command.c_str());
#endif
}

inline std::string readText(const fs::path& path) {
    std::ifstream file(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
}

inline void writeText(const fs::path& path, const std::string& text) {
    fs::create_directories(path.parent_path());
    std::ofstream(path, std::ios::binary) << text;
}

inline std::vector<std::uint8_t> readBytes(const fs::path& path) {
    const std::string text = readText(path);
    return {text.begin(), text.end()};
}

class TempFolder {
public:
    TempFolder() {
        std::random_device random;
        path_ = fs::temp_directory_path() / ("zvk-launcher-test-" + std::to_string(random()));
        fs::create_directories(path_);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    const fs::path& path() const { return path_; }

private:
    fs::path path_;
};

// Writes a zip from a list of entries (see make_zip.py) and gives its bytes.
inline std::vector<std::uint8_t> makeZip(const fs::path& folder, const nlohmann::json& entries) {
    const fs::path layout = folder / "zip-layout.json";
    const fs::path out = folder / "package.zip";
    writeText(layout, entries.dump());
    const std::string command = "python3 " + quoted(fs::path(LAUNCHER_UPDATE_TEST_DIR) / "make_zip.py") + " " +
                                quoted(layout) + " " + quoted(out);
    EXPECT_EQ(run(command), 0);
    return readBytes(out);
}

// A local HTTPS server that answers for the release service's real host names.
class HttpsServer {
public:
    HttpsServer() {
        const fs::path dir = temp_.path();
        const std::string sans =
            "subjectAltName=DNS:api.github.com,DNS:github.com,DNS:objects.githubusercontent.com,"
            "DNS:release-assets.githubusercontent.com,DNS:evil.example.com";
        writeText(dir / "ext.cnf", sans + "\n");
        // RSA keys: Wine's certificate chain check now and then finds a
        // sound ECDSA signature wrong (CERT_TRUST_IS_NOT_SIGNATURE_VALID).
        const std::string key = " -newkey rsa:2048 -nodes";
        const std::string quiet = " >/dev/null 2>&1";
        // Each server's CAs have names of their own, so that no certificate
        // store can mistake one server's CA for another's.
        const std::string tag = dir.filename().string();
        ok_ = run("cd " + quoted(dir) + " && openssl req -x509" + key +
                  " -keyout ca.key -out ca.pem -days 2 -subj '/CN=Zevrik Test CA " + tag + "'" + quiet) == 0 &&
              run("cd " + quoted(dir) + " && openssl req -x509" + key +
                  " -keyout other.key -out other-ca.pem -days 2 -subj '/CN=Other CA " + tag + "'" + quiet) == 0 &&
              run("cd " + quoted(dir) + " && openssl req" + key +
                  " -keyout server.key -out server.csr -subj '/CN=api.github.com'" + quiet) == 0 &&
              run("cd " + quoted(dir) + " && openssl x509 -req -in server.csr -CA ca.pem -CAkey ca.key"
                  " -CAcreateserial -out server.pem -days 2 -extfile ext.cnf" + quiet) == 0;
        if (!ok_) return;
        setRoutes(nlohmann::json::object());
        const std::string start = "python3 " + quoted(fs::path(LAUNCHER_UPDATE_TEST_DIR) / "https_server.py") +
                                  " " + quoted(dir / "routes.json") + " " + quoted(dir / "server.pem") + " " +
                                  quoted(dir / "server.key") + " > " + quoted(dir / "port") +
                                  " 2>/dev/null & echo $! > " + quoted(dir / "pid");
        ok_ = run(start) == 0;
        for (int i = 0; i < 200 && ok_ && port_ == 0; ++i) {
            const std::string text = readText(dir / "port");
            if (!text.empty() && text.back() == '\n') port_ = std::stoi(text);
            else std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        ok_ = ok_ && port_ != 0;
        if (ok_) trustTestCa(true);
    }
    ~HttpsServer() {
        setHttpTestRouting(std::nullopt);
        const std::string pid = readText(temp_.path() / "pid");
        if (!pid.empty()) run("kill " + std::to_string(std::stoi(pid)) + " 2>/dev/null");
    }

    bool ok() const { return ok_; }
    const fs::path& folder() const { return temp_.path(); }

    // Routes every host name of the service (and one foreign host) to this
    // server, trusting the test CA or, with false, a CA that did not sign it.
    void trustTestCa(bool trusted) {
        HttpTestRouting routing;
        for (const char* host : {"api.github.com", "github.com", "objects.githubusercontent.com",
                                 "release-assets.githubusercontent.com", "evil.example.com"})
            routing.connectTo.push_back(std::string(host) + ":443:127.0.0.1:" + std::to_string(port_));
        routing.caFile = (temp_.path() / (trusted ? "ca.pem" : "other-ca.pem")).string();
        setHttpTestRouting(routing);
    }

    void setRoutes(const nlohmann::json& routes) { writeText(temp_.path() / "routes.json", routes.dump()); }

    // The requests the server saw, one JSON object each.
    std::vector<nlohmann::json> requests() const {
        std::vector<nlohmann::json> out;
        std::ifstream log(temp_.path() / "routes.json.log");
        for (std::string line; std::getline(log, line);) out.push_back(nlohmann::json::parse(line));
        return out;
    }

private:
    TempFolder temp_;
    bool ok_ = false;
    int port_ = 0;
};

}  // namespace launcher::test
