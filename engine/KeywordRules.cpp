#include "engine/KeywordRules.h"

#include "engine/ExclusionMatcher.h"
#include "text/CaseMapping.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The exclusion entries in upper case, as one matcher that reads the keyword through
// UpperCaseTable: an entry matches where its bytes and the word's agree through that table, and
// no upper-case copy of the keyword is made. An entry with a space can never lie inside one
// word, and an empty entry never matches, so both are left out; any other entry found in the
// keyword lies inside one word.
ExclusionMatcher searchableEntries(const std::vector<std::string> &excludeList)
{
    std::vector<std::string> entries;
    entries.reserve(excludeList.size());
    for (const std::string &entry : excludeList) {
        if (entry.empty() || entry.find(' ') != std::string::npos)
            continue;
        std::string upper = entry;
        UpperCaseInPlace(upper);
        entries.push_back(std::move(upper));
    }
    return ExclusionMatcher(entries, &UpperCaseTable);
}

struct WordShape
{
    int64_t count = 0;
    std::size_t longest = 0;
};

// The number of words (the pieces between spaces, an empty last piece not counted) and the
// length of the longest, without splitting. Spaces are found eight bytes at a time.
WordShape wordShape(std::string_view keyword)
{
    WordShape shape;
    const char *p = keyword.data();
    const std::size_t n = keyword.size();
    std::size_t runStart = 0; // where the piece being read began
    auto space = [&](std::size_t at) {
        ++shape.count;
        shape.longest = std::max(shape.longest, at - runStart);
        runStart = at + 1;
    };
    std::size_t i = 0;
    if constexpr (std::endian::native == std::endian::little) {
        constexpr uint64_t low7 = 0x7F7F7F7F7F7F7F7Full;
        constexpr uint64_t spaces = 0x2020202020202020ull;
        for (; i + 8 <= n; i += 8) {
            uint64_t word;
            std::memcpy(&word, p + i, 8);
            const uint64_t x = word ^ spaces;
            // The high bit of every byte that is 0 in x, that is a space in word; exact, with
            // no carries between bytes.
            for (uint64_t found = ~(((x & low7) + low7) | x | low7); found != 0; found &= found - 1)
                space(i + static_cast<std::size_t>(std::countr_zero(found)) / 8);
        }
    }
    for (; i < n; ++i)
        if (p[i] == ' ')
            space(i);
    const std::size_t run = n - runStart;
    shape.longest = std::max(shape.longest, run);
    if (run > 0)
        ++shape.count; // the last piece counts only when it is not empty
    return shape;
}

} // namespace

KeywordRules::KeywordRules(ProcessFlags operations, const COptions &options)
    : m_countTest(operations & (pfMinMaxWords | pfDoAll))
    , m_lengthTest((operations & (pfMaxChars | pfDoAll)) && options.MaxChars > 0)
    , m_minWord(options.MinWord)
    , m_maxWord(options.MaxWord)
    , m_maxChars(options.MaxChars)
    , m_entries(searchableEntries(
          operations & (pfExcludes | pfDoAll) ? options.ExcludeList : std::vector<std::string> {}))
{
    m_countTest = m_countTest && (m_minWord > 0 || m_maxWord > 0);
}

bool KeywordRules::keeps(std::string_view keyword) const
{
    if (m_countTest || m_lengthTest) {
        const WordShape shape = wordShape(keyword);
        if (m_countTest &&
            ((m_minWord > 0 && shape.count < m_minWord) ||
             (m_maxWord > 0 && shape.count > m_maxWord)))
            return false;
        if (m_lengthTest && shape.longest > static_cast<std::size_t>(m_maxChars))
            return false;
    }
    return m_entries.empty() || !m_entries.foundIn(keyword);
}
