#include "cli/CleanerJob.h"

#include "engine/HugeBuffer.h"
#include "engine/KeywordFilter.h"
#include "engine/KeywordReader.h"
#include "engine/uCommon.h"

#include <chrono>
#include <limits>
#include <stdexcept>
#include <unistd.h>
#include <vector>

namespace {

constexpr std::size_t ChunkSize = std::size_t(1) << 20;

int64_t nowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

} // namespace

KeywordWriter::KeywordWriter(TextEncoding encoding, Flush flush)
    : m_encoding(encoding)
    , m_flush(std::move(flush))
    , m_chunk(ChunkSize, '\0')
{
    const std::string_view mark = ResultByteOrderMark(encoding);
    mark.copy(m_chunk.data(), mark.size());
    m_used = mark.size();
}

void KeywordWriter::slowKeyword(std::string_view keyword)
{
    // Long keywords and other encodings go a piece at a time, so a 100 MB line costs no
    // second 100 MB.
    constexpr std::size_t piece = ChunkSize / 4;
    for (std::size_t at = 0; at < keyword.size(); at += piece)
        append(keyword.substr(at, piece));
    append({}, true);
}

void KeywordWriter::append(std::string_view cp1251, bool lineBreak)
{
    if (m_chunk.size() - m_used < cp1251.size() * 3 + 4)
        flushChunk();
    m_used += EncodeCrLf(m_chunk.data() + m_used, cp1251, m_encoding, lineBreak);
}

void KeywordWriter::flushChunk()
{
    if (m_used > 0)
        m_flush(std::string_view(m_chunk.data(), m_used));
    m_used = 0;
}

void KeywordWriter::finish()
{
    flushChunk();
}

ProgressMeter::ProgressMeter(std::FILE *err)
    : m_err(err)
    , m_terminal(::isatty(::fileno(err)))
{ }

void ProgressMeter::report(const char *what, int64_t done, int64_t total)
{
    const int64_t now = nowMilliseconds();
    if (done != total && m_lastShown >= 0 && now - m_lastShown < 100)
        return;
    m_lastShown = now;
    if (m_terminal)
        std::fprintf(m_err, "\r\033[K%s %lld of %lld", what, static_cast<long long>(done),
                     static_cast<long long>(total));
    else
        std::fprintf(m_err, "%s %lld of %lld\n", what, static_cast<long long>(done),
                     static_cast<long long>(total));
    m_dirty = m_terminal;
}

void ProgressMeter::finish()
{
    if (m_dirty)
        std::fputc('\n', m_err);
    m_dirty = false;
}

void RunCleanerJob(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                   KeywordWriter &out, ProgressMeter *progress)
{
    // Positions travel as 32-bit numbers, as in the window's job.
    if (lines.text().size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("The keyword text is too large (2 GiB or more)");
    const bool removeDuplicates = operations & (pfDuplicates | pfDoAll);
    const bool shuffle = operations & (pfShuffle | pfDoAll);
    const KeywordRules rules(operations, options);
    const bool filter = rules.active();
    const char *const begin = lines.text().data();

    KeywordList kept; // starts of the kept keywords, when they are to be shuffled
    if (shuffle) {
        kept.reserve(lines.count());
        AdviseHugePages(kept.data(), kept.capacity() * sizeof(int32_t));
    }
    // De-duplication sees every keyword and the filter only the first of each, as in the window;
    // without shuffling, each kept keyword is written as soon as it is known.
    const auto total = static_cast<int64_t>(lines.count());
    int64_t count = 0;
    constexpr int64_t ReportEvery = 1 << 16;
    ReadKeywords(
        lines, removeDuplicates,
        [&](std::size_t start, std::size_t size) {
            if (filter && !rules.keeps({begin + start, size}))
                return;
            if (shuffle)
                kept.push_back(static_cast<int32_t>(start));
            else
                out.keyword({begin + start, size});
        },
        [&](std::size_t) {
            if (progress && ++count % ReportEvery == 0)
                progress->report("Processed keywords:", count, total);
        });
    if (progress)
        progress->report("Processed keywords:", total, total);

    if (shuffle) {
        ShuffleArray(kept);
        const auto keptCount = static_cast<int64_t>(kept.size());
        // In random order every keyword is a trip to memory; they are started well ahead.
        constexpr int64_t Ahead = 16;
        for (int64_t j = 0; j < keptCount; ++j) {
            if (j + Ahead < keptCount)
                __builtin_prefetch(begin + kept[std::size_t(j + Ahead)]);
            out.keyword(lines.keyword(kept[std::size_t(j)]));
            if (progress && (j + 1) % ReportEvery == 0)
                progress->report("Shuffle keywords:", j + 1, keptCount);
        }
        if (progress)
            progress->report("Shuffle keywords:", keptCount, keptCount);
    }
    out.finish();
}
