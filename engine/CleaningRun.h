#pragma once

#include "engine/FoldedLineSet.h"
#include "engine/KeyPartitions.h"
#include "engine/KeywordLines.h"
#include "engine/KeywordRules.h"
#include "engine/Operations.h"
#include "engine/uCommon.h"
#include "settings/uOptions.h"
#include "text/HugeBuffer.h"

#include <algorithm>
#include <concepts>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <stdexcept>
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
// The same written over text, which keeps its room.
void WriteProgressText(std::string &text, RunPass pass, int64_t done, int64_t total);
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

// Progress that nobody watches.
class NoProgress final : public RunProgress
{
public:
    void progress(RunPass, int64_t, int64_t) override { }
};

// The kept keywords gathered by their starts, in output order: the result as the window's
// document takes it.
class GatheredKeywords final : public KeptKeywords
{
public:
    void keyword(int32_t start, std::size_t) override { m_kept.push_back(start); }
    void keywords(std::span<const int32_t> starts) override
    {
        m_kept.insert(m_kept.end(), starts.begin(), starts.end());
    }
    KeywordList &list() { return m_kept; }

private:
    KeywordList m_kept;
};

namespace RunDetail {

// How many keywords make a block of progress; while reading, how many bytes at least.
inline constexpr int64_t ReportEvery = 100;

// Reports a pass whose work is already done or done by the sink elsewhere: every block of
// keywords, then the end.
template<typename Progress>
void reportBlocks(Progress &progress, RunPass pass, int64_t total)
{
    for (int64_t done = ReportEvery; done <= total; done += ReportEvery) {
        progress.checkStop();
        progress.progress(pass, done, total);
    }
    progress.progress(pass, total, total);
}

// Hands the shuffled keywords over in blocks, reporting after every hundred.
template<typename Progress, typename Kept>
void joinShuffled(const KeywordList &list, Progress &progress, Kept &kept)
{
    const auto total = static_cast<int64_t>(list.size());
    // Large blocks let the writer look ahead in memory; the reports still come every hundred.
    constexpr int64_t Block = 40 * ReportEvery;
    for (int64_t from = 0; from < total; from += Block) {
        const int64_t to = std::min(total, from + Block);
        kept.keywords(std::span<const int32_t>(list.data() + from, std::size_t(to - from)));
        for (int64_t done = (from / ReportEvery + 1) * ReportEvery; done <= to; done += ReportEvery)
            progress.progress(RunPass::Joining, done, total);
    }
    progress.progress(RunPass::Joining, total, total);
}

} // namespace RunDetail

// For a run over one piece of a list larger than memory: the lines of the whole list that are
// the first of their keyword (found out of core), and the number of the piece's first line.
// The run then keeps those instead of looking for duplicates itself.
struct FirstOccurrences
{
    const LineBitmap &lines;
    uint64_t firstLine = 0;
};

// The largest keyword text a run takes, in bytes, the same for both programs: a keyword is
// named by a 32-bit offset, and the window's messages carry 32-bit positions and counts.
constexpr std::size_t MaxRunTextSize = std::numeric_limits<int32_t>::max();

// What a run refused for a text larger than MaxRunTextSize says.
constexpr const char *RunTextTooLarge = "The keyword text is too large (2 GiB or more)";

// The one run of both programs: reads the keywords of lines (de-duplicated case-blind when the
// operations ask, the first of each kept), keeps those that pass the rules the operations
// enable, shuffles them when asked, and hands them to kept, reporting each pass to progress.
// The shuffle draws from the process-wide generator; given a seed, it takes the order of
// SeededOrder(seed) over the kept keywords' numbers instead, the order an out-of-core run with
// that seed gives too.
// The text is never copied; without shuffling each kept keyword is handed over as soon as it
// is read. Throws std::length_error for a text of 2 GiB or more (a keyword is named by a
// 32-bit offset), and whatever the sinks throw. The sinks are taken as their own types, so
// that the calls of a final sink are made directly, without a virtual call per keyword.
template<std::derived_from<RunProgress> Progress, std::derived_from<KeptKeywords> Kept>
void RunCleaning(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                 Progress &progress, Kept &kept, const FirstOccurrences *firsts = nullptr,
                 std::optional<uint64_t> shuffleSeed = {})
{
    if (lines.text().size() > MaxRunTextSize)
        throw std::length_error(RunTextTooLarge);
    // Duplicates known from outside are dropped by their line numbers instead.
    const bool removeDuplicates = !firsts && (operations & (pfDuplicates | pfDoAll));
    const bool filterPass =
        operations & (pfDoAll | pfExcludes | pfDuplicates | pfMinMaxWords | pfMaxChars);
    const bool shuffle = operations & (pfShuffle | pfDoAll);
    const KeywordRules rules(operations, options);
    const bool filter = rules.active();
    const char *const begin = lines.text().data();

    // The rules are applied to each keyword as it is read, while it is in the cache; the
    // filtering pass then only reports. Shuffled keywords are gathered by their starts,
    // others handed over at once.
    KeywordList list;
    if (shuffle) {
        list.reserve(lines.count());
        AdviseHugePages(list.data(), list.capacity() * sizeof(int32_t));
    }
    int64_t read = 0;
    int64_t keptCount = 0;
    uint64_t line = firsts ? firsts->firstLine : 0;
    const auto total = static_cast<int64_t>(lines.exportedSize());
    std::size_t reported = 0;
    progress.passStarting(RunPass::Reading);
    progress.checkStop();
    ReadKeywords(
        lines, removeDuplicates,
        [&](std::size_t start, std::size_t size) {
            if (firsts && !firsts->lines.test(line++))
                return;
            ++read;
            if (filter && !rules.keeps({begin + start, size}))
                return;
            ++keptCount;
            if (shuffle)
                list.push_back(static_cast<int32_t>(start));
            else
                kept.keyword(static_cast<int32_t>(start), size);
        },
        [&](std::size_t done) {
            if (done - reported >= std::size_t(RunDetail::ReportEvery)) {
                reported = done;
                progress.progress(RunPass::Reading, static_cast<int64_t>(done), total);
            }
            progress.checkStop();
        });
    progress.progress(RunPass::Reading, total, total);

    if (filterPass) {
        progress.passStarting(RunPass::Filtering);
        RunDetail::reportBlocks(progress, RunPass::Filtering, read);
    }
    if (shuffle) {
        progress.passStarting(RunPass::Shuffling);
        // Exchanging the starts applies exactly the exchanges made to an index array.
        if (shuffleSeed)
            ShuffleBySeed(list, *shuffleSeed);
        else
            ShuffleArray(list);
        RunDetail::reportBlocks(progress, RunPass::Shuffling, keptCount);
    }
    progress.passStarting(RunPass::Joining);
    if (shuffle)
        RunDetail::joinShuffled(list, progress, kept);
    else
        RunDetail::reportBlocks(progress, RunPass::Joining, keptCount);
}
