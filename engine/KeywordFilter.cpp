#include "engine/KeywordFilter.h"

#include "engine/ExclusionMatcher.h"
#include "text/CaseMapping.h"

#include <algorithm>
#include <string>
#include <vector>

namespace {

// The exclusion entries in upper case, as one matcher. An entry matches where its bytes and the
// word's agree through UpperCaseTable, so a plain search in the upper-cased keyword finds the
// same occurrences. An entry with a space can
// never lie inside one word, and an empty entry never matches, so both are left out; any other
// entry found in the keyword lies inside one word.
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
    return ExclusionMatcher(entries);
}

struct WordShape
{
    int64_t count = 0;
    std::size_t longest = 0;
};

// The number of words (the pieces between spaces, an empty last piece not counted) and the
// length of the longest, without splitting.
WordShape wordShape(std::string_view keyword)
{
    WordShape shape;
    std::size_t run = 0;
    for (char c : keyword) {
        if (c == ' ') {
            ++shape.count;
            shape.longest = std::max(shape.longest, run);
            run = 0;
        } else {
            ++run;
        }
    }
    shape.longest = std::max(shape.longest, run);
    if (run > 0)
        ++shape.count; // the last piece counts only when it is not empty
    return shape;
}

} // namespace

KeywordRules::KeywordRules(ProcessFlags operations, const FilterOptions &options)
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

bool KeywordRules::keeps(std::string_view keyword)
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
    if (!m_entries.empty()) {
        m_upper.assign(keyword);
        UpperCaseInPlace(m_upper);
        return !m_entries.foundIn(m_upper);
    }
    return true;
}

void FilterPass(const KeywordList &keywords, KeywordList &kept, const JobContext &context)
{
    KeywordRules rules(context.Operations, *context.Options);
    const auto count = static_cast<int32_t>(keywords.size());
    kept.reserve(kept.size() + keywords.size());
    int counter = 0;
    for (int32_t j = 0; j < count; ++j) {
        context.CheckTerminate();
        const std::string_view keyword = keywords[j];
        const bool keep = rules.keeps(keyword);
        if (keep)
            kept.push_back(keyword);
        if (++counter == 100) {
            counter = 0;
            context.PostProgress(j + 1, count,
                                 "Processed keywords: " + std::to_string(j + 1) + " of " +
                                     std::to_string(count));
        }
    }
    context.PostProgress(count, count,
                         "Processed keywords: " + std::to_string(count) + " of " +
                             std::to_string(count));
}
