/*
 * Tests installUpdateZip and downloadAndInstallFor with zip packages that a helper script builds
 * from JSON entry lists. The install uses a staging folder inside the install folder and moves new
 * files in. Each replaced file is renamed to a .old twin, and the twins are written to the list
 * file; InstallTest removes the staging folder after each call. Refusal cases compare a snapshot
 * of the whole install folder taken before and after, so any stray write shows. DownloadTest adds
 * the local HTTPS server to exercise redirects, checksum matching and the URL host check.
 */
#include "launcher/update/update_install.h"

#include <sys/stat.h>

#include "launcher/update/release_check.h"
#include "update_test_support.h"

#ifndef _WIN32
#include "tests/support/pipe_watchdog.h"
#endif

namespace launcher {
namespace {

using nlohmann::json;
using test::readText;
using test::writeText;

// The launcher's own file name; a package without it at the top level, in this exact case, is
// refused.
constexpr const char* kOwn = "launcher";

// An entry for the zip script: a name, its content and Unix permission bits, 0644 unless the entry
// is a program that needs 0755.
json file(const std::string& name, const std::string& text, int mode = 0644) {
    return {{"name", name}, {"text", text}, {"mode", mode}};
}

class InstallTest : public ::testing::Test {
protected:
    // Each test starts with an old launcher and a user file under data that no package touches.
    void SetUp() override {
        install = temp.path() / "install";
        staging = install / std::string(kStagingFolderName);
        fs::create_directories(install);
        writeText(install / kOwn, "old launcher");
        writeText(install / "data" / "keep.bin", "untouched");
    }

    InstallError installZip(const json& entries) { return installBytes(test::makeZip(temp.path(), entries)); }

    InstallError installBytes(const std::vector<std::uint8_t>& zip) {
        const InstallError result = installUpdateZip(zip, install, staging, kOwn);
        std::error_code ec;
        // Removed whatever the result, so each case of a table starts without staging; the error
        // code keeps a missing folder from throwing.
        fs::remove_all(staging, ec);
        return result;
    }

    // Everything in the install folder, as path -> content; folders as
    // "path/" -> "".
    std::map<std::string, std::string> snapshot() {
        std::map<std::string, std::string> out;
        for (const auto& entry : fs::recursive_directory_iterator(install)) {
            // Relative generic paths make the keys the same on every platform and independent of
            // the temp folder's random name.
            const std::string name = entry.path().lexically_relative(install).generic_string();
            if (entry.is_regular_file()) out[name] = readText(entry.path());
            else if (entry.is_directory()) out[name + "/"] = "";
        }
        return out;
    }

