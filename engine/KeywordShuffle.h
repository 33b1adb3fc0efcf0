#pragma once

#include "engine/JobContext.h"

// Copies the list into shuffled in an order drawn by ShuffleArray. Posts
// "Shuffle keywords: " progress.
void ShufflePass(const KeywordList &list, KeywordList &shuffled, const JobContext &context);

// The same pass over line numbers: the same draws from ShuffleArray, the same progress.
void ShufflePass(const std::vector<int32_t> &lines, std::vector<int32_t> &shuffled,
                 const JobContext &context);
