#pragma once

#include <string_view>

// Whether a byte is trimmed from a keyword list's ends: the space or a control byte
// (0x00..0x20). Not the same as a word's blank, which is the space alone.
inline bool IsSpaceOrControl(char byte)
{
    return static_cast<unsigned char>(byte) <= 0x20;
}

// The text without the bytes 0x00..0x20 (space and every control byte) at either end.
inline std::string_view TrimControls(std::string_view text)
{
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && IsSpaceOrControl(text[begin]))
        ++begin;
    while (end > begin && IsSpaceOrControl(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
