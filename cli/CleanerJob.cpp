#include "cli/CleanerJob.h"

#include "cli/HugeBuffer.h"
#include "engine/KeywordFilter.h"
#include "engine/uCommon.h"
#include "text/FoldedText.h"

#include <algorithm>
#include <bit>
#include <chrono>
#include <cstring>
#include <limits>
#include <optional>
#include <stdexcept>
#include <unistd.h>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

constexpr std::size_t ChunkSize = std::size_t(1) << 20;

// The end of the line that starts at p: the first CR or LF, or end.
const char *lineEnd(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const int found =
            _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)));
        if (found)
            return p + std::countr_zero(static_cast<unsigned>(found));
        p += 16;
    }
#endif
    while (p < end && *p != '\r' && *p != '\n')
        ++p;
    return p;
}

// At least the number of lines of text: one more than its line breaks (CR LF counts once).
std::size_t lineCountBound(std::string_view text)
{
    const char *p = text.data();
    const char *end = p + text.size();
    std::size_t breaks = 0;
#ifdef __SSE2__
    // Each byte that ends a line adds one to its lane; the lanes are summed before they can
    // overflow.
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p > 16) {
        __m128i counts = zero;
        for (int round = 0; round < 255 && end - p > 16; ++round, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p + 1));
            const __m128i loneCr =
                _mm_andnot_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(v, cr));
            counts = _mm_sub_epi8(counts, _mm_or_si128(_mm_cmpeq_epi8(v, lf), loneCr));
        }
        const __m128i sums = _mm_sad_epu8(counts, zero);
        breaks += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; p < end; ++p)
        breaks += *p == '\n' || (*p == '\r' && (p + 1 == end || p[1] != '\n'));
    return breaks + 1;
}

// The lines of one text met so far, compared as FoldCaseTable folds them. A slot holds a line's
// start (plus one; 0 is empty) in its low bits and a few bits of its hash above them, so that
// most probes of other lines never touch the text. Four bytes a line: the table is sized once
// from the number of lines, in memory advised for huge pages.
class FoldedLineSet
{
public:
    FoldedLineSet(std::string_view text, std::size_t lines)
        : m_text(text)
        , m_offsetBits(std::bit_width(text.size()))
    {
        const std::size_t slots = std::max<std::size_t>(1024, std::bit_ceil(lines + lines / 3));
        m_slots = HugeBuffer(slots * sizeof(uint32_t));
        m_bits = std::countr_zero(slots);
        m_mask = slots - 1;
    }

    uint64_t hashOf(std::size_t start, std::size_t size) const
    {
        return FoldedHash(m_text.data() + start, size);
    }

    // Starts loading the slot where a line of this hash is looked for.
    void prefetch(uint64_t hash) const
    {
        __builtin_prefetch(m_slots.data() + (hash >> (64 - m_bits)) * sizeof(uint32_t), 1);
    }

    // Adds the line at start of the given size and hash unless an equal one is there; true if
    // it was added.
    bool insert(std::size_t start, std::size_t size, uint64_t hash)
    {
        const uint32_t tag =
            m_offsetBits >= 32 ? 0 : static_cast<uint32_t>(hash) >> m_offsetBits << m_offsetBits;
        const uint32_t tagMask = m_offsetBits >= 32 ? 0 : ~uint32_t(0) << m_offsetBits;
        auto *slots = reinterpret_cast<uint32_t *>(m_slots.data());
        std::size_t slot = static_cast<std::size_t>(hash >> (64 - m_bits));
        for (;; slot = (slot + 1) & m_mask) {
            const uint32_t value = slots[slot];
            if (value == 0) {
                slots[slot] = tag | static_cast<uint32_t>(start + 1);
                return true;
            }
            if ((value & tagMask) == tag && sameLine((value & ~tagMask) - 1, start, size))
                return false;
        }
    }

private:
    // True when the line at other equals the size bytes at start, as a whole line.
    bool sameLine(std::size_t other, std::size_t start, std::size_t size) const
    {
        const std::size_t end = other + size;
        if (end > m_text.size() ||
            (end < m_text.size() && m_text[end] != '\r' && m_text[end] != '\n'))
            return false;
        return FoldedEqual(m_text.data() + other, m_text.data() + start, size);
    }

