#include "filerun/FileToFileRun.h"

#include "filerun/FilePartitions.h"
#include "filerun/InputError.h"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <functional>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace {

// The input's pieces, numbered by the keywords of the pieces before each.
class NumberedPieces final : public KeywordPieces
{
public:
    explicit NumberedPieces(LargeInput &input)
        : m_input(input)
    { }
    uint64_t size() const override { return m_input.size(); }
    void rewind() override
    {
        m_input.rewind();
        m_firstLine = 0;
        m_count = 0;
    }
    bool next() override
    {
        m_firstLine += m_count;
        if (!m_input.next())
            return false;
        m_count = m_input.piece().count();
        return true;
    }
    const KeywordLines &piece() const override { return m_input.piece(); }
    uint64_t firstLine() const override { return m_firstLine; }
    uint64_t done() const override { return m_input.done(); }

private:
    LargeInput &m_input;
    uint64_t m_firstLine = 0;
    uint64_t m_count = 0;
};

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
        const auto work = [&] {
            for (std::size_t i = next++; i < count; i = next++)
                task(i);
            // The last one out wakes the reporting thread; the count is under the lock.
            const std::lock_guard held(lock);
            if (--running == 0)
                finished.notify_one();
        };
        std::vector<std::jthread> workers;
        for (unsigned i = 0; i < m_threads; ++i)
            workers.emplace_back(work);
        std::unique_lock held(lock);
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
    return static_cast<std::size_t>(std::clamp<uint64_t>(budget.memory / 8, 1 << 16, 64 << 20));
}

std::string PassStatusText(const std::string &label, uint64_t done, uint64_t total,
                           int64_t spentMilliseconds)
{
    constexpr double MiB = 1 << 20;
    std::string left;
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
    return inputBytes < MaxRunTextSize && inputBytes <= memory / 2;
}

FileRunFigures CleanFileToFile(LargeInput &input, ProcessFlags operations, const COptions &options,
                               const RunBudget &budget, KeywordWriter &out, PassProgress &progress,
                               const RandomFunction &random)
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
    parts.random = random;
    WrittenPieceKeywords kept(out);
    OutOfCoreFigures figures;
    try {
        figures = RunOutOfCore(pieces, parts, progress, kept);
    } catch (const PiecesChanged &) {
        throw InputError("cannot read '" + input.name() + "': it changed while it was read");
    }
    out.finish();
    return {figures.partitions, figures.temporaryBytes, figures.lines, figures.records,
            figures.markingBytes};
}
