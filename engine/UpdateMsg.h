#pragma once

#include <cstdint>
#include <string>

// The operations of one cleaning run, one bit each; any combination works.
using ProcessFlags = uint8_t;
inline constexpr ProcessFlags pfExcludes = 0x01;
inline constexpr ProcessFlags pfDuplicates = 0x02;
inline constexpr ProcessFlags pfMinMaxWords = 0x04;
inline constexpr ProcessFlags pfMaxChars = 0x08;
inline constexpr ProcessFlags pfDoAll = 0x10;
inline constexpr ProcessFlags pfShuffle = 0x20;

// Kinds of TUpdateMsg.
inline constexpr int32_t umProgress = 1;
inline constexpr int32_t umFinished = 2;
inline constexpr int32_t umError = -1;

// The text of the one error message a failed run posts.
inline constexpr const char *UnexpectedErrorText = "Unexpected error has happened";

// One message from the worker to the user-interface thread.
struct TUpdateMsg
{
    int32_t Kind = 0;
    int32_t Position = 0;
    int32_t MaxValue = 0;
    std::string Text;
};
