#pragma once

#include "cli/Meters.h"
#include "engine/CleaningRun.h"
#include "engine/KeywordLines.h"
#include "filerun/KeywordWriter.h"

#include <cstdint>
#include <cstdio>

// Cleans the keywords of lines (Windows-1251 text read by ReadLinesInPlace and trimmed) with the
// one run the window's job also drives, and streams the kept keywords to out. progress may be
// null. Throws std::length_error for a text of 2 GiB or more, std::bad_alloc without memory.
void RunCleanerJob(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                   KeywordWriter &out, ProgressMeter *progress);
