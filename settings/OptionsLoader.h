#pragma once

#include "settings/uOptions.h"

#include <optional>
#include <string>

class ConfigStorage;

// Why the configuration file did not give all of the saved options.
struct ConfigFault
{
    enum class Kind {
        Unreadable, // the file is there but could not be read: the options are the defaults
        Damaged,    // the file could not be parsed: the options are what was read before
    };
    Kind kind;
    // The storage's message: the file and the fault, for a damaged file that the storage may
    // write followed by what became of the file.
    std::string message;
    // For a damaged file, whether the settings were read before the fault. An element is kept
    // only when its end tag was read and every setting lies inside one section, so either all
    // of them were read or all are at their defaults.
    bool settingsRead = false;
};

// The options one program starts with, and what kept the file from giving them all.
struct LoadedOptions
{
    COptions options;
    std::optional<ConfigFault> fault;
};

// How the loader gives the file's name to the storage: at the usual place only a regular file
// is read (ConfigStorage::setFileName); a name the user gave is read as it is, a FIFO
// included (ConfigStorage::setExactFileName).
enum class ConfigFileNaming { UsualPlace, Exact };

// The one loader of the saved options, for the window and the cleaner: points storage at the
// file (a missing one gives the defaults) and reads the options from it. A file that cannot
// be read or parsed is not thrown but returned as the fault, the options holding whatever was
// read before it; each program only shows the fault its own way.
LoadedOptions LoadOptions(ConfigStorage &storage, const std::string &fileName,
                          ConfigFileNaming naming);
