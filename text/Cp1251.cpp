/*
 * Turns a UTF-16 code unit into its Windows-1251 byte: ASCII and the main Cyrillic range by
 * arithmetic, the rest by binary search in a sorted copy of HighTable.
 */
#include "text/Cp1251.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// The 64 high-table characters sorted by code, for the reverse look-up.
struct ReverseTable
{
    std::array<std::pair<char16_t, unsigned char>, 64> entries {};

    ReverseTable()
    {
        for (int i = 0; i < 64; ++i)
            entries[i] = {cp1251::HighTable[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(entries.begin(), entries.end());
    }
};

const ReverseTable &reverseTable()
{
    // Built once, on the first call that needs it; C++ makes this initialization thread-safe.
    static const ReverseTable table;
    return table;
}

} // namespace

unsigned char UnicodeToCp1251(char16_t ch, bool *ok)
{
    unsigned char result = '?';
    bool found = true;
    if (ch < 0x80) {
        result = static_cast<unsigned char>(ch);
    } else if (ch >= 0x0410 && ch <= 0x044F) {
        result = static_cast<unsigned char>(0xC0 + (ch - 0x0410));
    } else {
        const auto &entries = reverseTable().entries;
        // For example, U+0451 is entry 56 of HighTable, which gives 0x80 + 56 = 0xB8.
        auto it = std::lower_bound(entries.begin(), entries.end(), ch,
                                   [](const auto &entry, char16_t c) { return entry.first < c; });
        found = it != entries.end() && it->first == ch;
        if (found)
            result = it->second;
    }
    // Only ok tells a real '?' from a failed look-up.
    if (ok)
        *ok = found;
    return result;
}
