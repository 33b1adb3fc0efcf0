/*
 * Derives the settings folder from the environment, with the password database as a fallback for
 * the home folder. FormAppDataPath holds the rule and looks only at its arguments; the Locate
 * functions supply them and create nothing. AppDataPath stays empty until InitAppDataPath has run.
 */
#include "settings/AppDataPath.h"

#include <cstdlib>
#include <filesystem>
#include <string_view>
#include <vector>

#include <pwd.h>
#include <unistd.h>

std::string AppDataPath;

namespace {

bool isAbsolute(const char *path)
{
    return path && path[0] == '/';
}

std::string withoutTrailingSlashes(std::string_view path)
{
    while (path.size() > 1 && path.back() == '/')
        path.remove_suffix(1);
    // "/" becomes empty so that adding "/.config" gives one slash, not two.
    return std::string(path == "/" ? std::string_view() : path);
}

// The home folder from the password database, for sessions started without $HOME.
std::string homeFromPasswordDatabase()
{
    long size = ::sysconf(_SC_GETPW_R_SIZE_MAX);
    std::vector<char> buffer(size > 0 ? static_cast<std::size_t>(size) : 16384);
    passwd entry {};
    passwd *result = nullptr;
    // A user without an entry gives 0 with a null result, so both are checked.
    if (::getpwuid_r(::getuid(), &entry, buffer.data(), buffer.size(), &result) != 0 || !result)
        return {};
    return isAbsolute(result->pw_dir) ? std::string(result->pw_dir) : std::string();
}

} // namespace

std::string FormAppDataPath(const char *xdgConfigHome, const char *home)
{
    std::string base;
    if (isAbsolute(xdgConfigHome))
        base = withoutTrailingSlashes(xdgConfigHome);
    else if (isAbsolute(home))
        base = withoutTrailingSlashes(home) + "/.config";
    else
        return {};
    return base + "/Lorvandine/";
}

std::string LocateAppDataPath()
{
    const char *home = std::getenv("HOME");
    // Declared outside the block because home may point into it until the return.
    std::string fallbackHome;
    if (!isAbsolute(home)) {
        fallbackHome = homeFromPasswordDatabase();
        home = fallbackHome.empty() ? nullptr : fallbackHome.c_str();
    }
    return FormAppDataPath(std::getenv("XDG_CONFIG_HOME"), home);
}

std::string LocateConfigFile()
{
    const std::string folder = LocateAppDataPath();
    // An empty folder is passed on as it is; adding the name would give a path relative to the
    // working directory.
    return folder.empty() ? folder : folder + std::string(ConfigFileName);
}

void InitAppDataPath()
{
    AppDataPath = LocateAppDataPath();
    if (AppDataPath.empty())
        return;
    std::error_code ignored;
    std::filesystem::create_directories(AppDataPath, ignored);
}
