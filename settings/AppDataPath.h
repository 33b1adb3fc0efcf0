#pragma once

#include <string>

// The per-user folder that holds "config.xml", ending in "/"; empty when the system names no
// home folder.
extern std::string AppDataPath;

// The folder for the given $XDG_CONFIG_HOME and $HOME (either may be null): the first when it
// is an absolute path, else the second + "/.config", then "/Lorvandine/". Empty when neither
// gives an absolute path.
std::string FormAppDataPath(const char *xdgConfigHome, const char *home);

// Forms AppDataPath from the environment (the password database when $HOME is unusable) and
// creates the folder with missing parents, ignoring failure.
void InitAppDataPath();
