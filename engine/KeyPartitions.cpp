#include "engine/KeyPartitions.h"

#include "text/FoldedText.h"

#include <algorithm>
#include <bit>
#include <stdexcept>

KeyRecorder::KeyRecorder(KeyPartitions &partitions, std::size_t bufferBytes, const KeywordKey *key,
                         bool onlyFirsts)
    : m_partitions(partitions)
    , m_key(key)
    , m_shift(64 - std::countr_zero(partitions.count()))
    , m_perPartition(
          std::max<std::size_t>(64, bufferBytes / sizeof(KeyRecord) / partitions.count()))
    , m_pending(partitions.count())
    , m_onlyFirsts(onlyFirsts)
{
    if (!std::has_single_bit(partitions.count()) || partitions.count() < 2)
        throw std::logic_error("The number of partitions must be a power of two");
    for (std::vector<KeyRecord> &pending : m_pending)
        pending.reserve(m_perPartition);
    if (onlyFirsts) {
        // Each slot starts with a key whose low bits name another slot, which no record met
        // there can have.
        m_seen.resize(SeenSlots);
        for (std::size_t slot = 0; slot < SeenSlots; ++slot)
            m_seen[slot] = {~uint64_t(slot), 0};
    }
}

KeyRecord KeyRecorder::makeRecord(std::string_view keyword, uint64_t line)
{
    const FoldedPrint print = FoldedFingerprint(keyword.data(), keyword.size());
    return makeRecord(KeyPrint {print.high, print.low}, line);
}

KeyRecord KeyRecorder::makeRecord(KeyPrint key, uint64_t line)
{
    if (line > KeyRecord::LineMask)
        throw std::length_error(TooManyLines);
    return {key.high, (key.low >> KeyRecord::LineBits << KeyRecord::LineBits) | line};
}

void KeyRecorder::flush(std::size_t partition)
{
    std::vector<KeyRecord> &pending = m_pending[partition];
    if (pending.empty())
        return;
    m_partitions.append(partition, pending);
    pending.clear();
}

void KeyRecorder::finish()
{
    for (std::size_t partition = 0; partition < m_pending.size(); ++partition)
        flush(partition);
}

LineBitmap::LineBitmap(uint64_t lines)
    : m_lines(lines)
    , m_words(new uint64_t[(lines + 63) / 64]())
{ }

namespace {

// An open-addressed table of record indexes (plus one; 0 is empty), at most half full, walked
// in record order: first(i) for a record whose key is new, same(slot, i) for one whose key
// the record in slot holds. The partition's records share their top fingerprint bits, so the
// slot comes from the others.
template<typename First, typename Same>
void WalkKeyTable(std::span<const KeyRecord> records, std::vector<uint32_t> &scratch, First &&first,
                  Same &&same)
{
    const std::size_t size = std::bit_ceil(std::max<std::size_t>(16, records.size() * 2));
    scratch.assign(size, 0);
    const std::size_t mask = size - 1;
    for (std::size_t i = 0; i < records.size(); ++i) {
        const KeyRecord &record = records[i];
        for (std::size_t slot = static_cast<std::size_t>(record.key) & mask;;
             slot = (slot + 1) & mask) {
            const uint32_t held = scratch[slot];
            if (held == 0) {
                scratch[slot] = static_cast<uint32_t>(i + 1);
                first(i);
                break;
            }
            if (records[held - 1].sameKey(record)) {
                same(scratch[slot], i);
                break;
            }
        }
    }
}

} // namespace

void MarkFirstOccurrences(std::span<const KeyRecord> records, LineBitmap &kept,
                          std::vector<uint32_t> &scratch)
{
    WalkKeyTable(
        records, scratch, [&](std::size_t i) { kept.set(records[i].line()); },
        [](uint32_t &, std::size_t) {});
}

void MarkKeptOccurrences(std::span<const KeyRecord> records, const KeyKeeper &keeper,
                         LineBitmap &kept, std::vector<uint32_t> &scratch)
{
    // The slots change hands as the keeper says; the lines are marked once every record has
    // been seen.
    WalkKeyTable(
        records, scratch, [](std::size_t) {},
        [&](uint32_t &held, std::size_t i) {
            if (keeper.replaces(records[i], records[held - 1]))
                held = static_cast<uint32_t>(i + 1);
        });
    for (const uint32_t held : scratch)
        if (held != 0)
            kept.set(records[held - 1].line());
}

