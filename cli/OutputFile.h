#pragma once

#include <stdexcept>
#include <string>
#include <string_view>

// A file that could not be written; what() names it and the system's reason.
class OutputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Replaces the file at path by data as one step: the bytes go to a temporary file in the same
// folder, which is flushed to disk and renamed over the target. On any failure the target is
// left as it was, the temporary file is removed and OutputError is thrown.
void ReplaceFileAtomically(const std::string &path, std::string_view data);
