/*
 * Checks how a keyword text is cut into a list of line starts and how such a list is handed over
 * at the end of a run. Both functions run through RunOnWorker, whose result carries the posted
 * progress messages. The split helper turns the starts back into strings, so the tables can state
 * plain keywords. Duplicate removal is also compared with a pairwise scan over random case
 * variants.
 */
#include "engine/KeywordCodec.h"

#include "tests/support/CaseBlindOracle.h"
#include "tests/support/JobHarness.h"
#include "text/CaseMapping.h"

#include <gtest/gtest.h>

#include <random>

namespace {

using Lines = std::vector<std::string>;

// The keywords a run reads from a keyword text, as strings.
Lines split(std::string_view text, bool removeDuplicates = false)
{
    // The list holds starts into this text rather than characters, so run has to live until the
    // strings are copied out below.
    const RunText run(text);
    KeywordList list;
    RunOnWorker(
        [&](const JobContext &c) { TextToKeywordList(run.lines, list, removeDuplicates, c); });
    Lines keywords;
    for (const int32_t start : list)
        keywords.emplace_back(run.lines.keyword(start));
    return keywords;
}

TEST(TextToKeywordList, SplitsAtEveryKindOfLineBreak)
{
    struct Case
    {
        const char *name;
        std::string text;
        bool dedupe;
        Lines expected;
    };
    // The NUL row passes its length, 6, because a std::string built from the bare literal would
    // end at the b.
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

TEST(TextToKeywordList, PostsPreparingListAfterEachHundredBytesAndAtTheEnd)
{
    // 25 lines of 10 bytes make 250. The reports count bytes, not lines: one at 100, one at 200
    // and the closing one at 250.
    std::string text;
    for (int i = 0; i < 25; ++i)
        text += "abcdefgh\r\n";
    KeywordList list;
    const RunText lines(text);
    auto run =
        RunOnWorker([&](const JobContext &c) { TextToKeywordList(lines.lines, list, false, c); });
    const std::vector<TUpdateMsg> expected = {Msg(umProgress, 100, 250, "Preparing list:"),
                                              Msg(umProgress, 200, 250, "Preparing list:"),
                                              Msg(umProgress, 250, 250, "Preparing list:")};
    EXPECT_EQ(run.messages, expected);

    // One line passes ten hundreds at once but yields a single step report, and the closing report
    // repeats its numbers.
    const RunText line(std::string(1000, 'x'));
    run = RunOnWorker([&](const JobContext &c) { TextToKeywordList(line.lines, list, false, c); });
    EXPECT_EQ(run.messages,
              (std::vector<TUpdateMsg> {Msg(umProgress, 1000, 1000, "Preparing list:"),
                                        Msg(umProgress, 1000, 1000, "Preparing list:")}));
}

TEST(KeywordListToText, HandsTheListOverWithTheProgressOfJoiningIt)
{
    // An empty list still gets its closing report, 0 of 0.
    KeywordList result;
    KeywordList empty;
    auto run = RunOnWorker([&](const JobContext &c) { KeywordListToText(empty, result, c); });
    EXPECT_TRUE(result.empty());
    EXPECT_EQ(run.messages, (std::vector<TUpdateMsg> {Msg(umProgress, 0, 0, "Preparing list:")}));

    KeywordList many(250);
    for (int32_t i = 0; i < 250; ++i)
        many[std::size_t(i)] = 249 - i;
    // Copied before the call, so that the comparison doesn't rest on what the call leaves in many.
    const KeywordList expected = many;
    run = RunOnWorker([&](const JobContext &c) { KeywordListToText(many, result, c); });
    EXPECT_EQ(result, expected);
    EXPECT_EQ(run.messages,
              (std::vector<TUpdateMsg> {Msg(umProgress, 100, 250, "Preparing list:"),
                                        Msg(umProgress, 200, 250, "Preparing list:"),
                                        Msg(umProgress, 250, 250, "Preparing list:")}));
}

TEST(TextToKeywordList, DeDuplicationEqualsThePairwiseScanOnCaseVariants)
{
    std::mt19937 random(7);
    // The literal is cut before the 1, which would otherwise be read as a third digit of the hex
    // escape.
    const std::string alphabet = "aAbB \xE0\xC0\xB8\xA8\xFF\xDF"
                                 "1";
    std::vector<std::string> storage;
    for (int i = 0; i < 3000; ++i) {
        std::string keyword;
        const int length = static_cast<int>(random() % 5);
        for (int k = 0; k < length; ++k)
            keyword.push_back(alphabet[random() % alphabet.size()]);
        storage.push_back(keyword);
    }
    std::string text;
    for (const std::string &k : storage)
        text += k + "\r\n";
    const Lines expected = PairwiseUnique(split(text));
    // Without repeats in the input the comparison below would pass even if nothing were removed.
    ASSERT_LT(expected.size(), storage.size());
    EXPECT_EQ(split(text, true), expected);
}

} // namespace
