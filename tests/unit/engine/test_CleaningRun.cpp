/*
 * Checks how a cleaning run breaks a text into keywords, which of them it keeps and what progress
 * it reports. A text becomes a RunText or KeywordText, RecordRun works through its lines under a
 * set of flags, and the tests read the kept list and the reports of one pass from the record. Kept
 * entries are starts, which mean something only together with the lines they came from.
 */
#include "engine/CleaningRun.h"
#include "engine/uCommon.h"

#include "tests/support/CaseBlindOracle.h"
#include "tests/support/RunHarness.h"
#include "text/CaseMapping.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <random>

namespace {

using Lines = std::vector<std::string>;

// The keywords a run reads from a keyword text, as strings.
Lines split(std::string_view text, bool removeDuplicates = false)
{
    // Has to outlive the loop below, which looks each kept start up in its lines.
    const RunText run(text);
    const KeywordList list = RecordRun(run.lines, removeDuplicates ? pfDuplicates : 0).kept;
    Lines keywords;
    for (const int32_t start : list)
        keywords.emplace_back(run.lines.keyword(start));
    return keywords;
}

TEST(CleaningRun, ReadsEveryKindOfLineBreak)
{
    struct Case
    {
        const char *name;
        std::string text;
        bool dedupe;
        Lines expected;
    };
    // The text with a NUL is given its length, 6, because a bare literal would end at the NUL and
    // lose the "c".
    const Case cases[] = {
        {"CR LF, CR and LF", "a\r\nb\rc\nd", false, {"a", "b", "c", "d"}},
        {"LF CR is one break", "a\n\rb", false, {"a", "b"}},
        {"FF ends a line", "a\fb", false, {"a", "b"}},
        {"blank line", "a\r\n\r\nb", false, {"a", "", "b"}},
        {"final break adds nothing", "a\r\n", false, {"a"}},
        {"empty text", "", false, {}},
        {"spaces kept", " a  b ", false, {" a  b "}},
        {"NUL read as a question mark", std::string("a\r\nb\0c", 6), false, {"a", "b?c"}},
        {"only first empty line kept", "a\r\n\r\nb\r\n\r\nc", true, {"a", "", "b", "c"}},
        {"case variants dropped", "Buy Car\r\nbuy car\r\nBUY CAR", true, {"Buy Car"}},
        {"trailing space differs", "buy car\r\nbuy car ", true, {"buy car", "buy car "}},
        {"cyrillic case folded",
         "\xC0\xC1\r\n\xE0\xE1\r\n\xA8\r\n\xB8",
         true,
         {"\xC0\xC1", "\xA8"}},
        {"accents differ", "cafe\r\ncaf\xE9", true, {"cafe", "caf\xE9"}},
    };
    for (const Case &c : cases)
        EXPECT_EQ(split(c.text, c.dedupe), c.expected) << c.name;
}

TEST(CleaningRun, ReportsReadingAfterEachHundredBytesAndAtTheEnd)
{
    // 25 lines of 10 bytes make 250, so reports fall at 100, at 200 and at the end.
    std::string text;
    for (int i = 0; i < 25; ++i)
        text += "abcdefgh\r\n";
    const RunText lines(text);
    const std::vector<Report> expected = {{RunPass::Reading, 100, 250, "Preparing list:"},
                                          {RunPass::Reading, 200, 250, "Preparing list:"},
                                          {RunPass::Reading, 250, 250, "Preparing list:"}};
    EXPECT_EQ(RecordRun(lines.lines, 0).of(RunPass::Reading), expected);

    // A single line passes ten hundreds but is reported once when read, then once more at the end,
    // hence two equal reports.
    const RunText line(std::string(1000, 'x'));
    EXPECT_EQ(RecordRun(line.lines, 0).of(RunPass::Reading),
              (std::vector<Report> {{RunPass::Reading, 1000, 1000, "Preparing list:"},
                                    {RunPass::Reading, 1000, 1000, "Preparing list:"}}));
}

TEST(CleaningRun, HandsTheKeptKeywordsOverWithTheProgressOfJoiningThem)
{
    const RunText empty("");
    RunRecord run = RecordRun(empty.lines, 0);
    EXPECT_TRUE(run.kept.empty());
    EXPECT_EQ(run.of(RunPass::Joining),
              (std::vector<Report> {{RunPass::Joining, 0, 0, "Preparing list:"}}));

    // Equal keywords all stay without pfDuplicates, and their starts still tell them apart.
    const KeywordText many(std::vector<std::string>(250, "k"));
    for (const ProcessFlags operations : {ProcessFlags(0), pfShuffle}) {
        SeedRandom(1);
        run = RecordRun(many.lines, operations);
        // A shuffle may hand the starts over in any order, so only the sorted lists can be
        // compared; the unshuffled order is checked after the loop.
        KeywordList sorted = run.kept;
        std::sort(sorted.begin(), sorted.end());
        EXPECT_EQ(sorted, many.starts);
        EXPECT_EQ(run.of(RunPass::Joining),
                  (std::vector<Report> {{RunPass::Joining, 100, 250, "Preparing list:"},
                                        {RunPass::Joining, 200, 250, "Preparing list:"},
                                        {RunPass::Joining, 250, 250, "Preparing list:"}}));
    }
    EXPECT_EQ(RecordRun(many.lines, 0).kept, many.starts);
}

TEST(CleaningRun, DeDuplicationEqualsThePairwiseScanOnCaseVariants)
{
    std::mt19937 random(7);
    // The literal is split before the 1, which would otherwise be read as another digit of the
    // \xDF escape.
    const std::string alphabet = "aAbB \xE0\xC0\xB8\xA8\xFF\xDF"
                                 "1";
    std::vector<std::string> storage;
    for (int i = 0; i < 3000; ++i) {
        std::string keyword;
        // Lengths of 0 to 4 over twelve bytes make repeats, case variants and empty keywords
        // frequent.
        const int length = static_cast<int>(random() % 5);
        for (int k = 0; k < length; ++k)
            keyword.push_back(alphabet[random() % alphabet.size()]);
        storage.push_back(keyword);
    }
    std::string text;
    for (const std::string &k : storage)
        text += k + "\r\n";
    const Lines expected = PairwiseUnique(split(text));
    // Without a dropped keyword the comparison below would prove nothing.
    ASSERT_LT(expected.size(), storage.size());
    EXPECT_EQ(split(text, true), expected);
}

} // namespace
