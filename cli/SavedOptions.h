#pragma once

#include "settings/uOptions.h"

#include <functional>
#include <optional>
#include <string>

// The user's saved cleaning settings, read from configFile or, when none is given, from the
// user's own configuration file (a missing one gives the defaults). The file is never written.
// configFile is read exactly as named (no extension added; a FIFO will do). A file that cannot
// be parsed is reported through warn and gives what was read before the fault, as the window
// does; a configFile that cannot be read throws std::runtime_error.
COptions LoadSavedOptions(const std::optional<std::string> &configFile,
                          const std::function<void(const std::string &)> &warn);
