#pragma once

#include <string>
#include <string_view>

// The per-user folder that holds "config.xml", ending in "/"; empty when the system names no
// home folder.
extern std::string AppDataPath;

// The folder for the given $XDG_CONFIG_HOME and $HOME (either may be null): the first when it
// is an absolute path, else the second + "/.config", then "/Lorvandine/". Empty when neither
// gives an absolute path.
std::string FormAppDataPath(const char *xdgConfigHome, const char *home);

// The configuration file's name inside that folder.
inline constexpr std::string_view ConfigFileName = "config.xml";

// The folder for the environment's $XDG_CONFIG_HOME and $HOME, the password database's home
// folder standing in for a $HOME that is unset or relative; empty when none of them names one.
// Both programs find the configuration file through this.
std::string LocateAppDataPath();

// The full path of the user's configuration file (LocateAppDataPath() + ConfigFileName), or
// empty when there is no folder for it. Nothing is created.
std::string LocateConfigFile();

// Sets AppDataPath to LocateAppDataPath() and creates the folder with missing parents,
// ignoring failure.
void InitAppDataPath();
