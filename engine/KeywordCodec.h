#pragma once

#include "engine/JobContext.h"

#include <string>
#include <string_view>

// Splits text (up to its first byte 0) into lines at CR LF, lone CR or lone LF; with
// de-duplication on, keeps only the first of keywords that differ in letter case alone.
// The list views bytes of text. Posts "Preparing list:" progress. lineNumbers, when given,
// receives the 0-based line number of each keyword of the list.
void TextToKeywordList(std::string_view text, KeywordList &list, bool removeDuplicates,
                       const JobContext &context, std::vector<int32_t> *lineNumbers = nullptr);

// Joins the list with CR LF after every keyword. Posts "Preparing list:" progress.
std::string KeywordListToText(const KeywordList &list, const JobContext &context);

// The joining pass of a run that hands back line numbers instead of text: moves lines into
// kept, posting exactly the "Preparing list:" progress KeywordListToText posts for as many
// keywords.
void KeywordLinesToSelection(std::vector<int32_t> &lines, std::vector<int32_t> &kept,
                             const JobContext &context);
