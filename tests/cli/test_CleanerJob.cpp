// The cleaner's streaming job against the window's job: for any text and any operations they
// must give the same bytes, the same random order after a seed included.
#include "cli/CleanerJob.h"
#include "engine/JobRunner.h"
#include "engine/ProcessJob.h"
#include "engine/uCommon.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string windowResult(ProcessFlags operations, std::string text, const FilterOptions &options)
{
    RunJobOnWorker(ProcessJob,
                   {.Operations = operations, .KeywordText = &text, .Options = &options},
                   [](MessageBuffer::MessagePtr) {});
    return text;
}

std::string cleanerResult(ProcessFlags operations, const std::string &text,
                          const FilterOptions &options,
                          TextEncoding encoding = TextEncoding::Cp1251)
{
    std::string out;
    KeywordWriter writer(encoding, [&](std::string_view bytes) { out.append(bytes); });
    RunCleanerJob(text, operations, options, writer, nullptr);
    return out;
}

// Keywords from a small vocabulary in mixed letter case (Latin and Windows-1251 Cyrillic),
// with every kind of line break, blank lines, runs of spaces and odd bytes.
std::string randomText(std::mt19937 &random, int lines)
{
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
    static const char *const breaks[] = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n"};
    std::string text;
    for (int i = 0; i < lines; ++i) {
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

TEST(CleanerJob, GivesTheWindowsJobResultForEveryOperation)
{
    std::mt19937 random(20261216);
    FilterOptions options;
    options.ExcludeList = {"zq", "", "a b", "\xC5\xCB"}; // \xC5\xCB: upper-case of a Cyrillic pair
    options.MinWord = 1;
    options.MaxWord = 3;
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
        const std::string text = randomText(random, 1 + round * 37);
        for (const ProcessFlags operations : each) {
            SeedRandom(static_cast<uint32_t>(round));
            const std::string expected = windowResult(operations, text, options);
            SeedRandom(static_cast<uint32_t>(round));
            EXPECT_EQ(cleanerResult(operations, text, options), expected)
                << "operations " << int(operations) << ", round " << round;
        }
    }
}

TEST(CleanerJob, WritesLongKeywordsAndOtherEncodingsInPieces)
{
    // Longer than the writer's chunk, so that it goes out in several pieces.
    std::string longKeyword(3 << 20, 'x');
    longKeyword[12345] = '\xC6'; // a Cyrillic letter, three bytes less in UTF-16 than UTF-8
    const std::string text = "a\n" + longKeyword + "\nA";
    EXPECT_TRUE(cleanerResult(pfDuplicates, text, {}) == "a\r\n" + longKeyword + "\r\n");

    std::string utf8 = "a\r\n" + longKeyword + "\r\n";
    utf8.replace(3 + 12345, 1, "\xD0\x96");
    EXPECT_TRUE(cleanerResult(pfDuplicates, text, {}, TextEncoding::Utf8) == utf8);

    const std::string utf16 =
        cleanerResult(pfDuplicates, "\xC6\n" + std::string(1, 'b'), {}, TextEncoding::Utf16BE);
    EXPECT_EQ(utf16, std::string("\xFE\xFF\x04\x16\0\r\0\n\0b\0\r\0\n", 14));
}

} // namespace
