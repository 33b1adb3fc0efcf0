#include "cli/SavedOptions.h"

#include "settings/AppDataPath.h"
#include "settings/ConfigStorage.h"
#include "settings/uOptions.h"

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <sys/stat.h>

COptions LoadSavedOptions(const std::optional<std::string> &configFile,
                          const std::function<void(const std::string &)> &warn)
{
    std::string path;
    if (configFile) {
        path = *configFile;
        struct stat info
        {
        };
        if (::stat(path.c_str(), &info) != 0)
            throw std::runtime_error("cannot open '" + path + "': " + std::strerror(errno));
    } else {
        // The same file the window reads.
        path = LocateConfigFile();
        if (path.empty())
            return {};
    }

    COptions options;
    ConfigStorage storage;
    storage.setWriteEnabled(false);
    try {
        // The file named on the command line is read exactly, a FIFO or /dev/stdin included;
        // at the usual place only a regular file is read, as the window does.
        if (configFile)
            storage.setExactFileName(path);
        else
            storage.setFileName(path);
        options.Load(storage);
    } catch (const ConfigParseError &e) {
        // As in the window: what was read before the fault is used. An element is kept only
        // when its end tag was read, and every setting lies inside "Common": either all four
        // were read or all four are at their defaults.
        options.Load(storage);
        warn(std::string("warning: ") + e.what() +
             (storage.valueExists(options.Section)
                  ? "; the settings, all read before the fault, are used"
                  : "; all four settings (exclusion list, fewest and most words, most "
                    "characters) are at their defaults"));
    } catch (const ConfigReadError &e) {
        if (configFile)
            throw;
        warn(std::string("warning: ") + e.what() + "; using the default settings");
    }
    return options;
}
