/*
 * Loads the saved settings through COptions and copies the four that filtering needs into a
 * FilterOptions. A file the caller named must be readable or the call throws, while trouble with
 * the user's own file only leads to a warning and defaults.
 */
#include "cli/UserOptions.h"

#include "settings/AppDataPath.h"
#include "settings/ConfigStorage.h"
#include "settings/uOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

FilterOptions LoadUserOptions(const std::optional<std::string> &configFile,
                              const std::function<void(const std::string &)> &warn)
{
    std::string path;
    if (configFile) {
        path = *configFile;
        struct stat info
        {
        };
        // stat checks the path without opening it, so a FIFO loses no data to the check.
        if (::stat(path.c_str(), &info) != 0)
            throw std::runtime_error("cannot open '" + path + "': " + std::strerror(errno));
    } else {
        const std::string folder =
            FormAppDataPath(std::getenv("XDG_CONFIG_HOME"), std::getenv("HOME"));
        // Without a folder there is no file to look for, and the defaults are returned without a
        // warning.
        if (folder.empty())
            return {};
        path = folder + "config.xml";
    }

    COptions options;
    ConfigStorage storage;
    // Must come before Load, so that loading cannot write to the file.
    storage.setWriteEnabled(false);
    try {
        // The file named on the command line is read exactly, a FIFO or /dev/stdin included.
        storage.setExactFileName(path);
        options.Load(storage);
    } catch (const ConfigParseError &e) {
        // As in the window: what was read before the fault is used.
        options.Load(storage);
        warn(std::string("warning: ") + e.what() +
             "; the settings from there on are left at their defaults");
    } catch (const ConfigReadError &e) {
        if (configFile)
            throw;
        warn(std::string("warning: ") + e.what() + "; using the default settings");
    }
    FilterOptions filter;
    filter.ExcludeList = options.ExcludeList;
    filter.MinWord = options.MinWord;
    filter.MaxWord = options.MaxWord;
    filter.MaxChars = options.MaxChars;
    return filter;
}