    test::TempFolder temp;
    fs::path install, staging;
};

// Only a file that already existed gets a twin: launcher becomes launcher.old and is the sole list
// line. New files get none, user data stays untouched, and an entry for an empty folder creates
// nothing.
TEST_F(InstallTest, NewFilesReplaceOldOnesWhichStayAsListedTwins) {
    const InstallError result = installZip(json::array({
        file(kOwn, "new launcher", 0755),
        file("zevrik_sdl", "new player", 0755),
        file("docs/readme.txt", "text"),
        {{"name", "empty/"}},
    }));
    ASSERT_FALSE(result) << *result;
    EXPECT_EQ(readText(install / kOwn), "new launcher");
    EXPECT_EQ(readText(install / "launcher.old"), "old launcher");
    EXPECT_EQ(readText(install / "zevrik_sdl"), "new player");
    EXPECT_EQ(readText(install / "docs/readme.txt"), "text");
    EXPECT_EQ(readText(install / "data/keep.bin"), "untouched");
    EXPECT_EQ(readText(install / std::string(kOldListFileName)), "launcher.old");
    EXPECT_FALSE(fs::exists(install / "empty"));
#ifndef _WIN32
    // The programs can be started again: their execute bits came along.
    struct stat info {};
    ASSERT_EQ(::stat((install / kOwn).c_str(), &info), 0);
    EXPECT_TRUE(info.st_mode & S_IXUSR);
    ASSERT_EQ(::stat((install / "docs/readme.txt").c_str(), &info), 0);
    EXPECT_FALSE(info.st_mode & S_IXUSR);
#endif
}

// Each refused package must return its exact error and leave the snapshot unchanged. The last
// check catches an escape, since ../x from install lands at temp/x.
TEST_F(InstallTest, RefusedPackagesLeaveTheInstallFolderUntouched) {
    struct Case {
        const char* name;
        json entries;
        std::string error;
    };
    // Spellings of the list file that Windows would read as the same file (a trailing dot and
    // space, other case, a :stream suffix) are refused on every platform. "Launcher" does not
    // count as the launcher's own file.
    const Case cases[] = {
        {"climbs above the top", json::array({file(kOwn, "x"), file("../x", "x")}), "unsafe path in update zip"},
        {"climbs later", json::array({file(kOwn, "x"), file("a/../../x", "x")}), "unsafe path in update zip"},
        {"root", json::array({file(kOwn, "x"), file("/x", "x")}), "unsafe path in update zip"},
        {"backslash root", json::array({file(kOwn, "x"), file("\\x", "x")}), "unsafe path in update zip"},
        {"drive prefix", json::array({file(kOwn, "x"), file("C:x", "x")}), "unsafe path in update zip"},
        {"NUL in the stored name", json::array({file(kOwn, "x"), {{"name", "data#bin"}, {"text", "x"}, {"nul_for", "#"}}}),
         "unsafe path in update zip"},
        // The list file would name user files for the next clean-up; the
        // staging folder is removed after the install.
        {"list file", json::array({file(kOwn, "x"), file(".zvk-update-old.txt", "data/keep.bin")}),
         "unsafe path in update zip"},
        {"list file reached by ..", json::array({file(kOwn, "x"), file("a/../.zvk-update-old.txt", "data/keep.bin")}),
         "unsafe path in update zip"},
        {"list file as Windows reads it", json::array({file(kOwn, "x"), file(".ZVK-Update-Old.TXT. ", "data/keep.bin")}),
         "unsafe path in update zip"},
        {"list file's stream", json::array({file(kOwn, "x"), file(".zvk-update-old.txt:s", "data/keep.bin")}),
         "unsafe path in update zip"},
        {"staging folder", json::array({file(kOwn, "x"), file(".zvk-update/x", "x")}), "unsafe path in update zip"},
        {"staging folder in other case", json::array({file(kOwn, "x"), file(".Zvk-Update\\x", "x")}),
         "unsafe path in update zip"},
        // A file and its twin's name: moving the file in would put its old
        // version over the package's twin (or into a folder of that name),
        // and the clean-up would delete the package's file.
        {"own file and its twin", json::array({file(kOwn, "x"), file("launcher.old", "x")}),
         "unsafe path in update zip"},
        {"a file and its twin", json::array({file(kOwn, "x"), file("data/keep.bin", "x"), file("data/keep.bin.old", "x")}),
         "unsafe path in update zip"},
        {"a twin's name as a folder", json::array({file(kOwn, "x"), file("data/keep.bin", "x"), file("data/keep.bin.old/y", "x")}),
         "unsafe path in update zip"},
        {"a twin of a new file", json::array({file(kOwn, "x"), file("new.bin", "x"), file("new.bin.old", "x")}),
         "unsafe path in update zip"},
#ifdef _WIN32
        {"a twin in other case", json::array({file(kOwn, "x"), file("data/keep.bin", "x"), file("Data/Keep.BIN.Old", "x")}),
         "unsafe path in update zip"},
#endif
        // A folder would be moved aside as a twin that the clean-up cannot
        // delete as a file.
        {"a file over a folder", json::array({file(kOwn, "x"), file("data", "x")}), "data is a folder in the install folder"},
        {"own file only in a folder", json::array({file("sub/launcher", "x")}), "launcher missing from the update"},
        {"own file in other case", json::array({file("Launcher", "x")}), "launcher missing from the update"},
        {"empty package", json::array(), "launcher missing from the update"},
    };
    // Taken once: every case must leave the folder exactly as it began.
    const auto before = snapshot();
    for (const Case& c : cases) {
        EXPECT_EQ(installZip(c.entries), c.error) << c.name;
        EXPECT_EQ(snapshot(), before) << c.name;
        EXPECT_FALSE(fs::exists(temp.path() / "x")) << c.name;
    }
}

// A bad CRC, a size too large to unpack and bytes that are no zip all fail without changing the
// install folder.
TEST_F(InstallTest, DamagedAndOversizedPackagesFail) {
    const auto before = snapshot();
    json badCrc = json::array({file(kOwn, "x"), {{"name", "data.bin"}, {"text", "hello world"}, {"stored", true},
                                                 {"bad_crc", true}}});
    EXPECT_TRUE(installZip(badCrc));
    // 300 MiB of zeros packs into a few hundred KiB: refused before writing.
    EXPECT_TRUE(installZip(json::array({file(kOwn, "x"), {{"name", "bomb"}, {"zeros", 300 << 20}}})));
    // Seven bytes that do not form a readable zip.
    const std::vector<std::uint8_t> notZip = {'P', 'K', 3, 4, 1, 2, 3};
    // Called directly rather than through installBytes, so the staging folder is removed by hand
    // on the next line.
    EXPECT_TRUE(installUpdateZip(notZip, install, staging, kOwn));
    fs::remove_all(staging);  // the download worker's part
    EXPECT_EQ(snapshot(), before);
    // a/../b stays inside the staging folder and is accepted, as are the
    // reserved names below the top.
    EXPECT_FALSE(installZip(json::array({file(kOwn, "x"), file("a/../b", "b"), file("d/.zvk-update-old.txt", "t")})));
    EXPECT_EQ(readText(install / "b"), "b");
    EXPECT_EQ(readText(install / "d/.zvk-update-old.txt"), "t");
}

TEST_F(InstallTest, NothingIsWrittenThroughALinkedFolder) {
    const fs::path outside = temp.path() / "outside";
    writeText(outside / "y", "outside");
    // saves points at outside from the top and data/deep from one level down; both resolve to the
    // same folder next to install.
    fs::create_directory_symlink("../outside", install / "saves");
    fs::create_directory_symlink("../../outside", install / "data" / "deep");
    const auto before = snapshot();
    // Each name reaches outside through a link: a new file, a file in a folder that would have to
    // be created, and the existing y, which would be moved aside.
    for (const char* name : {"saves/x", "data/deep/x", "data/deep/z/x", "saves/y"}) {
        EXPECT_EQ(installZip(json::array({file(kOwn, "new"), file(name, "new")})), "unsafe path in update zip") << name;
        EXPECT_EQ(snapshot(), before) << name;
        EXPECT_FALSE(fs::exists(outside / "x")) << name;
        EXPECT_FALSE(fs::exists(outside / "z")) << name;
        EXPECT_EQ(readText(outside / "y"), "outside") << name;
    }
    // A link as the file itself is moved aside as a link, never through it.
    fs::create_symlink("../outside/y", install / "link");
    EXPECT_FALSE(installZip(json::array({file(kOwn, "new"), file("link", "new")})));
    // The link was renamed to link.old, so writing link made a new regular file, and y keeps its
    // text.
    EXPECT_EQ(readText(install / "link"), "new");
    EXPECT_TRUE(fs::is_symlink(install / "link.old"));
    EXPECT_EQ(readText(outside / "y"), "outside");
}

TEST_F(InstallTest, FailedMoveRollsBack) {
    writeText(install / "a.bin", "old a");
    // c is a file, so c/x.bin cannot be placed. The install fails after a.bin, b.bin and b/new are
    // already in, and all of them must be undone.
    writeText(install / "c", "a file where the package has a folder");
    const auto before = snapshot();
    // b/new is made for b/new/x.bin before c/x.bin fails; it goes again.
    const InstallError result = installZip(json::array({
        file("a.bin", "new a"), file("b.bin", "new b"), file("b/new/x.bin", "new x"), file("c/x.bin", "new x"),
        file(kOwn, "new launcher"),
    }));
    ASSERT_TRUE(result);
    // rfind at position 0 returns 0 only when the message starts with this prefix.
    EXPECT_EQ(result->rfind("could not install the update: ", 0), 0u) << *result;
    // An unchanged snapshot means a.bin is restored, b.bin and b/new are gone, and no twin or list
    // file is left.
    EXPECT_EQ(snapshot(), before);
}

#ifndef _WIN32
// The list of twins is written only as a regular file of its own: never
// through a link, never into a pipe (whose open would wait for a reader and
// keep Play locked). Nothing is moved then.
TEST_F(InstallTest, ListFileThatIsNoRegularFileIsRefused) {
    const fs::path list = install / std::string(kOldListFileName);
    const fs::path outside = temp.path() / "outside.txt";
    // Each case puts something other than a regular file where the list must be written: a link to
    // outside.txt, a FIFO, or a folder.
    const struct {
        const char* what;
        void (*make)(const fs::path& list, const fs::path& outside);
    } cases[] = {
        {"link to a file outside", [](const fs::path& l, const fs::path& o) { fs::create_symlink(o, l); }},
        {"pipe", [](const fs::path& l, const fs::path&) { ASSERT_EQ(mkfifo(l.c_str(), 0600), 0); }},
        {"folder", [](const fs::path& l, const fs::path&) { fs::create_directory(l); }},
    };
    // Built before any watchdog starts: the watchdog times only the install,
    // the one call that could wait on the pipe.
    const auto zip = test::makeZip(temp.path(), json::array({file(kOwn, "new launcher")}));
    for (const auto& c : cases) {
        // Rewritten each round, so the check below shows whether the link case wrote through.
        writeText(outside, "outside");
        c.make(list, outside);
        const auto before = snapshot();
        InstallError result;
        {
            zevrik::test::PipeWatchdog watchdog(list);
            result = installBytes(zip);
            EXPECT_FALSE(watchdog.fired()) << c.what;
        }
        EXPECT_EQ(result, list.string() + ": not a regular file") << c.what;
        EXPECT_EQ(snapshot(), before) << c.what;
        EXPECT_EQ(readText(outside), "outside") << c.what;
        // Removing the link, pipe or empty folder frees the path for the next case.
        fs::remove(list);
    }
}
#endif

// The first whitespace-separated word of the checksum file must equal the digest, in either hex
// case. An empty file, a shortened digest, or any other first word is refused, even when the right
// digest follows it.
TEST(ChecksumTest, FirstWordMustBeTheDigest) {
    const std::vector<std::uint8_t> package = {'a', 'b', 'c'};
    const std::string digest = sha256Hex(package);
    // The standard SHA-256 value of "abc", which pins sha256Hex before it serves as the reference.
    EXPECT_EQ(digest, "ba7816bf8f01cfea414140de5dae2223b00361a396177a9cb410ff61f20015ad");
    std::string upper = digest;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    const auto bytes = [](const std::string& text) { return std::vector<std::uint8_t>(text.begin(), text.end()); };
    EXPECT_TRUE(checksumMatches(bytes(upper + "  zevrik.zip\n"), digest));
    // A leading newline and space are skipped before the first word.
    EXPECT_TRUE(checksumMatches(bytes("\n " + digest), digest));
    EXPECT_FALSE(checksumMatches(bytes(digest.substr(1)), digest));
    EXPECT_FALSE(checksumMatches(bytes(""), digest));
    EXPECT_FALSE(checksumMatches(bytes(std::string(64, '0') + " " + digest), digest));
}

// The server's constructor also routes the release hosts to it and trusts its test CA.
class DownloadTest : public InstallTest {
protected:
    void SetUp() override {
        InstallTest::SetUp();
        ASSERT_TRUE(server.ok());
    }
    test::HttpsServer server;
};

TEST_F(DownloadTest, DownloadCheckAndInstall) {
    const auto package = test::makeZip(temp.path(), json::array({file(kOwn, "new launcher", 0755)}));
    writeText(server.folder() / "served.zip", std::string(package.begin(), package.end()));
    // Fields in order: tag, package link, checksum link.
    const ReleaseInfo release{"v0.2.0", "https://github.com/rel/p.zip", "https://github.com/rel/p.zip.sha256"};
    const auto serve = [&](const std::string& checksum) {
        // The package link answers with a 302 to another host, so the download must follow the
        // redirect; the checksum is served directly.
        server.setRoutes({
            {"github.com /rel/p.zip",
             {{"status", 302},
              {"headers", json::array({json::array({"Location", "https://objects.githubusercontent.com/p"})})}}},
            {"objects.githubusercontent.com /p", {{"status", 200}, {"body_file", "served.zip"}}},
            {"github.com /rel/p.zip.sha256", {{"status", 200}, {"body", checksum}}},
        });
    };
    const auto failedText = [](const UpdateMessage& message) {
        const auto* failed = std::get_if<UpdateMessage::Failed>(&message.value);
        return failed ? failed->text : std::string("<not failed>");
    };

    // Sixty-four f characters form a well-shaped digest that does not match the package, so the
    // install is refused and the old launcher stays.
    serve(std::string(64, 'f') + "  p.zip\n");
    EXPECT_EQ(failedText(downloadAndInstallFor(release, install / kOwn)), "checksum mismatch: update refused");
    EXPECT_EQ(readText(install / kOwn), "old launcher");

    serve(sha256Hex(package) + "  p.zip\n");
    // A stale file in staging must not be installed; after success, the staging folder is gone and
    // stale.bin does not appear at the top.
    writeText(staging / "stale.bin", "left from an earlier attempt");
    const UpdateMessage message = downloadAndInstallFor(release, install / kOwn);
    EXPECT_TRUE(std::holds_alternative<UpdateMessage::Installed>(message.value)) << failedText(message);
    EXPECT_EQ(readText(install / kOwn), "new launcher");
    EXPECT_FALSE(fs::exists(staging));
    EXPECT_FALSE(fs::exists(install / "stale.bin"));

    // Same checksum link, but the package is on a host outside the accepted ones, and the message
    // names the refused URL.
    const ReleaseInfo offList{"v0.2.0", "https://evil.example.com/p.zip", release.sha_url};
    EXPECT_EQ(failedText(downloadAndInstallFor(offList, install / kOwn)),
              "refused URL https://evil.example.com/p.zip");
}

}  // namespace
}  // namespace launcher
