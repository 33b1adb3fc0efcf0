#pragma once

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <stdexcept>
#include <string_view>
#include <vector>

// The out-of-core way of finding duplicates, for keyword lists larger than memory. Pass 1
// records each keyword's fingerprint and line number in one of many partitions, chosen by
// the fingerprint, in line order; pass 2 takes one partition at a time into memory and marks
// the first line of each fingerprint in a bitmap of kept lines; pass 3 reads the keywords
// again and keeps the marked ones. Equal keywords always meet in one partition, so each
// partition is judged alone, in any order, on any thread or machine.

// 128 bits naming a keyword's key, as a fingerprint does.
struct KeyPrint
{
    uint64_t high;
    uint64_t low;
};

// The key keywords are compared by: keywords with one key are duplicates.
class KeywordKey
{
public:
    virtual ~KeywordKey() = default;
    // 128 bits of the keyword's key, of which 88 are compared.
    virtual KeyPrint of(std::string_view keyword) const = 0;
};

// One keyword as pass 1 records it: 88 bits of its key (by default its case-blind
// fingerprint) and its line number (40 bits: up to 2^40 lines).
struct KeyRecord
{
    uint64_t key;        // the fingerprint's first half
    uint64_t tagAndLine; // 24 bits of its second half above the line number

    static constexpr int LineBits = 40;
    static constexpr uint64_t LineMask = (uint64_t(1) << LineBits) - 1;
    uint64_t line() const { return tagAndLine & LineMask; }
    bool sameKey(const KeyRecord &other) const
    {
        return key == other.key && (tagAndLine >> LineBits) == (other.tagAndLine >> LineBits);
    }
};

// Where the partitions are kept between pass 1 and pass 2: files on the local disk here; the
// same three passes would spread them over machines.
class KeyPartitions
{
public:
    virtual ~KeyPartitions() = default;
    virtual std::size_t count() const = 0;
    // Adds records, in line order, to the end of a partition.
    virtual void append(std::size_t partition, std::span<const KeyRecord> records) = 0;
    // The number of records a partition holds.
    virtual uint64_t records(std::size_t partition) const = 0;
    // Fills records with those of a partition from the first-th on, in the order added; there
    // are at least as many.
    virtual void load(std::size_t partition, uint64_t first, std::span<KeyRecord> records) = 0;
};

// Which of the keywords with one key is kept.
class KeyKeeper
{
public:
    virtual ~KeyKeeper() = default;
    // Whether a record of a later line takes the place of the one kept so far for its key.
    virtual bool replaces(const KeyRecord &later, const KeyRecord &kept) const = 0;
};

// Pass 1: fingerprints keywords and hands them to their partitions, gathered per partition so
// that each write is large.
class KeyRecorder
{
public:
    // Keeps about bufferBytes in all before it writes. A null key is the case-blind fold of the
    // whole keyword. With onlyFirsts, a keyword whose key was recorded a little before it is left
    // out, as its line cannot be the first of its key: a run of one keyword, or of blank lines,
    // takes next to nothing.
    KeyRecorder(KeyPartitions &partitions, std::size_t bufferBytes, const KeywordKey *key = nullptr,
                bool onlyFirsts = false);
    // Throws std::length_error past the last line number a record can hold.
    void add(std::string_view keyword, uint64_t line)
    {
        if (line > KeyRecord::LineMask)
            throw std::length_error(TooManyLines);
        // The first blank line stands for every other one.
        if (keyword.empty() && m_onlyFirsts) {
            if (m_blankRecorded)
                return;
            m_blankRecorded = true;
        }
        const KeyRecord record =
            m_key ? makeRecord(m_key->of(keyword), line) : makeRecord(keyword, line);
        if (m_onlyFirsts) {
            // The key last recorded in its slot of a small table.
            KeyRecord &seen = m_seen[static_cast<std::size_t>(record.key) & (SeenSlots - 1)];
            if (seen.sameKey(record))
                return;
            seen = record;
        }
        // The partition is taken from the fingerprint's top bits.
        const std::size_t partition = static_cast<std::size_t>(record.key >> m_shift);
        std::vector<KeyRecord> &pending = m_pending[partition];
        pending.push_back(record);
        ++m_recorded;
        if (pending.size() == m_perPartition)
            flush(partition);
    }
    // Writes what is gathered; call once after the last keyword.
    void finish();
    // The records handed to the partitions.
    uint64_t recorded() const { return m_recorded; }

    // The record of a keyword by its case-blind fingerprint, or by the key given.
    static KeyRecord makeRecord(std::string_view keyword, uint64_t line);
    static KeyRecord makeRecord(KeyPrint key, uint64_t line);

    static constexpr const char *TooManyLines =
        "The keyword list has too many lines (2^40 or more)";
    // The slots of the table of keys recorded last.
    static constexpr std::size_t SeenSlots = 1 << 12;

private:
    void flush(std::size_t partition);

    KeyPartitions &m_partitions;
    const KeywordKey *m_key;
    int m_shift;
    std::size_t m_perPartition;
    std::vector<std::vector<KeyRecord>> m_pending;
    bool m_onlyFirsts;
    bool m_blankRecorded = false;
    std::vector<KeyRecord> m_seen;
    uint64_t m_recorded = 0;
};

// A bit for each line of a list; bits may be set from several threads at once.
class LineBitmap
{
public:
    explicit LineBitmap(uint64_t lines);
    void set(uint64_t line)
    {
        // Threads marking different partitions may share a word; each bit is its own.
        std::atomic_ref<uint64_t>(m_words[line / 64])
            .fetch_or(uint64_t(1) << (line % 64), std::memory_order_relaxed);
    }
    // False for a line beyond the list's.
    bool test(uint64_t line) const
    {
        return line < m_lines && ((m_words[line / 64] >> (line % 64)) & 1);
    }
    uint64_t lines() const { return m_lines; }
    // The memory it takes for a list of this many lines.
    static uint64_t bytesFor(uint64_t lines) { return (lines + 63) / 64 * 8; }

private:
    uint64_t m_lines;
    std::unique_ptr<uint64_t[]> m_words;
};

// Pass 2 for one partition: marks in kept the line of the first record of each key. records
// are in line order; scratch is reused between partitions.
void MarkFirstOccurrences(std::span<const KeyRecord> records, LineBitmap &kept,
                          std::vector<uint32_t> &scratch);
// The same with the record of each key that keeper chooses.
void MarkKeptOccurrences(std::span<const KeyRecord> records, const KeyKeeper &keeper,
                         LineBitmap &kept, std::vector<uint32_t> &scratch);

// What marking a partition took.
struct PartitionMarking
{
    uint64_t bytes = 0; // the most it held at once
    unsigned reads = 0; // the times its records were read
};

// Pass 2 for one partition of partitions: marks in kept the line of the first record of each
// key, or with a keeper of the record it chooses, holding no more than memory bytes. A
// partition that fits is loaded whole with a table of its records; a larger one is read a
// chunk at a time into a table of its keys, and while they would overflow the table, the keys
// are split by their next bits and each half read for in turn.
PartitionMarking MarkPartition(KeyPartitions &partitions, std::size_t partition, uint64_t memory,
                               const KeyKeeper *keeper, LineBitmap &kept);

// The number of partitions to use for a list of about this many lines when each one, with its
// table, should take no more than memory bytes: a power of two, at least 16.
std::size_t PartitionsFor(uint64_t lines, uint64_t memory);
// The memory pass 2 takes for a partition of this many records loaded whole.
uint64_t MarkingBytes(uint64_t records);
