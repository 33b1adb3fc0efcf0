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
    void load(std::size_t partition, std::vector<KeyRecord> &records) override
    {
        records = m_parts[partition];
    }
    int appends = 0;

private:
    std::vector<std::vector<KeyRecord>> m_parts;
};

// The first lines of each keyword found by the three passes, two partitions marked at a time.
std::vector<std::string> outOfCoreFirsts(const std::vector<std::string> &keywords,
                                         std::size_t partitions, std::size_t buffer)
{
    MemoryPartitions store(partitions);
    KeyRecorder recorder(store, buffer);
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
        EXPECT_EQ(outOfCoreFirsts(keywords, partitions, 1 << 10), expected) << partitions;
    }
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
