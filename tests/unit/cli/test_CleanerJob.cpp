// The cleaner's streamed run and the run the window gathers against an oracle written straight
// from the rules, one keyword at a time: for any text and any operations all three must give
// the same bytes, the same random order after a seed included.
#include "cli/CleanerJob.h"
#include "engine/uCommon.h"
#include "text/CaseMapping.h"
#include "text/ReadLinesInPlace.h"
#include "text/Trim.h"

#include "tests/support/CaseBlindOracle.h"
#include "tests/support/RunHarness.h"

#include <algorithm>

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

// The window's path: the editor's trimmed text, read by the keyword reader, run by the job.
std::string windowResult(ProcessFlags operations, const std::string &text, const COptions &options)
{
    // ReadLinesInPlace works inside the buffer and returns how many bytes remain in use, so it
    // gets a copy of the caller's text, and the resize cuts off the leftover tail. Without the
    // resize stale bytes would be read as keywords.
    std::string lines = text;
    lines.resize(ReadLinesInPlace(lines.data(), lines.size()));
    const KeywordLines keywords(TrimControls(lines));
    // The run gives start offsets, not strings, in the order of the result, so a shuffle shows
    // here as offsets out of order. Each offset is turned back into its keyword by the
    // KeywordLines it came from.
    const KeywordList kept = RecordRun(keywords, operations, options).kept;
    std::string result;
    for (const int32_t start : kept)
        result.append(keywords.keyword(start)).append("\r\n");
    return result;
}

// Runs the same line reading and trimming as windowResult, but collects the bytes the writer hands
// to its callback, already in the asked encoding. The pieces are simply joined, so their number
// and size do not matter to the comparison.
std::string cleanerResult(ProcessFlags operations, const std::string &text, const COptions &options,
                          TextEncoding encoding = TextEncoding::Cp1251)
{
    std::string lines = text;
    lines.resize(ReadLinesInPlace(lines.data(), lines.size()));
    std::string out;
    KeywordWriter writer(encoding, [&](std::string_view bytes) { out.append(bytes); });
    RunCleanerJob(KeywordLines(TrimControls(lines)), operations, options, writer, nullptr);
    return out;
}

// The rules written out one keyword at a time, sharing no code with the core.
std::string oracleResult(ProcessFlags operations, const std::string &text, const COptions &options)
{
    // The cast matters: where char is signed, the bytes from 0x80 up are negative and would count
    // as blank, which would trim Cyrillic letters away.
    const auto blank = [](char c) {
        return static_cast<unsigned char>(c) <= 0x20;
    };
    std::size_t from = 0;
    std::size_t to = text.size();
    while (from < to && blank(text[from]))
        ++from;
    while (to > from && blank(text[to - 1]))
        --to;
    std::vector<std::string> keywords;
    // A text of blanks alone has no keywords at all. Starting with an empty one regardless would
    // add a line of its own to the result.
    if (from < to)
        keywords.emplace_back();
    for (std::size_t i = from; i < to; ++i) {
        const char c = text[i];
        if (c == '\r' || c == '\n' || c == '\f') {
            // Two different break bytes side by side are one break, two equal ones are two, and a
            // form feed never pairs. So "a\n\r\nb" pairs the first two breaks, takes the last \n
            // alone, and gives "a", "" and "b".
            if (c != '\f' && i + 1 < to && text[i + 1] == (c == '\r' ? '\n' : '\r'))
                ++i;
            keywords.emplace_back();
        } else {
            // A NUL inside the text becomes a question mark, while NULs at either end are already
            // gone with the blanks.
            keywords.back() += c == '\0' ? '?' : c;
        }
    }
    // Each step runs when its own flag or pfDoAll is set, and the steps keep this order:
    // duplicates, then the filters, then the shuffle.
    if (operations & (pfDuplicates | pfDoAll))
        keywords = PairwiseUnique(keywords);
    const auto contains = [](const std::string &word, const std::string &entry) {
        // An empty entry would match at once, since the comparison below would end at k = 0, and
        // so exclude every keyword with a word in it.
        if (entry.empty() || entry.size() > word.size())
            return false;
        for (std::size_t p = 0; p + entry.size() <= word.size(); ++p) {
            std::size_t k = 0;
            while (k < entry.size() &&
                   UpperCaseTable[static_cast<unsigned char>(word[p + k])] ==
                       UpperCaseTable[static_cast<unsigned char>(entry[k])])
                ++k;
            if (k == entry.size())
                return true;
        }
        return false;
    };
    // Words are cut at every single space, so a run of spaces holds empty words that count: "a  b"
    // has three. Just one empty word at the end is dropped, so "a " has one word, "a  " has two
    // and an empty keyword has none.
    const auto passes = [&](const std::string &keyword) {
        std::vector<std::string> words(1);
        for (const char c : keyword) {
            if (c == ' ')
                words.emplace_back();
            else
                words.back() += c;
        }
        if (words.back().empty())
            words.pop_back();
        const auto count = static_cast<int32_t>(words.size());
        // A limit of zero or less is no limit, even when the operation is on.
        if ((operations & (pfMinMaxWords | pfDoAll)) &&
            ((options.MinWord > 0 && count < options.MinWord) ||
             (options.MaxWord > 0 && count > options.MaxWord)))
            return false;
        // Entries are looked for inside one word at a time, so an entry with a space can match
        // nothing. The length limit too is for each word and not for the whole keyword.
        for (const std::string &word : words) {
            if (operations & (pfExcludes | pfDoAll))
                for (const std::string &entry : options.ExcludeList)
                    if (contains(word, entry))
                        return false;
            if ((operations & (pfMaxChars | pfDoAll)) && options.MaxChars > 0 &&
                static_cast<int32_t>(word.size()) > options.MaxChars)
                return false;
        }
        return true;
    };
    std::vector<std::string> kept;
    for (const std::string &k : keywords)
        if (passes(k))
            kept.push_back(k);
    // Indices are shuffled, and only those of the kept keywords, because the draws depend on how
    // many there are. An order of 2, 0, 1 turns "a", "b", "c" into "c", "a", "b".
    if (operations & (pfShuffle | pfDoAll)) {
        std::vector<int32_t> order(kept.size());
        for (std::size_t j = 0; j < order.size(); ++j)
            order[j] = static_cast<int32_t>(j);
        ShuffleArray(order);
        std::vector<std::string> shuffled;
        for (const int32_t j : order)
            shuffled.push_back(kept[std::size_t(j)]);
        kept = shuffled;
    }
    std::string result;
    for (const std::string &k : kept)
        result += k + "\r\n";
    return result;
}

