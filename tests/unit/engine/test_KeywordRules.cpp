/*
 * Checks the keyword filter against fixed tables and against a slow reference that walks each
 * keyword word by word. FindTextNoCase and SplitWords serve that reference and have tables of
 * their own, since a mistake in them would spoil the comparison. The filter helper builds one
 * KeywordRules and asks it about each keyword in turn, keeping their order. The last test looks at
 * the progress reports of a whole run.
 */
#include "engine/KeywordRules.h"

#include "tests/support/RunHarness.h"
#include "text/CaseMapping.h"

#include <gtest/gtest.h>

#include <random>
#include <string_view>

namespace {

// Test oracles: the filter's tests written out the slow, obvious way, keyword by keyword.

// The 1-based position of the first occurrence of find in source at or after start, letters
// compared through UpperCaseTable; 0 when there is none or either text is empty.
int32_t FindTextNoCase(std::string_view find, std::string_view source, int32_t start)
{
    // Positions count from 1, so a start below 1 would read before the beginning of source.
    if (find.empty() || source.empty() || start < 1)
        return 0;
    const auto findLength = static_cast<int64_t>(find.size());
    // The last position where find still fits: "ca" in "abca" gives 4 - 2 + 1 = 3. Signed
    // arithmetic matters here, as "abcd" in "abc" gives 0 and the loop is skipped, where an
    // unsigned difference could wrap.
    const auto last = static_cast<int64_t>(source.size()) - findLength + 1;
    for (int64_t p = start; p <= last; ++p) {
        bool match = true;
        for (int64_t k = 0; k < findLength && match; ++k) {
            // Where char is signed, a byte such as \xE0 is negative and would index before the
            // table, hence the cast.
            const auto s = static_cast<unsigned char>(source[p - 1 + k]);
            const auto f = static_cast<unsigned char>(find[k]);
            match = s == f || UpperCaseTable[s] == UpperCaseTable[f];
        }
        if (match)
            return static_cast<int32_t>(p);
    }
    return 0;
}

// Cuts a keyword at every space; a last empty piece is dropped.
void SplitWords(std::string_view keyword, std::vector<std::string_view> &words)
{
    // The pieces are views into keyword, valid only as long as its characters are.
    words.clear();
    std::size_t pos = 0;
    // A space at the very end leaves pos equal to the size, which is how the last empty piece gets
    // lost: "car " gives "car" alone. With "car  " the second space still cuts off one empty piece
    // before the loop ends.
    while (pos < keyword.size()) {
        const std::size_t space = keyword.find(' ', pos);
        if (space == std::string_view::npos) {
            words.push_back(keyword.substr(pos));
            return;
        }
        words.push_back(keyword.substr(pos, space - pos));
        pos = space + 1;
    }
}

TEST(FindTextNoCase, FindsTheFirstPositionIgnoringCaseThroughTheTable)
{
    struct Case
    {
        const char *name;
        std::string find, source;
        int32_t start, expected;
    };
    const Case cases[] = {
        {"at start", "free", "freebies", 1, 1},
        {"case ignored", "FREE", "getfreebies", 1, 4},
        {"from start position", "a", "abca", 2, 4},
        {"last candidate", "ca", "abca", 1, 3},
        {"longer than source", "abcd", "abc", 1, 0},
        {"empty find", "", "abc", 1, 0},
        {"empty source", "a", "", 1, 0},
        {"absent", "xyz", "abc", 1, 0},
        {"cyrillic case", "\xC0\xE1", "x\xE0\xC1", 1, 2},
        {"yo pair", "\xB8", "\xA8", 1, 1},
        {"micro matches only itself", "\xB5", "\xCC", 1, 0},
        {"start past end", "a", "a", 2, 0},
    };
    for (const Case &c : cases)
        EXPECT_EQ(FindTextNoCase(c.find, c.source, c.start), c.expected) << c.name;
}

TEST(SplitWords, CutsAtSpacesAndDropsAnEmptyLastPiece)
{
    struct Case
    {
        const char *name;
        std::string keyword;
        std::vector<std::string> words;
    };
    const Case cases[] = {
        {"empty", "", {}},
        {"one space", " ", {""}},
        {"two words", "buy car", {"buy", "car"}},
        {"double space", "buy  car", {"buy", "", "car"}},
        {"leading space", " car", {"", "car"}},
        {"one trailing space", "car ", {"car"}},
        {"two trailing spaces", "car  ", {"car", ""}},
        {"tab is no separator", "a\tb", {"a\tb"}},
    };
    // Shared by the cases, so words left over from an earlier case would show up as a failure.
    std::vector<std::string_view> words;
    for (const Case &c : cases) {
        SplitWords(c.keyword, words);
        EXPECT_EQ(std::vector<std::string>(words.begin(), words.end()), c.words) << c.name;
    }
}

std::vector<std::string> filter(ProcessFlags operations, const std::vector<std::string> &keywords,
                                const COptions &options)
{
    // The rules are built once and then asked about each keyword, as a run over a list would use
    // them.
    const KeywordRules rules(operations, options);
    std::vector<std::string> kept;
    for (const std::string &keyword : keywords)
        if (rules.keeps(keyword))
            kept.push_back(keyword);
    return kept;
}

using Lines = std::vector<std::string>;

TEST(KeywordRules, DropsKeywordsThatFailAnEnabledTest)
{
    COptions free;
    free.ExcludeList = {"free"};
    COptions odd;
    odd.ExcludeList = {"buy car", "", "\xE0\xE1"};
    COptions min2;
    min2.MinWord = 2;
    COptions max2;
    max2.MaxWord = 2;
    // With a minimum above the maximum no count passes both tests: the four words of "a b c d" are
    // fewer than 5 and more than 3.
    COptions crossed;
    crossed.MinWord = 5;
    crossed.MaxWord = 3;
    COptions chars6;
    chars6.MaxChars = 6;
    COptions none;
    struct Case
    {
        const char *name;
        ProcessFlags operations;
        // A reference, so the rows share the options objects above, which have to outlive the
        // table.
        const COptions &options;
        Lines input, expected;
    };
    // Empty pieces count as words. "buy  car" has three and exceeds a maximum of 2, while "red car
    // " has two because the piece after its last space is dropped. In the same way " " has one
    // word and "" has none. The length limit applies to a single word, so "buy laptop" passes a
    // limit of 6 with its ten characters.
    const Case cases[] = {
        {"exclusion inside a word, any case",
         pfExcludes,
         free,
         {"get freebies now", "FREE ebook", "fre e"},
         {"fre e"}},
        {"entries with a space or empty never match; cyrillic folds",
         pfExcludes,
         odd,
         {"buy car", "x", "\xC0\xC1 y"},
         {"buy car", "x"}},
        {"too few words", pfMinMaxWords, min2, {"car", "red car", "", " "}, {"red car"}},
        {"too many words",
         pfMinMaxWords,
         max2,
         {"buy red car", "buy  car", "red car "},
         {"red car "}},
        {"crossed limits drop all", pfMinMaxWords, crossed, {"a b c d", "a"}, {}},
        {"word length", pfMaxChars, chars6, {"buy laptop", "buy laptops"}, {"buy laptop"}},
        {"limits of 0 are off", pfDoAll, none, {"", " ", "a b c"}, {"", " ", "a b c"}},
        {"duplicates alone tests nothing", pfDuplicates, min2, {"car"}, {"car"}},
        {"tests of other bits stay off", pfExcludes, chars6, {"buy laptops"}, {"buy laptops"}},
        {"do all enables every test", pfDoAll, chars6, {"buy laptops", "ok"}, {"ok"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(filter(c.operations, c.input, c.options), c.expected) << c.name;
}

// The tests as a keyword-by-keyword walk over split words and FindTextNoCase.
bool keptByReference(std::string_view keyword, ProcessFlags ops, const COptions &o)
{
    std::vector<std::string_view> words;
    SplitWords(keyword, words);
    const auto count = static_cast<int32_t>(words.size());
    // A test runs when its own bit or pfDoAll is set, and a limit of 0 or less switches that limit
    // off.
    if ((ops & (pfMinMaxWords | pfDoAll)) &&
        ((o.MinWord > 0 && count < o.MinWord) || (o.MaxWord > 0 && count > o.MaxWord)))
        return false;
    // Entries are searched for inside one word at a time. Words hold no spaces, so an entry with a
    // space can't match, and an empty entry gets 0 from FindTextNoCase.
    for (std::string_view word : words) {
        if (ops & (pfExcludes | pfDoAll))
            for (const std::string &entry : o.ExcludeList)
                if (FindTextNoCase(entry, word, 1) > 0)
                    return false;
        // The check for a limit above 0 has to be there: compared with a limit of 0, each word of
        // one byte or more would be dropped.
        if ((ops & (pfMaxChars | pfDoAll)) && o.MaxChars > 0 &&
            word.size() > static_cast<std::size_t>(o.MaxChars))
            return false;
    }
    return true;
}

TEST(KeywordRules, AgreesWithTheWordByWordWalkOnRandomKeywords)
{
    std::mt19937 random(11);
    // The space stands twice to make it more frequent, giving more words and more empty pieces.
    // The x may follow the escape directly because it is no hex digit.
    const std::string alphabet = "aAbB  \xE0\xC0x";
    auto word = [&](int maxLength) {
        std::string s;
        const int length = static_cast<int>(random() % (maxLength + 1));
        for (int i = 0; i < length; ++i)
            s.push_back(alphabet[random() % alphabet.size()]);
        return s;
    };
    for (int round = 0; round < 40; ++round) {
        COptions options;
        // Entries of 0 to 3 characters, so empty ones and ones with spaces turn up as well.
        for (int i = 0; i < 3; ++i)
            options.ExcludeList.push_back(word(3));
        // Ranges from -1 to 2, 3 and 4, so limits that are off and crossed limits both occur. The
        // cast comes before the subtraction, as an unsigned 0 minus 1 would wrap.
        options.MinWord = static_cast<int32_t>(random() % 4) - 1;
        options.MaxWord = static_cast<int32_t>(random() % 5) - 1;
        options.MaxChars = static_cast<int32_t>(random() % 6) - 1;
        // Sets exactly one of the five lowest bits, so a round runs under a single flag.
        const ProcessFlags ops = static_cast<ProcessFlags>(1u << (random() % 5));
        Lines input, expected;
        for (int i = 0; i < 200; ++i) {
            input.push_back(word(20)); // long enough to take the eight-byte steps
            if (keptByReference(input.back(), ops, options))
                expected.push_back(input.back());
        }
        ASSERT_EQ(filter(ops, input, options), expected) << "round " << round;
    }
}

TEST(FilterPass, PostsProgressEveryHundredKeywordsAndAtTheEnd)
{
    const KeywordText k250(std::vector<std::string>(250, "k"));
    RunRecord run = RecordRun(k250.lines, pfExcludes);
    EXPECT_EQ(run.texts(RunPass::Filtering),
              (std::vector<std::string> {"Processed keywords: 100 of 250",
                                         "Processed keywords: 200 of 250",
                                         "Processed keywords: 250 of 250"}));
    EXPECT_EQ(run.reports.back(), (Report {RunPass::Joining, 250, 250, "Preparing list:"}));

    // 200 is itself a multiple of 100, so the step report and the closing report carry the same
    // numbers and both are expected.
    const KeywordText k200(std::vector<std::string>(200, "k"));
    run = RecordRun(k200.lines, pfExcludes);
    EXPECT_EQ(run.texts(RunPass::Filtering),
              (std::vector<std::string> {"Processed keywords: 100 of 200",
                                         "Processed keywords: 200 of 200",
                                         "Processed keywords: 200 of 200"}));
}

} // namespace
