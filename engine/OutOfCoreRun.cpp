#include "engine/OutOfCoreRun.h"

#include "engine/FoldedLineSet.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <cstring>
#include <exception>
#include <limits>
#include <numeric>
#include <optional>
#include <vector>

namespace {

// The operations of a run over one piece: the same rules, but no shuffle (the pieces are
// shuffled together later) and no search for duplicates (the bitmap knows them).
ProcessFlags pieceOperations(ProcessFlags operations)
{
    if (operations & pfDoAll)
        operations = (operations & ~pfDoAll) | pfExcludes | pfMinMaxWords | pfMaxChars;
    return operations & ~(pfShuffle | pfDuplicates);
}

// Numbers the passes a run makes and brackets each in the sink's calls.
class PassCounter
{
public:
    PassCounter(PassProgress &progress, int passes)
        : m_progress(progress)
        , m_passes(passes)
    { }
    void start(OutOfCorePass pass, uint64_t total)
    {
        m_progress.passStarting(pass, ++m_number, m_passes, total);
    }

private:
    PassProgress &m_progress;
    int m_passes;
    int m_number = 0;
};

// Which bucket of count (a power of two) a key goes to: its top bits.
std::size_t bucketOf(uint64_t key, std::size_t count)
{
    return count == 1 ? 0 : std::size_t(key >> (64 - std::countr_zero(count)));
}

// The kept keywords, numbered in their order, scattered over the buckets by their keys. A
// bucket's record is the keyword's number, as the numbers skipped since the bucket's last
// (seven bits a byte, the high bit set on all but the last: one or two bytes mostly), then the
// keyword and '\n'.
class Scatter final : public KeptKeywords
{
public:
    Scatter(ShuffleBuckets &buckets, std::size_t bufferBytes, const SeededOrder &order)
        : m_buckets(buckets)
        , m_pending(buckets.count())
        , m_after(buckets.count())
        , m_flushAt(std::max<std::size_t>(4096, bufferBytes / buckets.count()))
        , m_order(order)
    { }
    void setPiece(const KeywordLines &piece) { m_piece = &piece; }
    void keyword(int32_t start, std::size_t size) override
    {
        const uint64_t number = m_next++;
        const std::size_t bucket = bucketOf(m_order.key(number), m_pending.size());
        std::string &pending = m_pending[bucket];
        for (uint64_t skipped = number - m_after[bucket];; skipped >>= 7) {
            if (skipped < 0x80) {
                pending.push_back(char(skipped));
                break;
            }
            pending.push_back(char(0x80 | (skipped & 0x7F)));
        }
        m_after[bucket] = number + 1;
        pending.append(m_piece->text().substr(std::size_t(start), size)).push_back('\n');
        if (pending.size() >= m_flushAt) {
            m_buckets.append(bucket, pending);
            pending.clear();
        }
    }
    void keywords(std::span<const int32_t> starts) override
    {
        for (const int32_t start : starts)
            keyword(start, m_piece->keyword(start).size());
    }
    void finish()
    {
        for (std::size_t i = 0; i < m_pending.size(); ++i) {
            m_buckets.append(i, m_pending[i]);
            m_pending[i] = std::string();
        }
    }

private:
    ShuffleBuckets &m_buckets;
    std::vector<std::string> m_pending;
    std::vector<uint64_t> m_after; // one past each bucket's last number
    std::size_t m_flushAt;
    const SeededOrder &m_order;
    const KeywordLines *m_piece = nullptr;
    uint64_t m_next = 0;
};

// Walks a bucket's records: visit(number, at, length) for each, with where its keyword begins
// and its length with the '\n'. The visit may move the bytes before at + length.
template<typename Visit>
void walkRecords(std::string &bytes, Visit visit)
{
    const auto damaged = [] {
        return std::runtime_error("A temporary file of the shuffle was damaged");
    };
    uint64_t after = 0;
    for (std::size_t at = 0; at < bytes.size();) {
        uint64_t skipped = 0;
        for (int shift = 0;; shift += 7) {
            if (at == bytes.size() || shift > 63)
                throw damaged();
            const auto byte = static_cast<unsigned char>(bytes[at++]);
            skipped |= uint64_t(byte & 0x7F) << shift;
            if (byte < 0x80)
                break;
        }
        const std::size_t end = bytes.find('\n', at);
        if (end == std::string::npos)
            throw damaged();
        const uint64_t number = after + skipped;
        after = number + 1;
        visit(number, at, end + 1 - at);
        at = end + 1;
    }
}

// Where the keywords of a bucket go once sorted.
struct KeyedStart
{
    uint64_t key;
    int32_t start;
};

// A bucket's records turned into its keywords alone, each moved down over the numbers before
// it, and their starts in the order of their keys. The keys are first counted into runs of a
// few hundred by the bits below the bucket's own, then put in their runs, and each run sorted
// in the cache.
class BucketSorter
{
public:
    explicit BucketSorter(std::size_t bucketCount)
        : m_bucketBits(std::countr_zero(bucketCount))
    { }

