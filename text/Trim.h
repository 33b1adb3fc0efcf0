#pragma once

#include <string_view>

// The text without the bytes 0x00..0x20 (space and every control byte) at either end.
inline std::string_view TrimControls(std::string_view text)
{
    auto isControl = [](char c) {
        return static_cast<unsigned char>(c) <= 0x20;
    };
    std::size_t begin = 0;
    std::size_t end = text.size();
    while (begin < end && isControl(text[begin]))
        ++begin;
    while (end > begin && isControl(text[end - 1]))
        --end;
    return text.substr(begin, end - begin);
}
