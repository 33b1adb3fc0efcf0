/*
 * Cleans a keyword list piece by piece, in one to four passes that hand their results on through
 * temporary files and a bitmap. When duplicates go, the first pass spreads a record of each line
 * over partitions and the second marks in the bitmap which lines are kept. The next pass reads the
 * input again and runs the rules, finding each line's bit by its number, so both readings must
 * number lines alike. A shuffle sends that pass's output to random files, and a last pass shuffles
 * each file and writes them in turn.
 */
#include "cli/BoundedRun.h"

#include "cli/FilePartitions.h"
#include "cli/InputText.h"
#include "engine/CleaningRun.h"
#include "engine/uCommon.h"

#include <algorithm>
#include <atomic>
#include <bit>
#include <chrono>
#include <exception>
#include <mutex>
#include <optional>
#include <system_error>
#include <thread>
#include <unistd.h>

namespace {

int64_t nowMilliseconds()
{
    // The steady clock doesn't follow changes of the system time, so the differences taken from it
    // never go negative.
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// The operations of a run over one piece: the same rules, but no shuffle (the pieces are
// shuffled together later) and no search for duplicates (the bitmap knows them).
ProcessFlags pieceOperations(ProcessFlags operations)
{
    // The combined flag is spelled out as its per-line rules first, since leaving it set would ask
    // for the shuffle and duplicate search that the next line removes.
    if (operations & pfDoAll)
        operations = (operations & ~pfDoAll) | pfExcludes | pfMinMaxWords | pfMaxChars;
    return operations & ~(pfShuffle | pfDuplicates);
}

// The kept keywords scattered at random over files each small enough to shuffle in memory;
// together the files' shuffled contents in a row are a uniformly random order of them all.
class Scatter final : public KeptKeywords
{
public:
    Scatter(const std::string &folder, std::size_t buckets, std::size_t bufferBytes)
        : m_pending(buckets)
        , m_flushAt(std::max<std::size_t>(4096, bufferBytes / buckets))
    {
        // The buffer total is shared among the files, but each gets at least 4096 bytes: 32 MiB
        // over 32 files lets each gather 1 MiB before a write.
        m_files.reserve(buckets);
        for (std::size_t i = 0; i < buckets; ++i)
            m_files.emplace_back(folder);
    }
    // Only a pointer is kept, so this must be called before each piece's run, and the piece must
    // outlive that run: keyword() cuts its text by offset.
    void setPiece(const KeywordLines &piece) { m_piece = &piece; }
    void keyword(int32_t start, std::size_t size) override
    {
        const auto bucket =
            m_files.size() == 1 ? 0 : std::size_t(Random(static_cast<int32_t>(m_files.size())));
        std::string &pending = m_pending[bucket];
        // The added break makes each file a keyword list in its own right, which the last pass can
        // split into lines again.
        pending.append(m_piece->text().substr(std::size_t(start), size)).push_back('\n');
        if (pending.size() >= m_flushAt) {
            m_files[bucket].append(pending);
            pending.clear();
        }
    }
    void keywords(std::span<const int32_t> starts) override
    {
        for (const int32_t start : starts)
            keyword(start, m_piece->keyword(start).size());
    }
    // Must run before the files are read or measured, as the tails of the buffers are still in
    // memory. Assigning a new string, unlike clear(), gives the buffer up before the last pass
    // loads whole files.
    void finish()
    {
        for (std::size_t i = 0; i < m_files.size(); ++i) {
            m_files[i].append(m_pending[i]);
            m_pending[i] = std::string();
        }
    }
    const std::vector<UnnamedFile> &files() const { return m_files; }
    uint64_t bytes() const
    {
        uint64_t total = 0;
        for (const UnnamedFile &file : m_files)
            total += file.size();
        return total;
    }

private:
    std::vector<UnnamedFile> m_files;
    std::vector<std::string> m_pending;
    std::size_t m_flushAt;
    const KeywordLines *m_piece = nullptr;
};

// Pass 1: each keyword's fingerprint and line number into the partitions.
uint64_t recordKeys(LargeInput &input, FilePartitions &partitions, std::size_t bufferBytes,
                    PassMeter *meter)
{
    KeyRecorder recorder(partitions, bufferBytes);
    uint64_t line = 0;
    input.rewind();
    while (input.next()) {
        const KeywordLines &lines = input.piece();
        const std::string_view text = lines.text();
        // The last line may lack its break, and a closing break starts no further line: "a\nb" and
        // "a\nb\n" both give two lines. Empty lines between breaks are numbered too. The number
        // runs on across pieces.
        for (std::size_t at = 0; at < text.size();) {
            const std::size_t end = std::min(text.find('\n', at), text.size());
            recorder.add(text.substr(at, end - at), line++);
            at = end + 1;
        }
        if (meter)
            meter->report(input.done());
    }
    recorder.finish();
    return line;
}

// Pass 2: the partitions marked on several threads, each taking the next one left.
void markFirsts(FilePartitions &partitions, LineBitmap &firsts, unsigned threads, PassMeter *meter)
{
    std::atomic<std::size_t> next {0};
    std::atomic<uint64_t> marked {0};
    std::exception_ptr failure;
    std::mutex failureLock;
    const auto work = [&] {
        try {
            std::vector<KeyRecord> records;
            std::vector<uint32_t> scratch;
            // The atomic increment hands each partition to one thread only. The two vectors live
            // outside the loop so that their memory is reused.
            for (std::size_t p = next++; p < partitions.count(); p = next++) {
                partitions.load(p, records);
                MarkFirstOccurrences(records, firsts, scratch);
                marked += records.size() * sizeof(KeyRecord);
            }
        } catch (...) {
            // The first failure is reported; the others stop taking partitions.
            const std::lock_guard lock(failureLock);
            // An exception leaving a thread's function would end the process, so it is carried to
            // the calling thread. Later increments of the counter only move it further past the
            // end.
            if (!failure)
                failure = std::current_exception();
            next = partitions.count();
        }
    };
    std::vector<std::thread> helpers;
    // Counting starts at 1 because one more worker runs below, either here or in its own thread: 4
    // threads means 3 helpers.
    for (unsigned i = 1; i < threads; ++i)
        helpers.emplace_back(work);
    if (meter) {
        // This thread reports while the others work, then joins in.
        std::thread own(work);
        // The loop ends once the last partition is taken, not finished; the joins wait for the
        // rest. Only this thread touches the meter, so it needs no lock.
        while (next < partitions.count()) {
            meter->report(marked);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
        }
        own.join();
    } else {
        work();
    }
    // The helpers use this function's local variables, so all must have ended before the failure
    // is rethrown.
    for (std::thread &helper : helpers)
        helper.join();
    if (failure)
        std::rethrow_exception(failure);
}

} // namespace

std::size_t PieceBytes(const RunBudget &budget)
{
    // An eighth of the memory, kept between 64 KiB and 64 MiB: a budget of 256 MiB gives pieces of
    // 32 MiB.
    return static_cast<std::size_t>(std::clamp<uint64_t>(budget.memory / 8, 1 << 16, 64 << 20));
}

bool CleanedInMemory(uint64_t inputBytes, uint64_t memory)
{
    return inputBytes < MaxRunTextSize && inputBytes <= memory / 2;
}

PassMeter::PassMeter(std::FILE *err)
    : m_line(err)
{ }

void PassMeter::begin(std::string label, uint64_t total)
{
    m_label = std::move(label);
    m_total = total;
    m_began = nowMilliseconds();
    // Counting from the start of the pass holds back its first report for 100 ms.
    m_lastShown = m_began;
}

void PassMeter::report(uint64_t done)
{
    const int64_t now = nowMilliseconds();
    if (now - m_lastShown < 100)
        return;
    m_lastShown = now;
    show(done);
}

void PassMeter::end()
{
    // The last figure once, also when a report has shown it already.
    if (m_lastDone != m_total)
        show(m_total);
    m_line.finish();
}

void PassMeter::show(uint64_t done)
{
    m_lastDone = done;
    constexpr double MiB = 1 << 20;
    std::string left;
    const int64_t spent = nowMilliseconds() - m_began;
    // The bounds prevent a division by zero and an unsigned difference that wraps. With 64 of 256
    // MiB done in 2 seconds, 2 * 192 / 64 leaves 6 seconds.
    if (done > 0 && done < m_total && spent > 0) {
        const double seconds = double(spent) / 1000 * double(m_total - done) / double(done);
        left = ", " + std::to_string(static_cast<long long>(seconds + 0.5)) + " s left";
    }
    char figures[64];
    std::snprintf(figures, sizeof figures, ": %.0f of %.0f MiB", double(done) / MiB,
                  double(m_total) / MiB);
    m_line.show(m_label + figures + left);
}

BoundedRunFigures RunBoundedCleaner(LargeInput &input, ProcessFlags operations,
                                    const COptions &options, const RunBudget &budget,
                                    KeywordWriter &out, PassMeter *meter)
{
    BoundedRunFigures figures;
    const bool removeDuplicates = operations & (pfDuplicates | pfDoAll);
    const bool shuffle = operations & (pfShuffle | pfDoAll);
    const int passes = 1 + (removeDuplicates ? 2 : 0) + (shuffle ? 1 : 0);
    int pass = 0;
    // Each call advances the pass number, so it is called once for each pass, in order.
    const auto label = [&](const char *what) {
        return "Pass " + std::to_string(++pass) + " of " + std::to_string(passes) + ", " + what;
    };

    std::optional<LineBitmap> firsts;
    if (removeDuplicates) {
        // A keyword takes at least a byte and its break: the number of lines is at most half
        // the input's bytes, and a keyword list's are far fewer.
        const uint64_t lines = input.size() / 8 + 1;
        const unsigned threads = std::max(1u, budget.threads);
        // Each thread holds one partition at a time, so half the memory is divided among them: 256
        // MiB and 4 threads give 32 MiB each.
        const uint64_t markingMemory = budget.memory / 2 / threads;
        std::size_t partitions = PartitionsFor(lines, markingMemory);
        const uint64_t files = RaiseOpenFileLimit();
        // Leaves 64 descriptors for other files: with a limit of 1024, 1024 partitions become 512.
        // Fewer partitions means larger ones.
        while (partitions > 16 && partitions + 64 > files)
            partitions /= 2;
        FilePartitions store(budget.temporaryFolder, partitions);
        figures.partitions = partitions;
        if (meter)
            meter->begin(label("reading keywords"), input.size());
        figures.lines = recordKeys(input, store, std::size_t(budget.memory / 4), meter);
        if (meter)
            meter->end();
        figures.temporaryBytes = store.bytes();
        // Sized by the lines actually counted; the estimate above only chose the number of
        // partitions.
        firsts.emplace(figures.lines);
        if (meter)
            meter->begin(label("finding duplicates"), store.bytes());
        markFirsts(store, *firsts, threads, meter);
        if (meter)
            meter->end();
    }

    // Pass 3 (or the only one): the keywords read again, each piece run with the rules and
    // the lines marked first.
    const ProcessFlags perPiece = pieceOperations(operations);
    NoProgress none;
    std::optional<Scatter> scatter;
    if (shuffle) {
        // Each file, read back with a four-byte start for each keyword, fits in half the memory.
        const uint64_t perFile = std::max<uint64_t>(budget.memory / 4, 1 << 16);
        // For 1 GiB of input and 256 MiB of memory, 1024 / 64 + 1 = 17 is rounded up to 32 files.
        // Adding 1 keeps the count above zero for small inputs.
        const std::size_t buckets =
            std::bit_ceil(static_cast<std::size_t>(input.size() / perFile + 1));
        scatter.emplace(budget.temporaryFolder, buckets, std::size_t(budget.memory / 8));
    }
    if (meter)
        meter->begin(label(shuffle ? "scattering keywords" : "writing keywords"), input.size());
    uint64_t line = 0;
    input.rewind();
    while (input.next()) {
        const KeywordLines &lines = input.piece();
        std::optional<FirstOccurrences> known;
        if (firsts)
            known.emplace(FirstOccurrences {*firsts, line});
        const FirstOccurrences *pieceFirsts = known ? &*known : nullptr;
        if (scatter) {
            scatter->setPiece(lines);
            RunCleaning(lines, perPiece, options, none, *scatter, pieceFirsts);
        } else {
            WrittenKeywords writer(lines, out);
            RunCleaning(lines, perPiece, options, none, writer, pieceFirsts);
        }
        // Advances by all the piece's lines, including those the rules dropped; otherwise the next
        // piece would look up the wrong bits.
        line += lines.count();
        if (meter)
            meter->report(input.done());
    }
    if (meter)
        meter->end();
    // The lines numbered in pass 1 are the lines kept by number now.
    if (firsts && line != figures.lines)
        throw InputError("cannot read '" + input.name() + "': it changed while it was read");

    if (scatter) {
        scatter->finish();
        // The larger figure, not the sum: the partitions went out of scope before the scattered
        // files were made.
        figures.temporaryBytes = std::max(figures.temporaryBytes, scatter->bytes());
        if (meter)
            meter->begin(label("writing keywords in random order"), scatter->bytes());
        uint64_t written = 0;
        std::string bucket;
        for (const UnnamedFile &file : scatter->files()) {
            bucket.resize(std::size_t(file.size()));
            file.readStart(bucket.data(), bucket.size());
            const KeywordLines lines(bucket);
            WrittenKeywords writer(lines, out);
            // Only the shuffle is left to do, as the rules and the bitmap were applied before the
            // keywords were scattered.
            RunCleaning(lines, pfShuffle, options, none, writer);
            written += file.size();
            if (meter)
                meter->report(written);
        }
        if (meter)
            meter->end();
    }
    // Reached only when every pass has succeeded; an exception leaves the writer unfinished.
    out.finish();
    return figures;
}