    void sort(std::string &bytes, const SeededOrder &order, KeywordList &starts)
    {
        const int bits = std::clamp(int(std::bit_width(bytes.size())) - 13, 0, 20);
        const auto runOf = [&](uint64_t key) {
            return bits ? std::size_t((key << m_bucketBits) >> (64 - bits)) : 0;
        };
        m_ends.assign((std::size_t(1) << bits) + 1, 0);
        std::size_t records = 0;
        walkRecords(bytes, [&](uint64_t number, std::size_t, std::size_t) {
            ++m_ends[runOf(order.key(number)) + 1];
            ++records;
        });
        std::partial_sum(m_ends.begin(), m_ends.end(), m_ends.begin());
        resizeExactly(m_keyed, records);
        std::size_t to = 0;
        walkRecords(bytes, [&](uint64_t number, std::size_t at, std::size_t length) {
            if (to + length > MaxRunTextSize)
                throw std::length_error(RunTextTooLarge);
            std::memmove(bytes.data() + to, bytes.data() + at, length);
            const uint64_t key = order.key(number);
            m_keyed[m_ends[runOf(key)]++] = {key, static_cast<int32_t>(to)};
            to += length;
        });
        bytes.resize(to);
        // Each run's end is now the next one's start.
        std::size_t from = 0;
        for (std::size_t run = 0; run + 1 < m_ends.size(); ++run) {
            std::sort(m_keyed.begin() + std::ptrdiff_t(from),
                      m_keyed.begin() + std::ptrdiff_t(m_ends[run]),
                      [](const KeyedStart &a, const KeyedStart &b) { return a.key < b.key; });
            from = m_ends[run];
        }
        resizeExactly(starts, records);
        for (std::size_t k = 0; k < records; ++k)
            starts[k] = m_keyed[k].start;
    }

private:
    // Grown to no more than the next bucket needs, with the old room given back first: a
    // vector's own growth would double it, and hold both for a moment.
    template<typename T>
    static void resizeExactly(std::vector<T> &items, std::size_t size)
    {
        if (size > items.capacity()) {
            items = std::vector<T>();
            items.reserve(size + size / 16);
        }
        items.resize(size);
    }

    int m_bucketBits;
    std::vector<std::size_t> m_ends;
    std::vector<KeyedStart> m_keyed;
};

// Pass 1: each keyword's key and line number into the partitions, but for lines that cannot be
// the first of their key when the first is kept; the list's lines and the records in figures.
void recordKeys(KeywordPieces &pieces, KeyPartitions &partitions, const OutOfCoreParts &parts,
                PassProgress &progress, OutOfCoreFigures &figures)
{
    KeyRecorder recorder(partitions, std::size_t(parts.memory / 4), parts.key, !parts.keeper);
    uint64_t lines = 0;
    pieces.rewind();
    while (pieces.next()) {
        const std::string_view text = pieces.piece().text();
        uint64_t line = pieces.firstLine();
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            recorder.add(text.substr(at, end - at), line++);
            at = end + 1;
        }
        lines = std::max(lines, line);
        progress.progress(pieces.done());
        progress.checkStop();
    }
    recorder.finish();
    figures.lines = lines;
    figures.records = recorder.recorded();
}

// Pass 2: the partitions marked by the executor's tasks, each taking one. A failure or a stop
// makes the tasks not yet begun return at once; the first is thrown when all have returned.
// Each task holds no more than memory bytes; the most one held goes to figures.
void markKept(KeyPartitions &partitions, LineBitmap &kept, const OutOfCoreParts &parts,
              uint64_t memory, PassProgress &progress, OutOfCoreFigures &figures)
{
    std::atomic<uint64_t> marked {0};
    std::atomic<uint64_t> held {0};
    std::atomic<bool> stopped {false};
    std::atomic_flag failed;
    std::exception_ptr failure;
    const auto fail = [&] {
        // Only the first to fail writes failure; the executor's return publishes it.
        if (!failed.test_and_set())
            failure = std::current_exception();
        stopped = true;
    };
    const auto task = [&](std::size_t partition) {
        if (stopped)
            return;
        try {
            // Each task has its own buffers; the bitmap's bits may be set from any thread.
            const PartitionMarking marking =
                MarkPartition(partitions, partition, memory, parts.keeper, kept);
            for (uint64_t most = held;
                 most < marking.bytes && !held.compare_exchange_weak(most, marking.bytes);)
                ;
            marked += partitions.records(partition) * sizeof(KeyRecord);
        } catch (...) {
            fail();
        }
    };
    const auto poll = [&] {
        try {
            progress.progress(marked);
            progress.checkStop();
        } catch (...) {
            fail();
        }
    };
    InlineExecutor inline_;
    PassExecutor &executor = parts.executor ? *parts.executor : inline_;
    executor.run(partitions.count(), task, poll);
    if (failure)
        std::rethrow_exception(failure);
    figures.markingBytes = held;
}

