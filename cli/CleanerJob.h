#pragma once

#include "cli/Meters.h"
#include "engine/CleaningRun.h"
#include "engine/KeywordLines.h"
#include "filerun/KeywordWriter.h"

#include <cstdint>
#include <cstdio>
#include <optional>

// Cleans the keywords of lines (Windows-1251 text read by ReadLinesInPlace and trimmed) with the
// one run the window's job also drives, and streams the kept keywords to out. progress may be
// null; a shuffle with a seed takes that seed's order (see RunCleaning). Throws
// std::length_error for a text of 2 GiB or more, std::bad_alloc without memory.
void RunCleanerJob(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                   KeywordWriter &out, ProgressMeter *progress,
                   std::optional<uint64_t> shuffleSeed = {});
