#include "engine/KeywordCodec.h"

#include "text/CaseMapping.h"

#include <cstdint>
#include <limits>
#include <optional>
#include <stdexcept>

namespace {

const char *const PreparingListText = "Preparing list:";

uint64_t foldedHash(std::string_view key)
{
    // FNV-1a over the folded bytes: keys that differ only in letter case hash alike.
    uint64_t hash = 14695981039346656037ull;
    for (char c : key) {
        hash ^= FoldCaseTable[static_cast<unsigned char>(c)];
        hash *= 1099511628211ull;
    }
    // Mix the bits (a 64-bit finaliser) so that the low bits used for the slot are spread.
    hash ^= hash >> 33;
    hash *= 0xff51afd7ed558ccdull;
    hash ^= hash >> 33;
    hash *= 0xc4ceb9fe1a85ec53ull;
    hash ^= hash >> 33;
    return hash;
}

bool foldedEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        const auto x = static_cast<unsigned char>(a[i]);
        const auto y = static_cast<unsigned char>(b[i]);
        if (x != y && FoldCaseTable[x] != FoldCaseTable[y])
            return false;
    }
    return true;
}

// Appends keywords to a list unless an equal one, compared through FoldCaseTable, is there
// already. An open-addressing table of positions in the list; the keys are not copied.
class FoldedKeywordSet
{
public:
    FoldedKeywordSet(KeywordList &list, std::size_t expected)
        : m_list(list)
    {
        std::size_t size = 1024;
        while (size < expected * 2)
            size *= 2;
        m_slots.assign(size, Slot {});
        m_mask = size - 1;
        for (std::size_t i = 0; i < m_list.size(); ++i)
            place({static_cast<uint32_t>(i + 1), static_cast<uint32_t>(foldedHash(m_list[i]))});
    }

    static uint32_t hashOf(std::string_view key) { return static_cast<uint32_t>(foldedHash(key)); }

    // Starts loading the slot of a hash that append will be given soon.
    void prefetch(uint32_t hash) const { __builtin_prefetch(&m_slots[hash & m_mask]); }

    // Appends key to the list unless an equal one is there; true when it was appended.
    bool append(std::string_view key) { return append(key, hashOf(key)); }

    // The same, with the key's hash from hashOf.
    bool append(std::string_view key, uint32_t hash)
    {
        if ((m_list.size() + 1) * 2 > m_slots.size()) {
            grow();
        }
        std::size_t slot = hash & m_mask;
        while (m_slots[slot].index != 0) {
            const Slot &s = m_slots[slot];
            if (s.hash == hash && foldedEqual(m_list[s.index - 1], key))
                return false;
            slot = (slot + 1) & m_mask;
        }
        m_list.push_back(key);
        m_slots[slot] = {static_cast<uint32_t>(m_list.size()), hash};
        return true;
    }

private:
    struct Slot
    {
        uint32_t index = 0; // 1-based position in the list; 0 marks an empty slot
        uint32_t hash = 0;  // kept so that growing never reads the keys again
    };

    void place(const Slot &s)
    {
        std::size_t slot = s.hash & m_mask;
        while (m_slots[slot].index != 0)
            slot = (slot + 1) & m_mask;
        m_slots[slot] = s;
    }

    void grow()
    {
        std::vector<Slot> old = std::move(m_slots);
        m_slots.assign(old.size() * 2, Slot {});
        m_mask = m_slots.size() - 1;
        for (const Slot &s : old)
            if (s.index != 0)
                place(s);
    }

    KeywordList &m_list;
    std::vector<Slot> m_slots;
    std::size_t m_mask = 0;
};

// At least the number of lines of text: one more than its line breaks (a CR LF pair is one).
std::size_t lineCountBound(std::string_view text)
{
    std::size_t breaks = 0;
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i)
        breaks += std::size_t(text[i] == '\n') |
            std::size_t(text[i] == '\r' && (i + 1 == size || text[i + 1] != '\n'));
    return breaks + 1;
}

