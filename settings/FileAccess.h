#pragma once

#include <string>
#include <string_view>
#include <system_error>

// Reads the whole file into bytes; the error says why it could not be opened or read.
std::error_code readFileBytes(const std::string &path, std::string &bytes);

// Whether the file exists and its owner-write permission bit is clear.
bool isReadOnlyFile(const std::string &path);