namespace {

// The keys met in a partition whose records stream by: for each the record kept so far, in an
// open-addressed table of their indexes (plus one; 0 is empty), at most half full.
class KeyTable
{
public:
    explicit KeyTable(std::size_t slots)
        : m_slots(slots)
    {
        m_keys.reserve(slots / 2);
    }
    // The bytes it holds.
    uint64_t bytes() const
    {
        return m_slots.size() * sizeof(uint32_t) + m_keys.capacity() * sizeof(KeyRecord);
    }
    bool full() const { return m_keys.size() == m_slots.size() / 2; }
    const std::vector<KeyRecord> &keys() const { return m_keys; }
    void clear()
    {
        std::fill(m_slots.begin(), m_slots.end(), 0);
        m_keys.clear();
    }
    // The record kept for record's key, or null when the key is new.
    KeyRecord *find(const KeyRecord &record)
    {
        const uint32_t held = m_slots[slotOf(record)];
        return held ? &m_keys[held - 1] : nullptr;
    }
    // Adds a record of a new key; the table must not be full.
    void add(const KeyRecord &record)
    {
        m_keys.push_back(record);
        m_slots[slotOf(record)] = static_cast<uint32_t>(m_keys.size());
    }
    // Twice the slots, for keys that no split can part.
    void grow()
    {
        m_slots.assign(m_slots.size() * 2, 0);
        m_keys.reserve(m_slots.size() / 2);
        for (std::size_t i = 0; i < m_keys.size(); ++i)
            m_slots[slotOf(m_keys[i])] = static_cast<uint32_t>(i + 1);
    }

private:
    // The slot holding record's key, or the empty one where it would go.
    std::size_t slotOf(const KeyRecord &record) const
    {
        const std::size_t mask = m_slots.size() - 1;
        for (std::size_t slot = static_cast<std::size_t>(record.key) & mask;;
             slot = (slot + 1) & mask) {
            const uint32_t held = m_slots[slot];
            if (held == 0 || m_keys[held - 1].sameKey(record))
                return slot;
        }
    }

    std::vector<uint32_t> m_slots;
    std::vector<KeyRecord> m_keys;
};

// The keys of a partition whose bits below the partition's begin with prefix, depth of them.
struct KeyRange
{
    int depth = 0;
    uint64_t prefix = 0;
};

PartitionMarking markInChunks(KeyPartitions &partitions, std::size_t partition, uint64_t memory,
                              const KeyKeeper *keeper, LineBitmap &kept)
{
    const uint64_t count = partitions.records(partition);
    // A quarter of the memory for the chunk read, up to 4 MiB; the rest for the table, 12
    // bytes a slot (four for the slot, a record for every other one).
    const auto chunk = static_cast<std::size_t>(
        std::clamp<uint64_t>(memory / 4 / sizeof(KeyRecord), 16, (4 << 20) / sizeof(KeyRecord)));
    const uint64_t left =
        memory > chunk * sizeof(KeyRecord) ? memory - chunk * sizeof(KeyRecord) : 0;
    KeyTable table(std::bit_floor(std::max<uint64_t>(16, left / 12)));
    std::vector<KeyRecord> records(chunk);
    PartitionMarking marking {chunk * sizeof(KeyRecord) + table.bytes(), 0};
    const int partitionBits = std::countr_zero(partitions.count());

    // Reads the partition for the keys of range; false, having marked some of them, when they
    // would overflow the table and can be split.
    const auto markRange = [&](KeyRange range) {
        table.clear();
        ++marking.reads;
        for (uint64_t first = 0; first < count; first += chunk) {
            const auto size = static_cast<std::size_t>(std::min<uint64_t>(chunk, count - first));
            partitions.load(partition, first, {records.data(), size});
            for (std::size_t i = 0; i < size; ++i) {
                const KeyRecord &record = records[i];
                if (range.depth > 0 &&
                    (record.key << partitionBits) >> (64 - range.depth) != range.prefix)
                    continue;
                if (KeyRecord *held = table.find(record)) {
                    if (keeper && keeper->replaces(record, *held))
                        *held = record;
                    continue;
                }
                if (table.full()) {
                    if (range.depth < 64 - partitionBits)
                        return false;
                    table.grow();
                    marking.bytes =
                        std::max(marking.bytes, chunk * sizeof(KeyRecord) + table.bytes());
                }
                table.add(record);
                // The records come in line order: the first of a key is marked as it comes,
                // and once more, the same line, if its half is read again.
                if (!keeper)
                    kept.set(record.line());
            }
        }
        if (keeper)
            for (const KeyRecord &record : table.keys())
                kept.set(record.line());
        return true;
    };
    std::vector<KeyRange> ranges {KeyRange {}};
    while (!ranges.empty()) {
        KeyRange range = ranges.back();
        ranges.pop_back();
        while (!markRange(range)) {
            range.depth += 1;
            range.prefix *= 2;
            ranges.push_back({range.depth, range.prefix + 1});
        }
    }
    return marking;
}

} // namespace

PartitionMarking MarkPartition(KeyPartitions &partitions, std::size_t partition, uint64_t memory,
                               const KeyKeeper *keeper, LineBitmap &kept)
{
    const uint64_t count = partitions.records(partition);
    if (MarkingBytes(count) > memory)
        return markInChunks(partitions, partition, memory, keeper, kept);
    std::vector<KeyRecord> records(static_cast<std::size_t>(count));
    partitions.load(partition, 0, records);
    std::vector<uint32_t> scratch;
    if (keeper)
        MarkKeptOccurrences(records, *keeper, kept, scratch);
    else
        MarkFirstOccurrences(records, kept, scratch);
    return {MarkingBytes(count), 1};
}

uint64_t MarkingBytes(uint64_t records)
{
    // The records themselves and a table of twice as many four-byte slots, rounded up.
    return records * sizeof(KeyRecord) + std::bit_ceil(std::max<uint64_t>(16, records * 2)) * 4;
}

std::size_t PartitionsFor(uint64_t lines, uint64_t memory)
{
    std::size_t partitions = 16;
    while (partitions < 4096 &&
           MarkingBytes(lines / partitions + lines / partitions / 8 + 1) > memory)
        partitions *= 2;
    return partitions;
}
