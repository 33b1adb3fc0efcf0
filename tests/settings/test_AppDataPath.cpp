/*
 * Checks how the settings folder is chosen from the environment and then created. FormAppDataPath
 * is tested as a plain function of two values, and InitAppDataPath through the real variable and
 * disk. An absolute XDG_CONFIG_HOME wins, then .config under an absolute home, and otherwise the
 * path is empty.
 */
#include "settings/AppDataPath.h"

#include "SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace {

TEST(AppDataPath, FormedFromEnvironment)
{
    struct Case
    {
        // A null pointer stands for an unset variable; an empty or relative value is passed over
        // in the same way.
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
    // Neither "deep" nor "config" exists yet, so the parent folders have to be created too.
    const std::string base = (folder.path() / "deep" / "config").string();
    ::setenv("XDG_CONFIG_HOME", base.c_str(), 1);
    InitAppDataPath();
    ::unsetenv("XDG_CONFIG_HOME");
    EXPECT_EQ(AppDataPath, base + "/Lorvandine/");
    EXPECT_TRUE(std::filesystem::is_directory(AppDataPath));

    // A folder that cannot be created is not reported.
    writeBytes(folder.path() / "file", "x");
    const std::string blocked = (folder.path() / "file").string();
    ::setenv("XDG_CONFIG_HOME", blocked.c_str(), 1);
    EXPECT_NO_THROW(InitAppDataPath());
    ::unsetenv("XDG_CONFIG_HOME");
    // The path is set even though a regular file stands where its parent folder should be.
    EXPECT_EQ(AppDataPath, blocked + "/Lorvandine/");
}

} // namespace
