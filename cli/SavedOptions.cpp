#include "cli/SavedOptions.h"

#include "settings/AppDataPath.h"
#include "settings/ConfigStorage.h"
#include "settings/OptionsLoader.h"

#include <cerrno>
#include <cstring>
#include <stdexcept>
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

    ConfigStorage storage;
    storage.setWriteEnabled(false);
    // The file named on the command line is read exactly, a FIFO or /dev/stdin included; at
    // the usual place only a regular file is read, as the window does.
    LoadedOptions loaded = LoadOptions(
        storage, path, configFile ? ConfigFileNaming::Exact : ConfigFileNaming::UsualPlace);
    if (!loaded.fault)
        return loaded.options;
    const ConfigFault &fault = *loaded.fault;
    switch (fault.kind) {
    case ConfigFault::Kind::Damaged:
        warn("warning: " + fault.message +
             (fault.settingsRead ? "; the settings, all read before the fault, are used"
                                 : "; all four settings (exclusion list, fewest and most words, "
                                   "most characters) are at their defaults"));
        break;
    case ConfigFault::Kind::Unreadable:
        // A file the user named must be read; the usual one may be left out with a warning.
        if (configFile)
            throw std::runtime_error(fault.message);
        warn("warning: " + fault.message + "; using the default settings");
        break;
    }
    return loaded.options;
}