int32_t checkedCount(std::size_t size)
{
    // Positions and maxima travel as 32-bit numbers.
    if (size > static_cast<std::size_t>(std::numeric_limits<int32_t>::max()))
        throw std::length_error("The keyword text is too large (2 GiB or more)");
    return static_cast<int32_t>(size);
}

} // namespace

void TextToKeywordList(std::string_view text, KeywordList &list, bool removeDuplicates,
                       const JobContext &context, std::vector<int32_t> *lineNumbers)
{
    list.clear();
    if (lineNumbers)
        lineNumbers->clear();
    text = text.substr(0, text.find('\0'));
    const int32_t total = checkedCount(text.size());
    const std::size_t expected = lineCountBound(text);
    list.reserve(expected);
    std::optional<FoldedKeywordSet> seen;
    if (removeDuplicates)
        seen.emplace(list, expected);
    if (lineNumbers)
        lineNumbers->reserve(expected);
    std::optional<std::string_view> pending;
    uint32_t pendingHash = 0;
    int32_t pendingLine = 0;
    int32_t line = 0;
    std::size_t done = 0;
    std::size_t since = 0;
    std::size_t pos = 0;
    const std::size_t size = text.size();
    while (pos < size) {
        context.CheckTerminate();
        std::size_t end = pos;
        while (end < size && text[end] != '\r' && text[end] != '\n')
            ++end;
        const std::string_view keyword = text.substr(pos, end - pos);
        done += keyword.size();
        since += keyword.size();
        if (seen) {
            // The table look-up of each keyword waits until the next line has been scanned,
            // so that its slot, prefetched now, is in the cache by then.
            const uint32_t hash = FoldedKeywordSet::hashOf(keyword);
            seen->prefetch(hash);
            if (pending && seen->append(*pending, pendingHash) && lineNumbers)
                lineNumbers->push_back(pendingLine);
            pending = keyword;
            pendingHash = hash;
            pendingLine = line;
        } else {
            list.push_back(keyword);
            if (lineNumbers)
                lineNumbers->push_back(line);
        }
        ++line;
        pos = end;
        if (pos < size && text[pos] == '\r') {
            ++pos;
            ++done;
            ++since;
        }
        if (pos < size && text[pos] == '\n') {
            ++pos;
            ++done;
            ++since;
        }
        if (since >= 100) {
            since = 0;
            context.PostProgress(static_cast<int32_t>(done), total, PreparingListText);
        }
    }
    if (pending && seen->append(*pending, pendingHash) && lineNumbers)
        lineNumbers->push_back(pendingLine);
    context.PostProgress(total, total, PreparingListText);
}

namespace {

// The joining pass over count keywords: each is handed to join, with "Preparing list:"
// progress after every hundredth and at the end.
template<typename Join>
void joinPass(int32_t count, const JobContext &context, Join join)
{
    int counter = 0;
    for (int32_t i = 0; i < count; ++i) {
        join(i);
        if (++counter == 100) {
            counter = 0;
            context.PostProgress(i + 1, count, PreparingListText);
        }
    }
    context.PostProgress(count, count, PreparingListText);
}

} // namespace

void KeywordLinesToSelection(std::vector<int32_t> &lines, std::vector<int32_t> &kept,
                             const JobContext &context)
{
    joinPass(checkedCount(lines.size()), context, [](int32_t) {});
    kept = std::move(lines);
}

std::string KeywordListToText(const KeywordList &list, const JobContext &context)
{
    const int32_t count = checkedCount(list.size());
    std::size_t length = 0;
    for (std::string_view keyword : list)
        length += keyword.size() + 2;
    std::string text;
    text.reserve(length);
    joinPass(count, context, [&](int32_t i) {
        text.append(list[i]);
        text.append("\r\n");
    });
    return text;
}
