/*
 * Cleans a large file in bounded memory by feeding its pieces to the engine's out-of-core run and
 * streaming the kept keywords to the writer. CleanFileToFile ties the parts together:
 * NumberedPieces supplies the input, ThreadExecutor runs tasks on workers while the calling thread
 * polls, and WrittenPieceKeywords passes on the result. The first whole reading of the input
 * records a checksum for each piece, and later readings are compared with them. The remaining
 * functions choose the piece size, decide whether an input fits in memory and word the progress.
 */
#include "filerun/FileToFileRun.h"

#include "filerun/FilePartitions.h"
#include "filerun/InputError.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <functional>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <vector>

namespace {

// A checksum of a piece's bytes, fast enough to be lost beside reading them: four lanes of
// multiply-rotate rounds over eight-byte words, then the tail.
uint64_t pieceChecksum(std::string_view bytes)
{
    constexpr uint64_t K1 = 0x9E3779B185EBCA87ull, K2 = 0xC2B2AE3D27D4EB4Full;
    const auto round = [](uint64_t lane, uint64_t word) {
        lane += word * K2;
        return ((lane << 31) | (lane >> 33)) * K1;
    };
    // The lanes start from different values, so the same word gives a different result in each.
    uint64_t lanes[4] = {K1, K2, ~K1, ~K2};
    std::size_t at = 0;
    // Whole 32-byte blocks go through the lanes and the rest byte by byte: 70 bytes make two
    // blocks and a tail of 6.
    for (; at + 32 <= bytes.size(); at += 32)
        for (int i = 0; i < 4; ++i) {
            uint64_t word;
            std::memcpy(&word, bytes.data() + at + 8 * i, 8);
            lanes[i] = round(lanes[i], word);
        }
    uint64_t sum = bytes.size() * K1;
    for (const uint64_t lane : lanes)
        sum = round(sum, lane);
    for (; at < bytes.size(); ++at)
        sum = round(sum, static_cast<unsigned char>(bytes[at]));
    return sum;
}

} // namespace

NumberedPieces::NumberedPieces(LargeInput &input)
    : m_input(input)
{
    m_file = fileState();
}

NumberedPieces::FileState NumberedPieces::fileState() const
{
    struct stat info
    {
    };
    if (::fstat(m_input.descriptor(), &info) != 0)
        throw InputError("cannot read '" + m_input.name() + "': " + std::strerror(errno));
    return {info.st_dev,          info.st_ino,         info.st_size,        info.st_mtim.tv_sec,
            info.st_mtim.tv_nsec, info.st_ctim.tv_sec, info.st_ctim.tv_nsec};
}

void NumberedPieces::changed() const
{
    throw InputError("cannot read '" + m_input.name() + "': it changed while it was read");
}

void NumberedPieces::rewind()
{
    if (fileState() != m_file)
        changed();
    // A reading cut short records nothing to compare with.
    if (!m_recorded)
        m_sums.clear();
    m_input.rewind();
    m_firstLine = 0;
    m_count = 0;
    m_piece = 0;
}

bool NumberedPieces::next()
{
    // m_count still belongs to the previous piece here: after pieces of 5 and 3 keywords, the
    // third starts at 8.
    m_firstLine += m_count;
    if (!m_input.next()) {
        // Fewer pieces than the first time is a change too, one that no single checksum would
        // show.
        if (m_recorded && m_piece != m_sums.size())
            changed();
        m_recorded = true;
        return false;
    }
    m_count = m_input.piece().count();
    const uint64_t sum = pieceChecksum(m_input.piece().text());
    // The first reading stores its sums; later ones compare by position, and a piece past the
    // recorded number counts as a change.
    if (!m_recorded)
        m_sums.push_back(sum);
    else if (m_piece >= m_sums.size() || m_sums[m_piece] != sum)
        changed();
    ++m_piece;
    return true;
}

