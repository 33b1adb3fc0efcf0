#pragma once

#include "engine/JobContext.h"

// Copies the list into shuffled in an order drawn by ShuffleArray. Posts
// "Shuffle keywords: " progress.
void ShufflePass(const KeywordList &list, KeywordList &shuffled, const JobContext &context);
