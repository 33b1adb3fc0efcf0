/*
 * Runs two file helpers on paths in a temporary folder, covering missing, writable and
 * write-protected files and a folder.
 */
#include "settings/FileAccess.h"

#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
namespace fs = std::filesystem;

namespace {

TEST(FileAccess, ReadOnlyMeansOwnerWriteBitClear)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    EXPECT_FALSE(isReadOnlyFile(path));
    writeBytes(path, "x");
    EXPECT_FALSE(isReadOnlyFile(path));
    // Removes a single permission bit, so the changed answer below can come from nothing else.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(isReadOnlyFile(path));
}

TEST(FileAccess, ReadReportsWhy)
{
    TemporaryFolder folder;
    std::string bytes;
    EXPECT_EQ(readFileBytes(folder.file("missing.xml"), bytes),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(readFileBytes(folder.path().string(), bytes), std::errc::is_a_directory);
}

} // namespace