// Keywords from a small vocabulary in mixed letter case (Latin and Windows-1251 Cyrillic),
// with every kind of line break, blank lines, runs of spaces and odd bytes.
std::string randomText(std::mt19937 &random, int lines)
{
    // The letter pairs do not all lie equally far apart: \xCF and \xEF differ by 0x20, but \xA8
    // and \xB8 by 0x10, so folding case by one fixed offset would fail here. The empty word leaves
    // spaces at the start, the end or doubled.
    static const char *const words[] = {
        "buy",
        "CAR",
        "Car",
        "red",
        "\xCF\xF0\xE8\xE2\xE5\xF2",
        "\xEF\xF0\xE8\xE2\xE5\xF2",
        "\xA8\xEB\xEA\xE0",
        "\xB8\xEB\xEA\xE0",
        "zq1",
        "ZQ1x",
        "longwordhere",
        "\x80\x98\xFF",
        "",
    };
    static const char *const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n", "\f", " \t\r\n"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
        // Zero words give a blank line, and four go over the test's MaxWord of 3.
        const int count = static_cast<int>(random() % 5);
        for (int w = 0; w < count; ++w) {
            if (w > 0)
                text += random() % 7 == 0 ? "  " : " ";
            text += words[random() % std::size(words)];
        }
        text += breaks[random() % std::size(breaks)];
    }
    return text;
}

TEST(CleanerJob, WindowAndCleanerGiveTheOraclesResultForEveryOperation)
{
    // The seed is fixed and randomText takes plain remainders of the generator's numbers, so every
    // run on every platform gets the same texts.
    std::mt19937 random(20261216);
    COptions options;
    options.ExcludeList = {"zq", "", "a b", "\xC5\xCB"}; // \xC5\xCB: upper-case of a Cyrillic pair
    options.MinWord = 1;
    options.MaxWord = 3;
    // Of the vocabulary only "longwordhere", with its 12 letters, is over this limit.
    options.MaxChars = 8;
    const ProcessFlags each[] = {pfExcludes,
                                 pfDuplicates,
                                 pfMinMaxWords,
                                 pfMaxChars,
                                 pfShuffle,
                                 pfDoAll,
                                 pfDuplicates | pfShuffle,
                                 pfExcludes | pfMaxChars | pfDuplicates};
    for (int round = 0; round < 20; ++round) {
        // From 1 line in the first round to 704 in the last, so both tiny and longer texts are
        // covered.
        const std::string text = randomText(random, 1 + round * 37);
        for (const ProcessFlags operations : each) {
            // Seeded anew before each of the three runs, because they draw from one shared
            // generator. Otherwise the second run would go on where the first stopped and shuffle
            // differently.
            SeedRandom(static_cast<uint32_t>(round));
            const std::string expected = oracleResult(operations, text, options);
            SeedRandom(static_cast<uint32_t>(round));
            EXPECT_EQ(windowResult(operations, text, options), expected)
                << "window, operations " << int(operations) << ", round " << round;
            SeedRandom(static_cast<uint32_t>(round));
            EXPECT_EQ(cleanerResult(operations, text, options), expected)
                << "cleaner, operations " << int(operations) << ", round " << round;
        }
    }
}

TEST(CleanerJob, WritesLongKeywordsAndOtherEncodingsInPieces)
{
    // Longer than the writer's chunk, so that it goes out in several pieces.
    std::string longKeyword(3 << 20, 'x');
    longKeyword[12345] = '\xC6'; // a Cyrillic letter, three bytes less in UTF-16 than UTF-8
    // The last "A" repeats the first "a" but for its case, so the expected results end after the
    // long keyword.
    const std::string text = "a\n" + longKeyword + "\nA";
    // Compared inside EXPECT_TRUE, so that a failure does not print strings of 3 MiB.
    EXPECT_TRUE(cleanerResult(pfDuplicates, text, {}) == "a\r\n" + longKeyword + "\r\n");

    std::string utf8 = "a\r\n" + longKeyword + "\r\n";
    // The 3 skips "a\r\n" in front of the keyword. One byte becomes two here, so everything after
    // it moves up by one.
    utf8.replace(3 + 12345, 1, "\xD0\x96");
    EXPECT_TRUE(cleanerResult(pfDuplicates, text, {}, TextEncoding::Utf8) == utf8);

    const std::string utf16 =
        cleanerResult(pfDuplicates, "\xC6\n" + std::string(1, 'b'), {}, TextEncoding::Utf16BE);
    // The length is given because the literal holds NULs, at the first of which it would otherwise
    // end: seven units of two bytes, the byte-order mark included, make 14.
    EXPECT_EQ(utf16, std::string("\xFE\xFF\x04\x16\0\r\0\n\0b\0\r\0\n", 14));
}

} // namespace
