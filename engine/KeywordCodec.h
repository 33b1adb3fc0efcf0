#pragma once

#include "engine/JobContext.h"

#include <string>
#include <string_view>

// Splits text (up to its first byte 0) into lines at CR LF, lone CR or lone LF; with
// de-duplication on, keeps only the first of keywords that differ in letter case alone.
// The list views bytes of text. Posts "Preparing list:" progress.
void TextToKeywordList(std::string_view text, KeywordList &list, bool removeDuplicates,
                       const JobContext &context);

// Joins the list with CR LF after every keyword. Posts "Preparing list:" progress.
std::string KeywordListToText(const KeywordList &list, const JobContext &context);
