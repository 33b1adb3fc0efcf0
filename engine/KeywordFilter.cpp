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

void FilterPass(const KeywordList &keywords, KeywordList &kept, const JobContext &context)
{
    const ProcessFlags operations = context.Operations;
    const bool countTest = operations & (pfMinMaxWords | pfDoAll);
    const bool excludeTest = operations & (pfExcludes | pfDoAll);
    const bool lengthTest = operations & (pfMaxChars | pfDoAll);
    const FilterOptions &options = *context.Options;
    const ExclusionMatcher entries =
        searchableEntries(excludeTest ? options.ExcludeList : std::vector<std::string> {});

    const auto count = static_cast<int32_t>(keywords.size());
    kept.reserve(kept.size() + keywords.size());
    std::string upper;
    int counter = 0;
    for (int32_t j = 0; j < count; ++j) {
        context.CheckTerminate();
        const std::string_view keyword = keywords[j];
        bool keep = true;
        if (countTest || lengthTest) {
            const WordShape shape = wordShape(keyword);
            if (countTest) {
                if ((options.MinWord > 0 && shape.count < options.MinWord) ||
                    (options.MaxWord > 0 && shape.count > options.MaxWord))
                    keep = false;
            }
            if (keep && lengthTest && options.MaxChars > 0 &&
                shape.longest > static_cast<std::size_t>(options.MaxChars))
                keep = false;
        }
        if (keep && !entries.empty()) {
            upper.assign(keyword);
            UpperCaseInPlace(upper);
            keep = !entries.foundIn(upper);
        }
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
