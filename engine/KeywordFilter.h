#pragma once

#include "engine/JobContext.h"

#include <cstdint>
#include <string_view>

// Appends to kept the keywords that pass the tests that the context's operations enable.
// Posts "Processed keywords: " progress.
void FilterPass(const KeywordList &keywords, KeywordList &kept, const JobContext &context);
