#pragma once

#include "engine/KeywordLines.h"
#include "engine/Operations.h"
#include "settings/uOptions.h"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

// The passes of a run, in the order they report.
enum class RunPass {
    Reading,   // the keywords read, with de-duplication when asked; counts exported bytes
    Filtering, // the rules applied to each keyword read; counts keywords
    Shuffling, // the kept keywords put in random order; counts keywords
    Joining,   // the kept keywords handed over as the result; counts keywords
};

// The pass's name, as failure injection and diagnostics call it.
std::string_view PassName(RunPass pass);
// The status text of a progress report, as the window shows it: "Preparing list:" while
// reading and joining, "Processed keywords: P of M" and "Shuffle keywords: P of M" otherwise.
std::string ProgressText(RunPass pass, int64_t done, int64_t total);
// The text before the figures: "Preparing list:", "Processed keywords:", "Shuffle keywords:".
std::string_view ProgressLabel(RunPass pass);

// Where a run reports how far it has come. Every pass reports after each block of work (100
// keywords; while reading, the first line end after 100 or more bytes) and, always, once at its
// end with done equal to total.
class RunProgress
{
public:
    virtual ~RunProgress() = default;
    // A pass begins.
    virtual void passStarting(RunPass) { }
    // A point where the run may be ended: at each line read and each block of keywords. Throws
    // to end it.
    virtual void checkStop() { }
    // done of total: bytes of the text as the window exports it (CR LF for each break) while
    // reading, keywords otherwise.
    virtual void progress(RunPass pass, int64_t done, int64_t total) = 0;
};

// Where a run hands its result: the kept keywords in output order, named by where each begins in
// the run's lines, either one at a time as they are found or in blocks once they are shuffled.
class KeptKeywords
{
public:
    virtual ~KeptKeywords() = default;
    // The next kept keyword and its length.
    virtual void keyword(int32_t start, std::size_t size) = 0;
    // The next kept keywords, in order.
    virtual void keywords(std::span<const int32_t> starts) = 0;
};

// The one run of both programs: reads the keywords of lines (de-duplicated case-blind when the
// operations ask, the first of each kept), keeps those that pass the rules the operations
// enable, shuffles them when asked, and hands them to kept, reporting each pass to progress.
// The text is never copied; without shuffling each kept keyword is handed over as soon as it
// is read. Throws std::length_error for a text of 2 GiB or more (a keyword is named by a
// 32-bit offset), and whatever the sinks throw.
void RunCleaning(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                 RunProgress &progress, KeptKeywords &kept);
