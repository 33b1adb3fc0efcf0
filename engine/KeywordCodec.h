#pragma once

#include "engine/JobContext.h"
#include "engine/KeywordLines.h"

// Reads the run's keywords into list (emptied first): every keyword of lines, or with
// de-duplication only the first of those that differ in letter case alone. Posts
// "Preparing list:" progress, counting the bytes of the text as the window exports it: after a
// line once 100 or more have been read since the last message, and at the end.
void TextToKeywordList(const KeywordLines &lines, KeywordList &list, bool removeDuplicates,
                       const JobContext &context);

// The joining pass: hands list over as the run's result, posting exactly the "Preparing list:"
// progress that joining its keywords into text would post. The document joins them where
// their text lies.
void KeywordListToText(KeywordList &list, KeywordList &result, const JobContext &context);
