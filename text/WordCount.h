#pragma once

#include <cstdint>
#include <string_view>

// The number of maximal runs of bytes that are not in delimiters: with "\r\n", the lines
// that hold anything, which is how the window counts keywords.
int32_t CountWords(std::string_view text, std::string_view delimiters);
