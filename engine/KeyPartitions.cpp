#include "engine/KeyPartitions.h"

#include "text/FoldedText.h"

#include <bit>
#include <stdexcept>

KeyRecorder::KeyRecorder(KeyPartitions &partitions, std::size_t bufferBytes, const KeywordKey *key)
    : m_partitions(partitions)
    , m_key(key)
    , m_shift(64 - std::countr_zero(partitions.count()))
    , m_perPartition(
          std::max<std::size_t>(64, bufferBytes / sizeof(KeyRecord) / partitions.count()))
    , m_pending(partitions.count())
{
    if (!std::has_single_bit(partitions.count()) || partitions.count() < 2)
        throw std::logic_error("The number of partitions must be a power of two");
    for (std::vector<KeyRecord> &pending : m_pending)
        pending.reserve(m_perPartition);
}

KeyRecord KeyRecorder::makeRecord(std::string_view keyword, uint64_t line)
{
    const FoldedPrint print = FoldedFingerprint(keyword.data(), keyword.size());
    return makeRecord(KeyPrint {print.high, print.low}, line);
}

KeyRecord KeyRecorder::makeRecord(KeyPrint key, uint64_t line)
{
    if (line > KeyRecord::LineMask)
        throw std::length_error("The keyword list has too many lines (2^40 or more)");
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
