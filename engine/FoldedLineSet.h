#pragma once

#include "engine/KeywordLines.h"
#include "text/FoldedText.h"
#include "text/HugeBuffer.h"

#include <algorithm>
#include <bit>
#include <cstdint>
#include <cstring>
#include <optional>
#include <string_view>

// The keywords of one text met so far, compared as FoldCaseTable folds them: the one duplicate
// table of both programs. A slot holds a keyword's start (plus one; 0 is empty) in its low bits
// and a few bits of its hash above them, so that most probes of other keywords never touch the
// text. Four bytes a keyword: the table is sized once from their number, in memory advised for
// huge pages.
class FoldedLineSet
{
public:
    FoldedLineSet(std::string_view text, std::size_t keywords);

    uint64_t hashOf(std::size_t start, std::size_t size) const
    {
        return FoldedHash(m_text.data() + start, size);
    }

    // Starts loading the slot where a keyword of this hash is looked for.
    void prefetch(uint64_t hash) const
    {
        __builtin_prefetch(m_slots.data() + (hash >> (64 - m_bits)) * sizeof(uint32_t), 1);
    }

    // Adds the keyword at start of the given size and hash unless an equal one is there; true if
    // it was added.
    bool insert(std::size_t start, std::size_t size, uint64_t hash)
    {
        const uint32_t tag =
            m_offsetBits >= 32 ? 0 : static_cast<uint32_t>(hash) >> m_offsetBits << m_offsetBits;
        const uint32_t tagMask = m_offsetBits >= 32 ? 0 : ~uint32_t(0) << m_offsetBits;
        auto *table = reinterpret_cast<uint32_t *>(m_slots.data());
        std::size_t slot = static_cast<std::size_t>(hash >> (64 - m_bits));
        for (;; slot = (slot + 1) & m_mask) {
            const uint32_t value = table[slot];
            if (value == 0) {
                table[slot] = tag | static_cast<uint32_t>(start + 1);
                return true;
            }
            if ((value & tagMask) == tag && sameKeyword((value & ~tagMask) - 1, start, size))
                return false;
        }
    }

private:
    // True when the keyword at other equals the size bytes at start, as a whole keyword.
    bool sameKeyword(std::size_t other, std::size_t start, std::size_t size) const
    {
        const std::size_t end = other + size;
        if (end > m_text.size() || (end < m_text.size() && m_text[end] != '\n'))
            return false;
        return FoldedEqual(m_text.data() + other, m_text.data() + start, size);
    }

    std::string_view m_text;
    int m_offsetBits;
    HugeBuffer m_slots;
    int m_bits = 0;
    std::size_t m_mask = 0;
};

// Reads every keyword of lines in order and hands keep(start, size) those that a run keeps
// while reading: all of them, or with removeDuplicates only the first of those that differ in
// letter case alone. After each line, lineRead(exported) is told how many bytes of the text as
// the window exports it (CR LF for each break) have been read; it may throw to end the reading.
// The one reading loop of both programs.
template<typename Keep, typename LineRead>
void ReadKeywords(const KeywordLines &lines, bool removeDuplicates, Keep &&keep,
                  LineRead &&lineRead)
{
    const std::string_view text = lines.text();
    const char *const begin = text.data();
    const char *const end = begin + text.size();
    std::optional<FoldedLineSet> seen;
    if (removeDuplicates)
        seen.emplace(text, lines.count());

    // The table's look-ups wait in a short queue: each keyword's slot is prefetched when the
    // keyword is found, and by the time its turn comes the slot is in the cache instead of
    // costing a trip to memory.
    struct Pending
    {
        std::size_t start, size;
        uint64_t hash;
    };
    constexpr std::size_t QueueSize = 16;
    Pending queue[QueueSize];
    std::size_t queued = 0;
    const auto settle = [&](const Pending &line) {
        if (seen->insert(line.start, line.size, line.hash))
            keep(line.start, line.size);
    };

    std::size_t breaks = 0;
    for (const char *p = begin; p < end;) {
        const void *found = std::memchr(p, '\n', static_cast<std::size_t>(end - p));
        const char *stop = found ? static_cast<const char *>(found) : end;
        const auto start = static_cast<std::size_t>(p - begin);
        const auto size = static_cast<std::size_t>(stop - p);
        if (seen) {
            const uint64_t hash = seen->hashOf(start, size);
            seen->prefetch(hash);
            Pending &slot = queue[queued++ % QueueSize];
            if (queued > QueueSize)
                settle(slot);
            slot = {start, size, hash};
        } else {
            keep(start, size);
        }
        p = stop;
        if (p < end) {
            ++p;
            ++breaks;
        }
        lineRead(static_cast<std::size_t>(p - begin) + breaks);
    }
    if (seen) {
        for (std::size_t i = queued > QueueSize ? queued - QueueSize : 0; i < queued; ++i)
            settle(queue[i % QueueSize]);
    }
}
