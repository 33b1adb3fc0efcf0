#include "engine/OutOfCoreRun.h"

#include "engine/FoldedLineSet.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <exception>
#include <limits>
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

// The kept keywords scattered at random over buckets each small enough to shuffle in memory;
// together the buckets' shuffled contents in a row are a uniformly random order of them all.
class Scatter final : public KeptKeywords
{
public:
    Scatter(ShuffleBuckets &buckets, std::size_t bufferBytes, const RandomFunction &random)
        : m_buckets(buckets)
        , m_pending(buckets.count())
        , m_flushAt(std::max<std::size_t>(4096, bufferBytes / buckets.count()))
        , m_random(random)
    { }
    void setPiece(const KeywordLines &piece) { m_piece = &piece; }
    void keyword(int32_t start, std::size_t size) override
    {
        const auto count = m_pending.size();
        const auto bucket = count == 1 ? 0 : std::size_t(m_random(static_cast<int32_t>(count)));
        std::string &pending = m_pending[bucket];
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
    std::size_t m_flushAt;
    const RandomFunction &m_random;
    const KeywordLines *m_piece = nullptr;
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

// The last pass of a shuffle: each bucket shuffled in memory and handed over.
void writeShuffled(ShuffleBuckets &buckets, const RandomFunction &random, PassProgress &progress,
                   KeptPieceKeywords &kept)
{
    NoProgress none;
    uint64_t written = 0;
    std::string bucket;
    KeywordList list;
    for (std::size_t i = 0; i < buckets.count(); ++i) {
        buckets.load(i, bucket);
        if (bucket.size() > MaxRunTextSize)
            throw std::length_error("The keyword text is too large (2 GiB or more)");
        const KeywordLines lines(bucket);
        kept.useLines(lines);
        list.clear();
        list.reserve(lines.count());
        ReadKeywords(
            lines, false,
            [&](std::size_t start, std::size_t) { list.push_back(static_cast<int32_t>(start)); },
            [](std::size_t) {});
        ShuffleArray(list, random);
        RunDetail::joinShuffled(list, none, kept);
        written += bucket.size();
        progress.progress(written);
        progress.checkStop();
    }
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

OutOfCoreFigures RunOutOfCore(KeywordPieces &pieces, const OutOfCoreParts &parts,
                              PassProgress &progress, KeptPieceKeywords &kept)
{
    OutOfCoreFigures figures;
    const ProcessFlags operations = parts.operations;
    const bool removeDuplicates = operations & (pfDuplicates | pfDoAll);
    const bool shuffle = operations & (pfShuffle | pfDoAll);
    PassCounter passes(progress, 1 + (removeDuplicates ? 2 : 0) + (shuffle ? 1 : 0));
    if (!parts.options || !parts.storage || (shuffle && !parts.random))
        throw std::invalid_argument("An out-of-core run needs its options, storage and random");
    const COptions &options = *parts.options;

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
    std::optional<Scatter> scatter;
    if (shuffle) {
        // Each bucket, read back with a four-byte start for each keyword, fits in half the
        // memory.
        const uint64_t perBucket = std::max<uint64_t>(parts.memory / 4, 1 << 16);
        buckets = parts.storage->buckets(
            std::bit_ceil(static_cast<std::size_t>(pieces.size() / perBucket + 1)));
        scatter.emplace(*buckets, std::size_t(parts.memory / 8), parts.random);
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
        writeShuffled(*buckets, parts.random, progress, kept);
        progress.passEnded();
    }
    return figures;
}

std::string OutOfCorePassLabel(OutOfCorePass pass, int number, int passes)
{
    const char *what = "";
    switch (pass) {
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
