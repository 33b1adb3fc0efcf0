#pragma once

#include <optional>
#include <string>
#include <string_view>

#include <sys/types.h>

// The names of the temporary files FileReplacer writes beside the file it replaces:
// ".lorvandine-PID-RANDOM.tmp", so that the files a killed process left behind can be found
// and removed later.

// The folder for temporary files: the one given, else $TMPDIR when it is set and not empty,
// else /tmp.
std::string ChosenTemporaryFolder(const std::optional<std::string> &given = std::nullopt);

// A new name in folder for a temporary file of this process ("folder/.lorvandine-PID-RANDOM.tmp").
std::string NewTemporaryFileName(const std::string &folder);

// A new name in folder for the copy of a file's old bytes kept while it is rewritten in place
// ("folder/.lorvandine-PID-RANDOM.backup").
std::string NewBackupFileName(const std::string &folder);

// The process that made the copy of old bytes of this name, or 0 when the name is not one.
pid_t BackupFileOwner(std::string_view name);

// Whether the process no longer runs (and is not this one).
bool HasEnded(pid_t process);

// Whether name is the name FileReplacer gives its temporary files (or an earlier version's).
bool IsTemporaryFileName(std::string_view name);

// Removes the temporary files that FileReplacer left in folder from processes that no longer
// run (killed part-way through a write); returns how many it removed.
int RemoveStaleTemporaryFiles(const std::string &folder);
