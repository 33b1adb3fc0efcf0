#pragma once

#include "engine/JobContext.h"
#include "engine/KeywordLines.h"

// Puts list into an order drawn by ShuffleArray: the same draws, and so the same order, as
// shuffling an array of its indexes and copying the keywords in that order. Posts
// "Shuffle keywords: " progress.
void ShufflePass(KeywordList &list, const JobContext &context);
