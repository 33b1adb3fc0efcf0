#include "engine/OutOfCoreRun.h"

#include "tests/support/CaseBlindOracle.h"
#include "tests/support/RunHarness.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <functional>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <vector>

namespace {

// The list cut into pieces of a few keywords, each joined by '\n' as a reader leaves them.
class MemoryPieces final : public KeywordPieces
{
public:
    // perPiece has to be above 0, or the loop would not move on. The last keyword of a piece gets
    // its '\n' too, so size() is the bytes of the keywords plus one for each. With 7 a piece, the
    // first lines are 0, 7, 14 and so on, counted over the whole list.
    MemoryPieces(const std::vector<std::string> &keywords, std::size_t perPiece)
    {
        for (std::size_t from = 0; from < keywords.size(); from += perPiece) {
            std::string text;
            const std::size_t to = std::min(keywords.size(), from + perPiece);
            for (std::size_t i = from; i < to; ++i)
                text += keywords[i] + "\n";
            m_texts.push_back(text);
            m_firstLines.push_back(from);
            m_size += text.size();
        }
    }
    uint64_t size() const override { return m_size; }
    // Goes back to before the first piece, so next() has to be called before piece() is read
    // again. The total size stays as it is.
    void rewind() override
    {
        m_at = 0;
        m_done = 0;
    }
    bool next() override
    {
        if (m_at == m_texts.size())
            return false;
        m_piece = KeywordLines(m_texts[m_at]);
        m_first = m_firstLines[m_at];
        // m_at moves on last, since the text and the first line are looked up with the old index.
        // A piece counts as done once it is handed out, so done() equals size() at the last piece.
        m_done += m_texts[m_at++].size();
        return true;
    }
    const KeywordLines &piece() const override { return m_piece; }
    uint64_t firstLine() const override { return m_first; }
    uint64_t done() const override { return m_done; }

private:
    std::vector<std::string> m_texts;
    std::vector<uint64_t> m_firstLines;
    uint64_t m_size = 0;
    std::size_t m_at = 0;
    uint64_t m_done = 0;
    KeywordLines m_piece;
    uint64_t m_first = 0;
};

class MemoryPartitions final : public KeyPartitions
{
public:
    // The counter belongs to the caller and has to outlive the partitions. That lets a test read
    // it after the run has destroyed them.
    MemoryPartitions(std::size_t count, int &loads)
        : m_parts(count)
        , m_loads(loads)
    { }
    std::size_t count() const override { return m_parts.size(); }
    void append(std::size_t partition, std::span<const KeyRecord> records) override
    {
        m_parts[partition].insert(m_parts[partition].end(), records.begin(), records.end());
    }
    uint64_t records(std::size_t partition) const override { return m_parts[partition].size(); }
    void load(std::size_t partition, uint64_t first, std::span<KeyRecord> records) override
    {
        // Fills the whole span. The range from first on has to lie within the partition, as
        // nothing here checks it.
        std::copy_n(m_parts[partition].begin() + std::ptrdiff_t(first), records.size(),
                    records.begin());
        // A partition may be loaded in chunks. Counting just those that start at record 0 gives
        // the number of readings, not of chunks.
        if (first == 0)
            ++m_loads;
    }

private:
    std::vector<std::vector<KeyRecord>> m_parts;
    int &m_loads;
};

class MemoryBuckets final : public ShuffleBuckets
{
public:
    explicit MemoryBuckets(std::size_t count)
        : m_buckets(count)
    { }
    std::size_t count() const override { return m_buckets.size(); }
    // Bytes of successive appends are joined without a mark between them, so whatever separates
    // the keywords has to be in the bytes themselves.
    void append(std::size_t bucket, std::string_view bytes) override { m_buckets[bucket] += bytes; }
    uint64_t size(std::size_t bucket) const override { return m_buckets[bucket].size(); }
    void load(std::size_t bucket, std::string &bytes) override { bytes = m_buckets[bucket]; }

private:
    std::vector<std::string> m_buckets;
};

class MemoryStorage final : public SpillStorage
{
public:
    explicit MemoryStorage(std::size_t limit)
        : m_limit(limit)
    { }
    std::size_t partitionLimit() override { return m_limit; }
    std::unique_ptr<KeyPartitions> partitions(std::size_t count) override
    {
        return std::make_unique<MemoryPartitions>(count, loads);
    }
    std::unique_ptr<ShuffleBuckets> buckets(std::size_t count) override
    {
        // Stays 0 in a run that asks for no buckets, and otherwise holds the count last asked for.
        bucketCount = count;
        return std::make_unique<MemoryBuckets>(count);
    }
    int loads = 0; // partitions loaded
    std::size_t bucketCount = 0;

private:
    std::size_t m_limit;
};

// The partitions taken last first, so that nothing may depend on their order; polled after each.
class BackwardExecutor final : public PassExecutor
{
public:
    void run(std::size_t count, const std::function<void(std::size_t)> &task,
             const std::function<void()> &poll) override
    {
        // The test happens before the decrement, so the unsigned index ends at 0 without wrapping:
        // a count of 16 takes 15 down to 0, a count of 0 takes nothing. Tasks run on the calling
        // thread, and an exception from a task or from poll leaves the remaining ones unstarted.
        for (std::size_t i = count; i-- > 0;) {
            task(i);
            poll();
        }
    }
};

// Every report of the run in a row; checkStop throws at the chosen pass's chosen call.
class RecordedProgress final : public PassProgress
{
public:
    struct Pass
    {
        OutOfCorePass pass;
        int number, passes;
        uint64_t total;
        std::vector<uint64_t> done;
        bool ended = false;
    };
    void passStarting(OutOfCorePass pass, int number, int passes, uint64_t total) override
    {
        // The parameter passes hides the member, hence this->. Resetting m_checks makes
        // stopAtCheck count from the start of each pass.
        this->passes.push_back({pass, number, passes, total, {}, false});
        m_checks = 0;
    }
    // Needs a pass to have started, because back() of an empty vector is undefined.
    void progress(uint64_t done) override { passes.back().done.push_back(done); }
    void passEnded() override { passes.back().ended = true; }
    void checkStop() override
    {
        // Calls are counted in the chosen pass alone, since the conditions before ++m_checks have
        // to hold first. With stopAtCheck at 2 the first call returns and the second throws. When
        // stopIn is empty, passes isn't touched at all.
        if (stopIn && passes.back().pass == *stopIn && ++m_checks == stopAtCheck)
            throw std::runtime_error("stopped");
    }
    std::vector<Pass> passes;
    std::optional<OutOfCorePass> stopIn;
    int stopAtCheck = 1;

private:
    int m_checks = 0;
};

// The kept keywords as strings, in the order handed over.
class KeptStrings final : public KeptPieceKeywords
{
public:
    // Keeps a pointer, so the lines have to stay alive until the next useLines, and one call has
    // to come before the first keyword.
    void useLines(const KeywordLines &lines) override { m_lines = &lines; }
    void keyword(int32_t start, std::size_t size) override
    {
        // Here the caller gives the length, while keywords() below has the lines find the end from
        // the start. Both copy the characters, so the result outlives the piece.
        kept.emplace_back(m_lines->text().substr(std::size_t(start), size));
    }
    void keywords(std::span<const int32_t> starts) override
    {
        for (const int32_t start : starts)
            kept.emplace_back(m_lines->keyword(start));
    }
    std::vector<std::string> kept;

private:
    const KeywordLines *m_lines = nullptr;
};

class KeepLast final : public KeyKeeper
{
public:
    // A later record takes the place of the one held so far whatever the two contain, which leaves
    // the last line of each key.
    bool replaces(const KeyRecord &, const KeyRecord &) const override { return true; }
};

// Keywords are one when their first words are, whatever follows.
class FirstWordKey final : public KeywordKey
{
public:
    KeyPrint of(std::string_view keyword) const override
    {
        // Without a space find returns npos and the whole keyword is the word. Bytes are hashed as
        // they are, so "Buy" and "buy" are different keys.
        const std::string_view word = keyword.substr(0, keyword.find(' '));
        return {std::hash<std::string_view>()(word), 0};
    }
};

// A list with case-blind repeats spread over every piece, Cyrillic ones included.
std::vector<std::string> repeatingList()
{
    const char *const words[] = {"buy car",  "Buy Car", "\xE0\xE1\xE2 x", "\xC0\xC1\xC2 X", "red",
                                 "sell car", "RED",     "buy boat"};
    std::vector<std::string> keywords;
    // The steps of 8 and 5 share no factor, so 40 different strings come up three times each.
    // Ignoring case, the eight words are five, which leaves 25 keywords out of 120.
    for (int i = 0; i < 120; ++i)
        keywords.push_back(std::string(words[i % 8]) + " " + std::to_string(i % 5));
    return keywords;
}

struct Run
{
    std::vector<std::string> kept;
    RecordedProgress progress;
    BackwardExecutor executor;
    OutOfCoreFigures figures;
    std::string stopped; // what ended the run early
    int loads = 0;
    std::size_t buckets = 0;
};

// What a run is given besides its keywords and operations.
struct Setup
{
    // Without a key, keywords are compared ignoring case, and without a keeper the first line of
    // each key stays. Callers name these fields in designated initializers, which C++ wants in the
    // order of declaration.
    const KeywordKey *key = nullptr;
    const KeyKeeper *keeper = nullptr;
    std::optional<OutOfCorePass> stopIn {};
    uint64_t memory = 256 << 20;
    uint64_t seed = 0;
    std::size_t fileLimit = 16;
};

std::unique_ptr<Run> runOver(const std::vector<std::string> &keywords, ProcessFlags operations,
                             const Setup &setup = {})
{
    auto run = std::make_unique<Run>();
    // Seven keywords a piece, so the repeats of a keyword fall into different pieces.
    MemoryPieces pieces(keywords, 7);
    MemoryStorage storage(setup.fileLimit);
    COptions options;
    OutOfCoreParts parts;
    parts.operations = operations;
    // parts holds pointers to objects of this function and of run, which live until RunOutOfCore
    // has returned.
    parts.options = &options;
    parts.memory = setup.memory;
    parts.storage = &storage;
    parts.executor = &run->executor;
    parts.seed = setup.seed;
    parts.key = setup.key;
    parts.keeper = setup.keeper;
    run->progress.stopIn = setup.stopIn;
    // The second check is chosen so that a pass has done some work when it stops. It has no effect
    // while stopIn is empty.
    run->progress.stopAtCheck = 2;
    KeptStrings kept;
    try {
        // When this throws, the figures keep their defaults. Keywords already handed over remain
        // in kept, so a test can tell whether there were any.
        run->figures = RunOutOfCore(pieces, parts, run->progress, kept);
    } catch (const std::runtime_error &e) {
        run->stopped = e.what();
    }
    run->kept = kept.kept;
    run->loads = storage.loads;
    run->buckets = storage.bucketCount;
    return run;
}

// The keywords with every case-blind repeat left out: the first of each kept, or the last.
std::vector<std::string> uniqueKeeping(std::vector<std::string> keywords, bool last)
{
    // PairwiseUnique keeps first occurrences, so the list is turned round before and after to keep
    // the last ones. For a, b, A the turned list A, b, a becomes A, b and is turned back to b, A.
    if (last)
        std::reverse(keywords.begin(), keywords.end());
    std::vector<std::string> kept = PairwiseUnique(keywords);
    if (last)
        std::reverse(kept.begin(), kept.end());
    return kept;
}

TEST(OutOfCoreRun, DuplicatesAcrossPiecesKeepTheChosenLine)
{
    const std::vector<std::string> keywords = repeatingList();
    KeepLast last;
    for (const bool keepLast : {false, true}) {
        const std::vector<std::string> expected = uniqueKeeping(keywords, keepLast);
        ASSERT_LT(expected.size(), keywords.size() / 2);
        const auto run = runOver(keywords, pfDuplicates, {.keeper = keepLast ? &last : nullptr});
        EXPECT_EQ(run->kept, expected) << "keep last: " << keepLast;
        EXPECT_EQ(run->figures.lines, keywords.size());
        // With ample memory each of the 16 partitions is read once.
        EXPECT_EQ(run->loads, 16);
    }
}

TEST(OutOfCoreRun, ListsThatOverflowAPartitionAreMarkedWithinTheMemory)
{
    // A partition's share of 64 KiB is 32 KiB, and the storage keeps 16 partitions at most.
    constexpr uint64_t memory = 64 << 10;
    // Two keys in 30000 lines, the blank one and one word in two cases. When the last is kept, a
    // record for each line falls into at most two partitions, at 16 bytes a record far beyond
    // their share.
    std::vector<std::string> repeated;
    for (int i = 0; i < 30000; ++i)
        repeated.push_back(i % 5 == 4 ? "" : i % 2 ? "\xE0\xE1\xE2" : "\xC0\xC1\xC2");
    // Line i and line i + 20000 carry the same number and differ at most in the case of the W.
    // Recording all 40000 lines gives about 2500 records for each of 16 partitions, some 40000
    // bytes against a share of 32768.
    std::vector<std::string> distinct;
    for (int i = 0; i < 40000; ++i)
        distinct.push_back((i % 3 ? "Word " : "word ") + std::to_string(i % 20000));
    // Too many to compare pairwise; each is its first or its last two-thirds on.
    std::vector<std::string> distinctFirsts(distinct.begin(), distinct.begin() + 20000);
    std::vector<std::string> distinctLasts(distinct.begin() + 20000, distinct.end());
    KeepLast last;
    for (const auto *keywords : {&repeated, &distinct}) {
        for (const bool keepLast : {false, true}) {
            SCOPED_TRACE(std::string(keywords == &repeated ? "repeated" : "distinct") +
                         (keepLast ? ", last kept" : ""));
            const auto run = runOver(*keywords, pfDuplicates,
                                     {.keeper = keepLast ? &last : nullptr, .memory = memory});
            EXPECT_EQ(run->kept,
                      keywords == &repeated ? uniqueKeeping(*keywords, keepLast)
                          : keepLast        ? distinctLasts
                                            : distinctFirsts);
            EXPECT_LE(run->figures.markingBytes, memory / 2);
            // Only the keeper needs a record of every line.
            if (keywords == &repeated) {
                EXPECT_EQ(run->figures.records, keepLast ? keywords->size() : 2u);
            }
        }
    }
}

TEST(OutOfCoreRun, ACustomKeyDecidesWhatIsADuplicate)
{
    // "Buy car" stays because the key minds case, while "rent a car" goes because "rent" came
    // before it.
    const std::vector<std::string> keywords = {"buy car", "sell car", "buy boat", "Buy car",
                                               "sell",    "rent",     "buy",      "rent a car"};
    FirstWordKey firstWord;
    EXPECT_EQ(runOver(keywords, pfDuplicates, {.key = &firstWord})->kept,
              (std::vector<std::string> {"buy car", "sell car", "Buy car", "rent"}));
}

TEST(OutOfCoreRun, AStopInAPassEndsTheRunWithNothingKept)
{
    const std::vector<std::string> keywords = repeatingList();
    // Both passes come before the first keyword is handed over, which is why nothing may be kept
    // after a stop in either.
    for (const OutOfCorePass pass : {OutOfCorePass::RecordingKeys, OutOfCorePass::MarkingKept}) {
        const auto run = runOver(keywords, pfDuplicates, {.stopIn = pass});
        EXPECT_EQ(run->stopped, "stopped") << int(pass);
        EXPECT_TRUE(run->kept.empty()) << int(pass);
        const RecordedProgress::Pass &last = run->progress.passes.back();
        EXPECT_EQ(last.pass, pass);
        EXPECT_FALSE(last.ended);
        // A report below the total shows that the pass was cut off in its middle. It also relies
        // on one report having come before the second check.
        EXPECT_LT(last.done.back(), last.total);
    }
    // Stopped after two partitions, the tasks not yet begun load none.
    const auto run = runOver(keywords, pfDuplicates, {.stopIn = OutOfCorePass::MarkingKept});
    EXPECT_EQ(run->loads, 2);
}

TEST(OutOfCoreRun, EachPassReportsItsWorkUpToItsTotal)
{
    const std::vector<std::string> keywords = repeatingList();
    const auto run = runOver(keywords, pfDuplicates | pfShuffle);
    const std::vector<OutOfCorePass> expected = {
        OutOfCorePass::RecordingKeys, OutOfCorePass::MarkingKept, OutOfCorePass::Scattering,
        OutOfCorePass::WritingShuffled};
    ASSERT_EQ(run->progress.passes.size(), expected.size());
    for (std::size_t i = 0; i < expected.size(); ++i) {
        const RecordedProgress::Pass &pass = run->progress.passes[i];
        EXPECT_EQ(pass.pass, expected[i]);
        EXPECT_EQ(pass.number, int(i) + 1);
        EXPECT_EQ(pass.passes, 4);
        EXPECT_TRUE(pass.ended);
        ASSERT_GE(pass.done.size(), 1u) << i;
        // Equal neighbours are allowed: progress may stand still but not go back.
        EXPECT_TRUE(std::is_sorted(pass.done.begin(), pass.done.end())) << i;
        EXPECT_EQ(pass.done.back(), pass.total) << i;
    }
    // Pass 2 reads the records pass 1 wrote: one a key here, as a key's repeats are left out.
    EXPECT_EQ(run->figures.records, uniqueKeeping(keywords, false).size());
    // This pass counts bytes: 25 records of 16 bytes make a total of 400.
    EXPECT_EQ(run->progress.passes[1].total, run->figures.records * sizeof(KeyRecord));
    // Every piece of the list is reported in the passes that read it.
    EXPECT_EQ(run->progress.passes[0].done.size(), (keywords.size() + 6) / 7);
    // The shuffle keeps what the de-duplication keeps, in another order.
    std::vector<std::string> kept = run->kept;
    std::vector<std::string> unique = uniqueKeeping(keywords, false);
    // Has to come before the sorting below, which removes the difference in order.
    EXPECT_NE(kept, unique);
    std::sort(kept.begin(), kept.end());
    std::sort(unique.begin(), unique.end());
    EXPECT_EQ(kept, unique);
}

// With one seed a shuffle gives the order of a run in memory, however many buckets the
// memory and the open files allow it.
TEST(OutOfCoreRun, ASeededShuffleGivesTheOrderOfARunInMemory)
{
    std::vector<std::string> keywords = repeatingList();
    // Enough for buckets sorted in several runs each.
    for (int i = 0; i < 5000; ++i)
        keywords.push_back(i % 9 ? "keyword " + std::to_string(i) : std::string());
    const KeywordText text(keywords);
    COptions options;
    options.MaxChars = 10;
    for (const ProcessFlags operations :
         {ProcessFlags(pfShuffle), ProcessFlags(pfDuplicates | pfShuffle), ProcessFlags(pfDoAll)}) {
        GatheredKeywords gathered;
        NoProgress none;
        // The run in memory uses the same seed, 5, and its list is the order that the bucket
        // settings below have to reproduce.
        RunCleaning(text.lines, operations, options, none, gathered, nullptr, 5);
        const std::vector<std::string> expected = text.strings(gathered.list());
        std::vector<std::string> unshuffled = expected;
        std::sort(unshuffled.begin(), unshuffled.end());
        ASSERT_NE(expected, unshuffled);
        std::set<std::size_t> bucketCounts;
        for (const auto &[memory, fileLimit] :
             std::initializer_list<std::pair<uint64_t, std::size_t>> {
                 {256 << 20, 16}, {64 << 10, 16}, {8192, 16}, {8192, 5}}) {
            SCOPED_TRACE(std::to_string(operations) + ", " + std::to_string(memory) + " bytes, " +
                         std::to_string(fileLimit) + " files");
            const auto run = runOver(keywords, operations,
                                     {.memory = memory, .seed = 5, .fileLimit = fileLimit});
            EXPECT_EQ(run->stopped, "");
            EXPECT_EQ(run->kept, expected);
            EXPECT_LE(run->buckets, fileLimit);
            bucketCounts.insert(run->buckets);
        }
        // The four settings have to lead to at least three bucket counts. Otherwise equal orders
        // would say little about being independent of the number of buckets.
        EXPECT_GE(bucketCounts.size(), 3u);
        // Another seed has to give another order, which shows that the seed is really used.
        EXPECT_NE(runOver(keywords, operations, {.seed = 6})->kept, expected);
    }
}

TEST(OutOfCoreRun, AShuffleTheStorageCannotKeepOpenEndsBeforeAnyPass)
{
    const auto run = runOver(repeatingList(), pfDuplicates | pfShuffle, {.fileLimit = 0});
    // Looks for the wording of the message, so a change to that text has to be made here as well.
    // runOver catches std::runtime_error, and an exception of another kind would fail the test
    // before this point.
    EXPECT_NE(run->stopped.find("open-file limit"), std::string::npos) << run->stopped;
    EXPECT_TRUE(run->progress.passes.empty());
    EXPECT_TRUE(run->kept.empty());
}

TEST(ShuffleBucketsFor, KeepsEachBucketWellUnderTwoGibibytesWithinTheFilesAndTheMemory)
{
    // Widened before the shift so that products such as 200 * GiB are computed in 64 bits.
    constexpr uint64_t GiB = uint64_t(1) << 30;
    const struct
    {
        const char *name;
        uint64_t bytes, keywords, memory;
        std::size_t files;
    } cases[] = {
        {"100 million Russian keywords with 16 GiB", 3526464157, 100000000, 16 * GiB, 19936},
        {"4.9 GiB with half of 24 GB", 5261334938, 150000000, 11 * GiB, 19936},
        {"10 million keywords in 1 MiB", 311979747, 10000000, 1 << 20, 19936},
        {"the same with room for 960 files", 311979747, 10000000, 1 << 20, 960},
        {"an empty list", 0, 0, 64 << 10, 1},
    };
    for (const auto &c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t count = ShuffleBucketsFor(c.bytes, c.keywords, c.memory, c.files);
        // With a limit of one file, as for the empty list, a power of two within the limit can
        // only be 1.
        EXPECT_TRUE(std::has_single_bit(count)) << count;
        EXPECT_LE(count, c.files);
        // Keywords spread evenly over the buckets, so the largest is close to the mean.
        EXPECT_LE(c.bytes / count, GiB);
        // The memory bound is asked for only while twice the buckets would still fit the files. In
        // 1 MiB, 311979747 bytes need 1024 buckets to average at most 524288 bytes. With 960 files
        // 512 is the most, about 609000 bytes each, and that is accepted.
        if (count * 2 <= c.files) {
            EXPECT_LE(c.bytes / count, c.memory / 2);
        }
    }
    // 200 GiB in buckets of at most 1 GiB need more than 100 files.
    EXPECT_THROW(ShuffleBucketsFor(200 * GiB, 5000000000, 1 * GiB, 100), TooFewOpenFiles);
    // Even a small list needs one bucket, so a limit of no files is refused.
    EXPECT_THROW(ShuffleBucketsFor(1000, 100, 64 << 10, 0), TooFewOpenFiles);
}

} // namespace
