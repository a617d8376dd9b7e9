/*
 * Tests cleanupPreviousUpdate on a temporary install folder. It removes any leftover staging
 * folder, deletes each file named in the old-twin list (one relative path per line), then deletes
 * the list itself. It returns true when a listed twin could not be deleted, and in that case the
 * list stays for the next run.
 */
#include "launcher/update/update_cleanup.h"

#include "launcher/update/update_install.h"
#include "update_test_support.h"

namespace launcher {
namespace {

using test::writeText;

class CleanupTest : public ::testing::Test {
protected:
    fs::path folder() { return temp.path(); }
    // The list file the cleanup reads, at the top of the install folder.
    fs::path list() { return folder() / std::string(kOldListFileName); }
    test::TempFolder temp;
};

TEST_F(CleanupTest, NothingToDo) {
    writeText(folder() / "launcher", "x");
    EXPECT_FALSE(cleanupPreviousUpdate(folder()));
    EXPECT_TRUE(fs::exists(folder() / "launcher"));
    // Leftover staging content is removed even without a list, and that still counts as nothing
    // pending.
    writeText(folder() / std::string(kStagingFolderName) / "a" / "b", "left over");
    EXPECT_FALSE(cleanupPreviousUpdate(folder()));
    EXPECT_FALSE(fs::exists(folder() / std::string(kStagingFolderName)));
}

TEST_F(CleanupTest, ListedTwinsAreDeletedThenTheList) {
    writeText(folder() / "launcher.old", "old");
    writeText(folder() / "data" / "x.bin.old", "old");
    writeText(folder() / "keep.old", "not listed");
    // CRLF and blank lines are tolerated. A missing entry (gone.old) does not stop the list from
    // being removed, and the entry climbing out with .. is skipped.
    writeText(list(), "launcher.old\r\n\r\ndata/x.bin.old\ngone.old\n../outside.old");
    writeText(folder().parent_path() / "outside.old", "outside");
    EXPECT_FALSE(cleanupPreviousUpdate(folder()));
    EXPECT_FALSE(fs::exists(folder() / "launcher.old"));
    EXPECT_FALSE(fs::exists(folder() / "data" / "x.bin.old"));
    EXPECT_TRUE(fs::exists(folder() / "keep.old"));
    EXPECT_FALSE(fs::exists(list()));
    // A name climbing out of the install folder is never acted on.
    EXPECT_TRUE(fs::exists(folder().parent_path() / "outside.old"));
    // Removed by hand, since it lies beside the temporary folder rather than inside it.
    fs::remove(folder().parent_path() / "outside.old");
}

TEST_F(CleanupTest, NothingIsDeletedThroughALinkedFolder) {
    const fs::path outside = temp.path() / "outside";
    const fs::path install = temp.path() / "install";
    writeText(outside / "y.old", "outside");
    writeText(install / "data" / "x.old", "twin");
    // The link points at a sibling folder, so saves/y.old resolves outside the install folder and
    // must survive, while data/x.old is deleted.
    fs::create_directory_symlink("../outside", install / "saves");
    writeText(install / std::string(kOldListFileName), "saves/y.old\ndata/x.old");
    EXPECT_FALSE(cleanupPreviousUpdate(install));
    EXPECT_TRUE(fs::exists(outside / "y.old"));
    EXPECT_FALSE(fs::exists(install / "data" / "x.old"));
}

TEST_F(CleanupTest, LockedTwinKeepsTheListAndInvalidListIsLeftAlone) {
    // A twin that cannot be deleted as a file (here: a folder with content).
    writeText(folder() / "busy.old" / "inside", "x");
    writeText(folder() / "free.old", "x");
    writeText(list(), "busy.old\nfree.old");
    // busy.old is a non-empty folder, so deleting it as a file fails. free.old is still deleted,
    // and the true result keeps the list.
    EXPECT_TRUE(cleanupPreviousUpdate(folder()));
    EXPECT_TRUE(fs::exists(list()));
    EXPECT_FALSE(fs::exists(folder() / "free.old"));
    fs::remove_all(folder() / "busy.old");
    // With the obstacle gone, a second run finishes and removes the list.
    EXPECT_FALSE(cleanupPreviousUpdate(folder()));
    EXPECT_FALSE(fs::exists(list()));

    writeText(folder() / "twin.old", "x");
    // A list the cleanup rejects is ignored whole: nothing listed is deleted and the list stays.
    writeText(list(), "twin.old\n\xff\xfe");
    EXPECT_FALSE(cleanupPreviousUpdate(folder()));
    EXPECT_TRUE(fs::exists(list()));
    EXPECT_TRUE(fs::exists(folder() / "twin.old"));
}

}  // namespace
}  // namespace launcher
