#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Reads the whole file into bytes; the error says why it could not be opened or read.
std::error_code readFileBytes(const std::string &path, std::string &bytes);

// Whether the file exists and its owner-write permission bit is clear.
bool isReadOnlyFile(const std::string &path);

// Replaces the file's content in one step: the bytes go to a temporary file in the same
// folder, which is flushed to the disk and then renamed over the file, so that a failure or
// a crash part-way leaves the old file whole. Creates the folder with missing parents,
// keeps the old file's permissions, and replaces the target of a symbolic link rather than
// the link. Returns false on failure, with the old file as it was and no temporary left.
bool replaceFileAtomically(const std::string &path, std::string_view bytes);
