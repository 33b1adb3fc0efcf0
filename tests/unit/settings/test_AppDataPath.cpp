/*
 * Checks how the settings folder is worked out from XDG_CONFIG_HOME and HOME, then from the
 * password database, and that InitAppDataPath creates it. FormAppDataPath takes its values as
 * arguments, while the other functions read the environment, so their tests set and unset
 * variables of the whole process. InitAppDataPath leaves its result in the global AppDataPath.
 */
#include "settings/AppDataPath.h"

#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include <pwd.h>
#include <unistd.h>

namespace {

TEST(AppDataPath, FormedFromEnvironment)
{
    // A relative value is treated like an unset one, for both variables: "relative/cfg" falls back
    // to the home folder, and with a relative home too the result is empty. Trailing slashes are
    // folded, so "/" gives "/Lorvandine/" with a single one.
    struct Case
    {
        const char *xdg;
        const char *home;
        std::string expected;
    } cases[] = {
        {"/cfg", "/home/u", "/cfg/Lorvandine/"},
        {"/cfg//", "/home/u", "/cfg/Lorvandine/"},
        {nullptr, "/home/u", "/home/u/.config/Lorvandine/"},
        {"", "/home/u/", "/home/u/.config/Lorvandine/"},
        {"relative/cfg", "/home/u", "/home/u/.config/Lorvandine/"},
        {"/", "/home/u", "/Lorvandine/"},
        {nullptr, nullptr, ""},
        {"relative", "also-relative", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FormAppDataPath(c.xdg, c.home), c.expected)
            << (c.xdg ? c.xdg : "(unset)") << " " << (c.home ? c.home : "(unset)");
}

TEST(AppDataPath, InitCreatesFolder)
{
    TemporaryFolder folder;
    // Two levels are absent, so the parents have to be created too.
    const std::string base = (folder.path() / "deep" / "config").string();
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    InitAppDataPath();
    ::unsetenv("XDG_CONFIG_HOME");
    // The variable is already unset; the path was fixed when InitAppDataPath ran.
    EXPECT_EQ(AppDataPath, base + "/Lorvandine/");
    EXPECT_TRUE(std::filesystem::is_directory(AppDataPath));

    // A folder that cannot be created is not reported.
    writeBytes(folder.path() / "file", "x");
    const std::string blocked = (folder.path() / "file").string();
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    EXPECT_NO_THROW(InitAppDataPath());
    ::unsetenv("XDG_CONFIG_HOME");
    // The path is set although a plain file blocks the folder, so a caller cannot take a set path
    // as proof that the folder exists.
    EXPECT_EQ(AppDataPath, blocked + "/Lorvandine/");
}

// Both programs find the file through this; without a usable $HOME the password database
// names the home folder.
TEST(AppDataPath, LocatedFromThePasswordDatabaseWhenHomeIsUnusable)
{
    const passwd *entry = ::getpwuid(::getuid());
    ASSERT_NE(entry, nullptr);
    // Copied at once, as a later getpwuid may reuse the storage behind entry.
    const std::string expected = std::string(entry->pw_dir) + "/.config/Lorvandine/";
    const char *savedHome = std::getenv("HOME");
    // Copied because changing HOME below may invalidate the pointer.
    const std::string home = savedHome ? savedHome : "";
    ::unsetenv("XDG_CONFIG_HOME");
    for (const char *value : {static_cast<const char *>(nullptr), "", "relative/home"}) {
        if (value)
            ::setenv("HOME", value, 1);
        else
            ::unsetenv("HOME");
        EXPECT_EQ(LocateAppDataPath(), expected) << (value ? value : "(unset)");
        EXPECT_EQ(LocateConfigFile(), expected + "config.xml") << (value ? value : "(unset)");
    }
    ::setenv("HOME", "/home/u", 1);
    // An absolute HOME wins over the password database.
    EXPECT_EQ(LocateConfigFile(), "/home/u/.config/Lorvandine/config.xml");
    if (savedHome)
        ::setenv("HOME", home.c_str(), 1);
    else
        ::unsetenv("HOME");
}

} // namespace
