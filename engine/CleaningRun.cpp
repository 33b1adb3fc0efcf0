#include "engine/CleaningRun.h"

#include "engine/HugeBuffer.h"
#include "engine/KeywordFilter.h"
#include "engine/KeywordReader.h"
#include "engine/uCommon.h"

#include <algorithm>
#include <limits>
#include <stdexcept>
#include <vector>

namespace {

// How many keywords make a block of progress.
constexpr int64_t ReportEvery = 100;

// Reports a pass whose work is already done or done by the sink elsewhere: every block of
// keywords, then the end.
void reportBlocks(RunProgress &progress, RunPass pass, int64_t total)
{
    for (int64_t done = ReportEvery; done <= total; done += ReportEvery) {
        progress.checkStop();
        progress.progress(pass, done, total);
    }
    progress.progress(pass, total, total);
}

// Hands the shuffled keywords over in blocks, reporting after every hundred.
void joinShuffled(const KeywordList &list, RunProgress &progress, KeptKeywords &kept)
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

} // namespace

std::string_view PassName(RunPass pass)
{
    switch (pass) {
    case RunPass::Reading:
        return "TextToKeywordList";
    case RunPass::Filtering:
        return "FilterPass";
    case RunPass::Shuffling:
        return "ShufflePass";
    case RunPass::Joining:
        return "KeywordListToText";
    }
    return {};
}

std::string_view ProgressLabel(RunPass pass)
{
    switch (pass) {
    case RunPass::Filtering:
        return "Processed keywords:";
    case RunPass::Shuffling:
        return "Shuffle keywords:";
    case RunPass::Reading:
    case RunPass::Joining:
        break;
    }
    return "Preparing list:";
}

std::string ProgressText(RunPass pass, int64_t done, int64_t total)
{
    std::string text(ProgressLabel(pass));
    if (pass == RunPass::Filtering || pass == RunPass::Shuffling)
        text += ' ' + std::to_string(done) + " of " + std::to_string(total);
    return text;
}

void RunCleaning(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                 RunProgress &progress, KeptKeywords &kept)
{
    if (lines.text().size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("The keyword text is too large (2 GiB or more)");
    const bool removeDuplicates = operations & (pfDuplicates | pfDoAll);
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
    const auto total = static_cast<int64_t>(lines.exportedSize());
    std::size_t reported = 0;
    progress.passStarting(RunPass::Reading);
    progress.checkStop();
    ReadKeywords(
        lines, removeDuplicates,
        [&](std::size_t start, std::size_t size) {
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
            if (done - reported >= 100) {
                reported = done;
                progress.progress(RunPass::Reading, static_cast<int64_t>(done), total);
            }
            progress.checkStop();
        });
    progress.progress(RunPass::Reading, total, total);

    if (filterPass) {
        progress.passStarting(RunPass::Filtering);
        reportBlocks(progress, RunPass::Filtering, read);
    }
    if (shuffle) {
        progress.passStarting(RunPass::Shuffling);
        // Exchanging the starts applies exactly the exchanges made to an index array.
        ShuffleArray(list);
        reportBlocks(progress, RunPass::Shuffling, keptCount);
    }
    progress.passStarting(RunPass::Joining);
    if (shuffle)
        joinShuffled(list, progress, kept);
    else
        reportBlocks(progress, RunPass::Joining, keptCount);
}
