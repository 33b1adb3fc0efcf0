#include "engine/KeyPartitions.h"

#include "tests/support/CaseBlindOracle.h"
#include "tests/support/RunHarness.h"

#include <gtest/gtest.h>

#include <random>
#include <thread>

namespace {

// Partitions held in memory, in the order records arrive.
class MemoryPartitions final : public KeyPartitions
{
public:
    explicit MemoryPartitions(std::size_t count)
        : m_parts(count)
    { }
    std::size_t count() const override { return m_parts.size(); }
    void append(std::size_t partition, std::span<const KeyRecord> records) override
    {
        m_parts[partition].insert(m_parts[partition].end(), records.begin(), records.end());
        ++appends;
    }
    uint64_t records(std::size_t partition) const override { return m_parts[partition].size(); }
    void load(std::size_t partition, uint64_t first, std::span<KeyRecord> records) override
    {
        std::copy_n(m_parts[partition].begin() + std::ptrdiff_t(first), records.size(),
                    records.begin());
        ++loads;
    }
    void load(std::size_t partition, std::vector<KeyRecord> &records)
    {
        records = m_parts[partition];
    }
    int appends = 0;
    int loads = 0;

private:
    std::vector<std::vector<KeyRecord>> m_parts;
};

// The first lines of each keyword found by the three passes, two partitions marked at a time.
std::vector<std::string> outOfCoreFirsts(const std::vector<std::string> &keywords,
                                         std::size_t partitions, std::size_t buffer,
                                         bool onlyFirsts)
{
    MemoryPartitions store(partitions);
    KeyRecorder recorder(store, buffer, nullptr, onlyFirsts);
    for (std::size_t line = 0; line < keywords.size(); ++line)
        recorder.add(keywords[line], line);
    recorder.finish();
    LineBitmap kept(keywords.size());
    auto mark = [&](std::size_t from) {
        std::vector<KeyRecord> records;
        std::vector<uint32_t> scratch;
        for (std::size_t p = from; p < partitions; p += 2) {
            store.load(p, records);
            MarkFirstOccurrences(records, kept, scratch);
        }
    };
    std::thread other(mark, 1);
    mark(0);
    other.join();
    std::vector<std::string> firsts;
    for (std::size_t line = 0; line < keywords.size(); ++line)
        if (kept.test(line))
            firsts.push_back(keywords[line]);
    return firsts;
}

TEST(KeyPartitions, FindTheSameFirstKeywordsAsThePairwiseScan)
{
    std::mt19937 random(11);
    const std::string alphabet = "aAbB \xE0\xC0\xB8\xA8\xFF\xDF"
                                 "1";
    for (const std::size_t partitions : {2, 16, 256}) {
        std::vector<std::string> keywords;
        for (int i = 0; i < 4000; ++i) {
            std::string keyword;
            const int length = static_cast<int>(random() % 6);
            for (int k = 0; k < length; ++k)
                keyword.push_back(alphabet[random() % alphabet.size()]);
            keywords.push_back(keyword);
        }
        const std::vector<std::string> expected = PairwiseUnique(keywords);
        ASSERT_LT(expected.size(), keywords.size() / 2);
        for (const bool onlyFirsts : {false, true})
            EXPECT_EQ(outOfCoreFirsts(keywords, partitions, 1 << 10, onlyFirsts), expected)
                << partitions << (onlyFirsts ? ", only firsts" : "");
    }
}

TEST(KeyPartitions, RepeatsAndBlankLinesAreRecordedOnceWhenOnlyFirstsCount)
{
    MemoryPartitions store(16);
    KeyRecorder recorder(store, 1 << 10, nullptr, true);
    // A run of one keyword in two cases between blank lines, then a keyword that shares its
    // slot of the table with another one, in turn with it.
    for (uint64_t line = 0; line < 30000; ++line)
        recorder.add(line % 3 == 0 ? "" : line % 3 == 1 ? "Buy car" : "bUY CAR", line);
    EXPECT_EQ(recorder.recorded(), 2u);
    const KeyRecord first = KeyRecorder::makeRecord("x", 0);
    std::string other;
    for (int i = 0; other.empty(); ++i) {
        std::string candidate = "y";
        candidate += std::to_string(i);
        const KeyRecord record = KeyRecorder::makeRecord(candidate, 0);
        if ((record.key ^ first.key) % KeyRecorder::SeenSlots == 0)
            other = candidate;
    }
    for (uint64_t line = 30000; line < 30010; ++line)
        recorder.add(line % 2 ? other : "X", line);
    // The table keeps one key a slot: each turn is recorded, none is lost.
    EXPECT_EQ(recorder.recorded(), 12u);
}

// Records of keys drawn from a few, in line order, all in partition 0 of 2.
std::vector<KeyRecord> drawnRecords(std::size_t count, std::size_t keys, bool sameHighBits)
{
    std::mt19937_64 random(5);
    std::vector<KeyPrint> prints;
    for (std::size_t i = 0; i < keys; ++i)
        prints.push_back({sameHighBits ? 77 : random() >> 1, random()});
    std::vector<KeyRecord> records;
    for (std::size_t line = 0; line < count; ++line)
        records.push_back(KeyRecorder::makeRecord(prints[random() % keys], line));
    return records;
}

TEST(KeyPartitions, APartitionLargerThanItsMemoryIsMarkedInChunksAsIfWhole)
{
    struct Case
    {
        const char *name;
        std::size_t keys;
        bool sameHighBits;
    } cases[] = {
        {"one key", 1, false},
        {"a few keys", 40, false},
        {"more keys than the table holds", 5000, false},
        // No split can part them: the table grows past the memory instead.
        {"keys alike in every bit a split looks at", 800, true},
    };
    constexpr uint64_t memory = 16 << 10;
    class KeepLast final : public KeyKeeper
    {
    public:
        bool replaces(const KeyRecord &, const KeyRecord &) const override { return true; }
    } last;
    for (const Case &c : cases) {
        const std::vector<KeyRecord> records = drawnRecords(20000, c.keys, c.sameHighBits);
        MemoryPartitions store(2);
        store.append(0, records);
        for (const KeyKeeper *keeper :
             {static_cast<const KeyKeeper *>(nullptr), static_cast<const KeyKeeper *>(&last)}) {
            SCOPED_TRACE(std::string(c.name) + (keeper ? ", last kept" : ""));
            LineBitmap whole(records.size()), chunked(records.size());
            std::vector<uint32_t> scratch;
            if (keeper)
                MarkKeptOccurrences(records, *keeper, whole, scratch);
            else
                MarkFirstOccurrences(records, whole, scratch);
            const PartitionMarking marking = MarkPartition(store, 0, memory, keeper, chunked);
            for (std::size_t line = 0; line < records.size(); ++line)
                ASSERT_EQ(chunked.test(line), whole.test(line)) << line;
            if (c.sameHighBits) {
                EXPECT_GT(marking.bytes, memory);
            } else {
                EXPECT_LE(marking.bytes, memory);
                // The keys are split over as many readings as their table needs.
                EXPECT_EQ(marking.reads > 1, c.keys > 1000) << marking.reads;
                EXPECT_LT(marking.reads, c.keys / 100 + 4);
            }
        }
    }
    // A partition that fits is read once, whole.
    MemoryPartitions store(2);
    store.append(0, drawnRecords(100, 10, false));
    LineBitmap kept(100);
    const PartitionMarking marking = MarkPartition(store, 0, memory, nullptr, kept);
    EXPECT_EQ(marking.reads, 1u);
    EXPECT_EQ(marking.bytes, MarkingBytes(100));
    EXPECT_EQ(store.loads, 1);
}

TEST(KeyPartitions, CaseVariantsShareAFingerprintOtherKeywordsDoNot)
{
    const KeyRecord a = KeyRecorder::makeRecord("Buy \xC0\xC1 car", 1);
    EXPECT_TRUE(a.sameKey(KeyRecorder::makeRecord("bUY \xE0\xE1 CAR", 7)));
    for (const char *other : {"Buy \xC0\xC1 car ", "Buy \xC0\xC1 cat", "", "Buy \xC0\xC1"})
        EXPECT_FALSE(a.sameKey(KeyRecorder::makeRecord(other, 1))) << other;
    EXPECT_EQ(KeyRecorder::makeRecord("x", KeyRecord::LineMask).line(), KeyRecord::LineMask);
    EXPECT_THROW(KeyRecorder::makeRecord("x", KeyRecord::LineMask + 1), std::length_error);
}

TEST(KeyPartitions, PassThreeKeepsTheMarkedLinesThroughTheRun)
{
    // A list cut into pieces: each piece run with the lines found first in the whole list
    // keeps exactly what one run over the whole list keeps, rules included.
    std::vector<std::string> keywords;
    for (int i = 0; i < 900; ++i)
        keywords.push_back((i % 3 ? "Word " : "word ") + std::to_string(i % 250) +
                           (i % 7 == 0 ? " zq" : ""));
    COptions options;
    options.ExcludeList = {"ZQ"};
    // The first of each case-blind keyword, those holding the excluded string left out.
    std::vector<std::string> expected;
    for (const std::string &keyword : PairwiseUnique(keywords))
        if (keyword.find("zq") == std::string::npos)
            expected.push_back(keyword);
    ASSERT_LT(expected.size(), keywords.size() / 2);

    MemoryPartitions store(16);
    KeyRecorder recorder(store, 4096);
    for (std::size_t line = 0; line < keywords.size(); ++line)
        recorder.add(keywords[line], line);
    recorder.finish();
    LineBitmap firsts(keywords.size());
    std::vector<KeyRecord> records;
    std::vector<uint32_t> scratch;
    for (std::size_t p = 0; p < store.count(); ++p) {
        store.load(p, records);
        MarkFirstOccurrences(records, firsts, scratch);
    }
    std::vector<std::string> kept;
    for (std::size_t from = 0; from < keywords.size(); from += 200) {
        const std::vector<std::string> piece(
            keywords.begin() + from, keywords.begin() + std::min(keywords.size(), from + 200));
        const KeywordText text(piece);
        const FirstOccurrences known {firsts, from};
        RunRecord record;
        RunCleaning(text.lines, pfDuplicates | pfExcludes, options, record, record, &known);
        for (const std::string &keyword : text.strings(record.kept))
            kept.push_back(keyword);
    }
    EXPECT_EQ(kept, expected);
}

TEST(KeyPartitions, EnoughPartitionsForTheMemory)
{
    // Marking a partition holds its records (16 bytes each) and a table of at least two
    // four-byte slots a record, and at most four after rounding up: 24 to 32 bytes a record.
    static_assert(sizeof(KeyRecord) == 16);
    constexpr uint64_t memory = 64 << 20;
    EXPECT_EQ(PartitionsFor(1000, 1 << 30), 16u);
    for (const uint64_t lines : {uint64_t(1e6), uint64_t(1e8), uint64_t(1e9)}) {
        const std::size_t partitions = PartitionsFor(lines, memory);
        const uint64_t records = lines / partitions;
        // One partition fits, also when the keys fall an eighth unevenly...
        EXPECT_LE((records + records / 8) * 24, memory) << lines;
        // ...and half as many partitions would not have fitted: none are wasted.
        if (partitions > 16) {
            EXPECT_GT(records * 2 * 32, memory / 2) << lines;
        }
    }
}

} // namespace