// The last pass of a shuffle: each bucket sorted by its keys in memory and handed over.
void writeShuffled(ShuffleBuckets &buckets, const SeededOrder &order, PassProgress &progress,
                   KeptPieceKeywords &kept)
{
    NoProgress none;
    uint64_t written = 0;
    std::string bucket;
    BucketSorter sorter(buckets.count());
    KeywordList list;
    // Room for the largest bucket at once, so that loading a larger one never doubles it.
    uint64_t largest = 0;
    for (std::size_t i = 0; i < buckets.count(); ++i)
        largest = std::max(largest, buckets.size(i));
    bucket.reserve(std::size_t(largest));
    for (std::size_t i = 0; i < buckets.count(); ++i) {
        buckets.load(i, bucket);
        written += bucket.size();
        sorter.sort(bucket, order, list);
        const KeywordLines lines(bucket);
        kept.useLines(lines);
        RunDetail::joinShuffled(list, none, kept);
        progress.progress(written);
        progress.checkStop();
    }
}

// How many buckets the shuffle takes, asked before any pass so that a storage that cannot keep
// them open ends the run at once. The keywords are counted in the first piece and the rest
// taken to be alike.
std::size_t shuffleBuckets(KeywordPieces &pieces, const OutOfCoreParts &parts)
{
    uint64_t keywords = pieces.size(); // at most one a byte
    pieces.rewind();
    if (pieces.next() && pieces.done() > 0)
        keywords = static_cast<uint64_t>(
            double(pieces.size()) * double(pieces.piece().count() + 1) / double(pieces.done()));
    return ShuffleBucketsFor(pieces.size(), keywords, parts.memory,
                             parts.storage->partitionLimit());
}

} // namespace

void InlineExecutor::run(std::size_t count, const std::function<void(std::size_t)> &task,
                         const std::function<void()> &poll)
{
    poll();
    for (std::size_t i = 0; i < count; ++i) {
        task(i);
        poll();
    }
}

TooFewOpenFiles::TooFewOpenFiles(std::size_t needed, std::size_t allowed)
    : std::runtime_error("The open-file limit (ulimit -n) leaves room for " +
                         std::to_string(allowed) + " of the " + std::to_string(needed) +
                         " temporary files this shuffle needs open at once; raise it")
{ }

std::size_t ShuffleBucketsFor(uint64_t bytes, uint64_t keywords, uint64_t memory,
                              std::size_t fileLimit)
{
    // What the buckets hold: the text, and a byte or two of number a keyword. A bucket sorted
    // takes its bytes, a key and start and a start again for each keyword.
    constexpr uint64_t MostBytes = uint64_t(1) << 30;
    const uint64_t held = bytes + 2 * keywords;
    const uint64_t sorted = held + (sizeof(KeyedStart) + sizeof(int32_t)) * keywords;
    const uint64_t half = std::max<uint64_t>(memory / 2, 1);
    const uint64_t least = std::bit_ceil(held / MostBytes + 1);
    const uint64_t wanted = std::max(least, std::bit_ceil(sorted / half + 1));
    if (wanted <= fileLimit)
        return std::size_t(wanted);
    // Larger buckets than the memory asks for are better than no run.
    const uint64_t allowed = std::bit_floor(uint64_t(fileLimit));
    if (allowed < least)
        throw TooFewOpenFiles(std::size_t(least), fileLimit);
    return std::size_t(allowed);
}

