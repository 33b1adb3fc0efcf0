/*
 * Checks reading a settings file, replacing it as a whole and telling whether it is read-only, all
 * on real files in a temporary folder. Replacement must create missing folders, keep permissions
 * and links, and leave the old bytes in place when it fails. The folder listings show that no
 * helper file stays behind after success or failure.
 */
#include "settings/FileAccess.h"

#include "SettingsTestSupport.h"

#include "tests/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>

#include <sys/resource.h>

namespace fs = std::filesystem;

namespace {

// Sorted, because a directory iterator gives its entries in no fixed order.
std::vector<std::string> folderEntries(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const auto &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    std::sort(names.begin(), names.end());
    return names;
}

TEST(FileAccess, CreatesFolderAndFile)
{
    TemporaryFolder folder;
    const std::string path = (folder.path() / "a" / "b" / "config.xml").string();
    EXPECT_TRUE(replaceFileAtomically(path, "new\r\n"));
    EXPECT_EQ(readBytes(path), "new\r\n");
    std::string bytes;
    EXPECT_EQ(readFileBytes(path, bytes), std::error_code());
    EXPECT_EQ(bytes, "new\r\n");
    EXPECT_EQ(folderEntries(folder.path() / "a" / "b"), std::vector<std::string> {"config.xml"});
}

TEST(FileAccess, KeepsPermissionsAndFollowsLinks)
{
    TemporaryFolder folder;
    const fs::path real = folder.path() / "real.xml";
    writeBytes(real, "old");
    fs::permissions(real, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
    fs::create_symlink(real, folder.path() / "link.xml");

    EXPECT_TRUE(replaceFileAtomically(folder.file("link.xml"), "new"));
    // The new bytes go to the file the link points to; renaming over the link itself would have
    // turned it into a regular file.
    EXPECT_TRUE(fs::is_symlink(folder.path() / "link.xml"));
    EXPECT_EQ(readBytes(real), "new");
    EXPECT_EQ(fs::status(real).permissions(),
              fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
}

TEST(FileAccess, FailedWriteLeavesOldFileWhole)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    const std::string old(4096, 'o');
    writeBytes(path, old);
    {
        // The old 4096 bytes are written before the limit of 100 applies, so only the replacement
        // runs into it. The block ends the limit before the checks.
        FileSizeLimit limit(100);
        EXPECT_FALSE(replaceFileAtomically(path, std::string(8192, 'n')));
    }
    EXPECT_EQ(readBytes(path), old);
    EXPECT_EQ(folderEntries(folder.path()), std::vector<std::string> {"config.xml"});

    // The folder path is a file: nothing can be created there.
    EXPECT_FALSE(replaceFileAtomically(folder.file("config.xml/inner.xml"), "x"));
    EXPECT_EQ(readBytes(path), old);
}

TEST(FileAccess, ReadOnlyMeansOwnerWriteBitClear)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    // A file that does not exist does not count as read-only.
    EXPECT_FALSE(isReadOnlyFile(path));
    writeBytes(path, "x");
    EXPECT_FALSE(isReadOnlyFile(path));
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(isReadOnlyFile(path));
}

TEST(FileAccess, ReadReportsWhy)
{
    TemporaryFolder folder;
    std::string bytes;
    // The caller can tell a missing file from a folder by the error code.
    EXPECT_EQ(readFileBytes(folder.file("missing.xml"), bytes),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(readFileBytes(folder.path().string(), bytes), std::errc::is_a_directory);
}

} // namespace
