#pragma once

#include "engine/KeywordLines.h"

#include <cstdint>
#include <string>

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
    // With umFinished, the run's result: the keywords of the run's lines that form it, by where
    // each begins, in output order.
    KeywordList Kept {};
};