OutOfCoreFigures RunOutOfCore(KeywordPieces &pieces, const OutOfCoreParts &parts,
                              PassProgress &progress, KeptPieceKeywords &kept)
{
    OutOfCoreFigures figures;
    const ProcessFlags operations = parts.operations;
    const bool removeDuplicates = operations & (pfDuplicates | pfDoAll);
    const bool shuffle = operations & (pfShuffle | pfDoAll);
    // Pass 1 and the scattering read the whole list before anything is handed over.
    const bool check = parts.checkFirst && !removeDuplicates && !shuffle;
    PassCounter passes(progress,
                       1 + (check ? 1 : 0) + (removeDuplicates ? 2 : 0) + (shuffle ? 1 : 0));
    if (!parts.options || !parts.storage)
        throw std::invalid_argument("An out-of-core run needs its options and storage");
    const COptions &options = *parts.options;
    const std::size_t bucketCount = shuffle ? shuffleBuckets(pieces, parts) : 0;

    if (check) {
        passes.start(OutOfCorePass::Checking, pieces.size());
        pieces.rewind();
        while (pieces.next()) {
            progress.progress(pieces.done());
            progress.checkStop();
        }
        progress.passEnded();
    }

    std::optional<LineBitmap> firsts;
    if (removeDuplicates) {
        // A keyword takes at least a byte and its break: the number of lines is at most half
        // the input's bytes, and a keyword list's are far fewer.
        const uint64_t lines = pieces.size() / 8 + 1;
        const unsigned threads = std::max(1u, parts.markingThreads);
        const uint64_t share = parts.memory / 2 / threads;
        std::size_t count = PartitionsFor(lines, share);
        const std::size_t limit = parts.storage->partitionLimit();
        while (count > 16 && count > limit)
            count /= 2;
        const std::unique_ptr<KeyPartitions> store = parts.storage->partitions(count);
        figures.partitions = count;
        passes.start(OutOfCorePass::RecordingKeys, pieces.size());
        recordKeys(pieces, *store, parts, progress, figures);
        progress.passEnded();
        figures.temporaryBytes = figures.records * sizeof(KeyRecord);
        firsts.emplace(figures.lines);
        passes.start(OutOfCorePass::MarkingKept, figures.temporaryBytes);
        markKept(*store, *firsts, parts, share, progress, figures);
        progress.passEnded();
    }

    // The keywords read again, each piece run with the rules and the lines marked kept.
    const ProcessFlags perPiece = pieceOperations(operations);
    NoProgress none;
    std::unique_ptr<ShuffleBuckets> buckets;
    const SeededOrder order(parts.seed);
    std::optional<Scatter> scatter;
    if (shuffle) {
        // Opened only now: the partitions are closed.
        buckets = parts.storage->buckets(bucketCount);
        scatter.emplace(*buckets, std::size_t(parts.memory / 8), order);
    }
    passes.start(shuffle ? OutOfCorePass::Scattering : OutOfCorePass::Keeping, pieces.size());
    uint64_t lines = 0;
    pieces.rewind();
    while (pieces.next()) {
        const KeywordLines &piece = pieces.piece();
        std::optional<FirstOccurrences> known;
        if (firsts)
            known.emplace(FirstOccurrences {*firsts, pieces.firstLine()});
        const FirstOccurrences *pieceFirsts = known ? &*known : nullptr;
        if (scatter) {
            scatter->setPiece(piece);
            RunCleaning(piece, perPiece, options, none, *scatter, pieceFirsts);
        } else {
            kept.useLines(piece);
            RunCleaning(piece, perPiece, options, none, kept, pieceFirsts);
        }
        lines = pieces.firstLine() + piece.count();
        progress.progress(pieces.done());
        progress.checkStop();
    }
    progress.passEnded();
    // The lines numbered in pass 1 are the lines kept by number now.
    if (firsts && lines != figures.lines)
        throw PiecesChanged();

    if (scatter) {
        scatter->finish();
        uint64_t bytes = 0;
        for (std::size_t i = 0; i < buckets->count(); ++i)
            bytes += buckets->size(i);
        figures.temporaryBytes = std::max(figures.temporaryBytes, bytes);
        passes.start(OutOfCorePass::WritingShuffled, bytes);
        writeShuffled(*buckets, order, progress, kept);
        progress.passEnded();
    }
    return figures;
}

std::string OutOfCorePassLabel(OutOfCorePass pass, int number, int passes)
{
    const char *what = "";
    switch (pass) {
    case OutOfCorePass::Checking:
        what = "checking keywords";
        break;
    case OutOfCorePass::RecordingKeys:
        what = "reading keywords";
        break;
    case OutOfCorePass::MarkingKept:
        what = "finding duplicates";
        break;
    case OutOfCorePass::Keeping:
        what = "writing keywords";
        break;
    case OutOfCorePass::Scattering:
        what = "scattering keywords";
        break;
    case OutOfCorePass::WritingShuffled:
        what = "writing keywords in random order";
        break;
    }
    return "Pass " + std::to_string(number) + " of " + std::to_string(passes) + ", " + what;
}