    std::string_view m_text;
    int m_offsetBits;
    HugeBuffer m_slots;
    int m_bits = 0;
    std::size_t m_mask = 0;
};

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
    const std::string_view mark = ByteOrderMark(encoding);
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
    append("\r\n");
}

void KeywordWriter::append(std::string_view cp1251)
{
    if (m_chunk.size() - m_used < cp1251.size() * 3)
        flushChunk();
    m_used += EncodeInto(m_chunk.data() + m_used, cp1251, m_encoding);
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

void RunCleanerJob(std::string_view text, ProcessFlags operations, const FilterOptions &options,
                   KeywordWriter &out, ProgressMeter *progress)
{
    text = text.substr(0, text.find('\0'));
    // Positions travel as 32-bit numbers, as in the window's job.
    if (text.size() > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("The keyword text is too large (2 GiB or more)");
    const bool removeDuplicates = operations & (pfDuplicates | pfDoAll);
    const bool shuffle = operations & (pfShuffle | pfDoAll);
    KeywordRules rules(operations, options);
    const bool filter = rules.active();

    const std::size_t lines = lineCountBound(text);
    std::optional<FoldedLineSet> seen;
    if (removeDuplicates)
        seen.emplace(text, lines);
    std::vector<int32_t> kept; // starts of the kept lines, when they are to be shuffled
    if (shuffle) {
        kept.reserve(lines);
        AdviseHugePages(kept.data(), kept.capacity() * sizeof(int32_t));
    }

    // De-duplication sees every line and the filter only the first of each, as in the window.
    const char *const begin = text.data();
    auto take = [&](std::size_t start, std::size_t size) {
        if (filter && !rules.keeps({begin + start, size}))
            return;
        if (shuffle)
            kept.push_back(static_cast<int32_t>(start));
        else
            out.keyword({begin + start, size});
    };
    // The table's look-ups wait in a short queue: each line's slot is prefetched when the line
    // is found, and by the time its turn comes the slot is in the cache instead of costing a
    // trip to memory.
    struct Pending
    {
        std::size_t start, size;
        uint64_t hash;
    };
    constexpr std::size_t QueueSize = 16;
    Pending queue[QueueSize];
    std::size_t queued = 0;
    auto settle = [&](const Pending &line) {
        if (seen->insert(line.start, line.size, line.hash))
            take(line.start, line.size);
    };

    const char *const end = begin + text.size();
    const char *p = begin;
    int64_t count = 0;
    constexpr int64_t ReportEvery = 1 << 16;
    while (p < end) {
        const char *stop = lineEnd(p, end);
        const auto start = static_cast<std::size_t>(p - begin);
        const auto size = static_cast<std::size_t>(stop - p);
        if (seen) {
            const uint64_t hash = seen->hashOf(start, size);
            seen->prefetch(hash);
            Pending &slot = queue[queued++ % QueueSize];
            if (queued > QueueSize)
                settle(slot);
            slot = {start, size, hash};
        } else {
            take(start, size);
        }
        p = stop;
        if (p < end && *p == '\r')
            ++p;
        if (p < end && *p == '\n')
            ++p;
        if (progress && ++count % ReportEvery == 0)
            progress->report("Processed keywords:", count, static_cast<int64_t>(lines));
    }
    for (std::size_t i = queued > QueueSize ? queued - QueueSize : 0; i < queued; ++i)
        settle(queue[i % QueueSize]);
    if (progress)
        progress->report("Processed keywords:", count, count);

    if (shuffle) {
        ShuffleArray(kept);
        const auto total = static_cast<int64_t>(kept.size());
        // In random order every line is a trip to memory; they are started well ahead.
        constexpr int64_t Ahead = 16;
        for (int64_t j = 0; j < total; ++j) {
            if (j + Ahead < total)
                __builtin_prefetch(begin + kept[j + Ahead]);
            const char *keyword = begin + kept[j];
            out.keyword({keyword, static_cast<std::size_t>(lineEnd(keyword, end) - keyword)});
            if (progress && (j + 1) % ReportEvery == 0)
                progress->report("Shuffle keywords:", j + 1, total);
        }
        if (progress)
            progress->report("Shuffle keywords:", total, total);
    }
    out.finish();
}