namespace {

// The partitions marked on threads of this run's own, while the calling thread reports.
class ThreadExecutor final : public PassExecutor
{
public:
    explicit ThreadExecutor(unsigned threads)
        : m_threads(std::max(1u, threads))
    { }
    void run(std::size_t count, const std::function<void(std::size_t)> &task,
             const std::function<void()> &poll) override
    {
        std::atomic<std::size_t> next {0};
        std::mutex lock;
        std::condition_variable finished;
        unsigned running = m_threads;
        // Workers claim indexes from one shared counter, so no index is run twice and a slow task
        // does not hold up the others.
        const auto work = [&] {
            for (std::size_t i = next++; i < count; i = next++)
                task(i);
            // The last one out wakes the reporting thread; the count is under the lock.
            const std::lock_guard held(lock);
            if (--running == 0)
                finished.notify_one();
        };
        // Declared after the counter, lock and condition, so the threads are joined before those
        // are destroyed, also when poll throws.
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < m_threads; ++i)
            workers.emplace_back(work);
        std::unique_lock held(lock);
        // poll runs without the lock, so workers can finish meanwhile; the predicate catches an
        // ending that came between two waits.
        do {
            held.unlock();
            poll();
            held.lock();
        } while (
            !finished.wait_for(held, std::chrono::milliseconds(50), [&] { return running == 0; }));
        held.unlock();
        poll();
    }

private:
    unsigned m_threads;
};

// The run's kept keywords written to out as the run hands them over.
class WrittenPieceKeywords final : public KeptPieceKeywords
{
public:
    explicit WrittenPieceKeywords(KeywordWriter &out)
        : m_out(out)
    { }
    // Must come before the first keyword, as m_writer is empty until then; a later call replaces
    // the writer with one for the new lines.
    void useLines(const KeywordLines &lines) override { m_writer.emplace(lines, m_out); }
    void keyword(int32_t start, std::size_t size) override { m_writer->keyword(start, size); }
    void keywords(std::span<const int32_t> starts) override { m_writer->keywords(starts); }

private:
    KeywordWriter &m_out;
    std::optional<WrittenKeywords> m_writer;
};

} // namespace

std::size_t PieceBytes(const RunBudget &budget)
{
    // An eighth of the memory, kept between 64 KiB and 64 MiB: a budget of 256 MiB gives pieces of
    // 32 MiB.
    return static_cast<std::size_t>(std::clamp<uint64_t>(budget.memory / 8, 1 << 16, 64 << 20));
}

std::string PassStatusText(const std::string &label, uint64_t done, uint64_t total,
                           int64_t spentMilliseconds)
{
    constexpr double MiB = 1 << 20;
    std::string left;
    // With 100 of 400 MiB done in 2000 ms, the other 300 take 2 * 300 / 100 = 6 s at that pace.
    if (done > 0 && done < total && spentMilliseconds > 0) {
        const double seconds =
            double(spentMilliseconds) / 1000 * double(total - done) / double(done);
        left = ", " + std::to_string(static_cast<long long>(seconds + 0.5)) + " s left";
    }
    char figures[64];
    std::snprintf(figures, sizeof figures, ": %.0f of %.0f MiB", double(done) / MiB,
                  double(total) / MiB);
    return label + figures + left;
}

bool CleanedInMemory(uint64_t inputBytes, uint64_t memory)
{
    // With 256 MiB of memory, inputs up to and including 128 MiB pass; halving the memory cannot
    // overflow as doubling the input could.
    return inputBytes < MaxRunTextSize && inputBytes <= memory / 2;
}

FileRunFigures CleanFileToFile(LargeInput &input, ProcessFlags operations, const COptions &options,
                               const RunBudget &budget, KeywordWriter &out, bool resultStreamed,
                               PassProgress &progress, uint64_t shuffleSeed)
{
    NumberedPieces pieces(input);
    FileSpillStorage storage(budget.temporaryFolder);
    ThreadExecutor executor(budget.threads);
    OutOfCoreParts parts;
    parts.operations = operations;
    parts.options = &options;
    parts.memory = budget.memory;
    parts.markingThreads = std::max(1u, budget.threads);
    parts.storage = &storage;
    parts.executor = &executor;
    parts.seed = shuffleSeed;
    parts.checkFirst = resultStreamed;
    WrittenPieceKeywords kept(out);
    OutOfCoreFigures figures;
    try {
        figures = RunOutOfCore(pieces, parts, progress, kept);
    } catch (const PiecesChanged &) {
        throw InputError("cannot read '" + input.name() + "': it changed while it was read");
    }
    // Reached only when the run has succeeded; it sends the last, partly filled chunk.
    out.finish();
    return {figures.partitions, figures.temporaryBytes, figures.lines, figures.records,
            figures.markingBytes};
}
