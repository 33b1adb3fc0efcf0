#pragma once

#include "engine/JobContext.h"

#include <cstdint>
#include <string_view>

// The 1-based position of the first occurrence of find in source at or after start, letters
// compared through UpperCaseTable; 0 when there is none or either text is empty.
int32_t FindTextNoCase(std::string_view find, std::string_view source, int32_t start);

// Cuts a keyword at every space; a last empty piece is dropped.
void SplitWords(std::string_view keyword, KeywordList &words);

// Appends to kept the keywords that pass the tests that the context's operations enable.
// Posts "Processed keywords: " progress.
void FilterPass(const KeywordList &keywords, KeywordList &kept, const JobContext &context);
