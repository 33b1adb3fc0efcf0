#pragma once

#include <optional>
#include <string>
#include <string_view>

// The names of the temporary files FileReplacer writes beside the file it replaces:
// ".lorvandine-PID-RANDOM.tmp", so that the files a killed process left behind can be found
// and removed later.

// The folder for temporary files: the one given, else $TMPDIR when it is set and not empty,
// else /tmp.
std::string temporaryFolder(const std::optional<std::string> &given = std::nullopt);

// A new name in folder for a temporary file of this process ("folder/.lorvandine-PID-RANDOM.tmp").
std::string newTemporaryFileName(const std::string &folder);

// Whether name is the name FileReplacer gives its temporary files (or an earlier version's).
bool isTemporaryFileName(std::string_view name);

// Removes the temporary files that FileReplacer left in folder from processes that no longer
// run (killed part-way through a write); returns how many it removed.
int removeStaleTemporaryFiles(const std::string &folder);
