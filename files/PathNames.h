#pragma once

#include <string>
#include <string_view>

// The folder that holds path, as written: "." for a bare name, "/" for a name at the root.
std::string FolderOf(const std::string &path);

// Whether text is a decimal number without sign: one digit or more and nothing else.
bool AllDigits(std::string_view text);
