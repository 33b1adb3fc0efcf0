// A text gives the cleaner exactly the keywords that the window shows after pasting it: both
// read it with the one keyword reader and trim it the same way.
#include "tests/support/CleanerTest.h"

#include "document/KeywordDocument.h"
#include "tests/support/RunHarness.h"

#include <string>
#include <vector>

namespace {

using Keywords = std::vector<std::string>;

// The window's path: the text loaded into the document, the run reading its trimmed text in
// place, the kept keywords as the document shows them afterwards.
Keywords windowKeywords(const std::string &bytes)
{
    KeywordDocument document;
    document.setText(bytes);
    const KeywordLines lines(document.trimmedText());
    const KeywordList kept = RecordRun(lines, pfExcludes).kept;
    EXPECT_TRUE(document.keepKeywords(kept));
    Keywords keywords;
    // Every kept keyword is followed by a line break, so the last line is always empty.
    for (int64_t i = 0; i + 1 < document.lineCount(); ++i)
        keywords.emplace_back(document.line(i));
    return keywords;
}

Keywords splitCrLf(const std::string &out)
{
    Keywords keywords;
    for (std::size_t from = 0; from < out.size();) {
        const std::size_t at = out.find("\r\n", from);
        keywords.push_back(out.substr(from, at - from));
        from = at + 2;
    }
    return keywords;
}

class SameKeywords : public CleanerTest
{
};

TEST_F(SameKeywords, WindowAndCleanerReadEveryLineBreakAlike)
{
    struct Case
    {
        const char *name;
        std::string bytes;
        Keywords expected;
    };
    const Case cases[] = {
        {"CR LF", "a\r\nb", {"a", "b"}},
        {"LF CR", "a\n\rb", {"a", "b"}},
        {"lone CR and lone LF", "a\rb\nc", {"a", "b", "c"}},
        {"LF CR then CR LF", "a\n\r\r\nb", {"a", "", "b"}},
        {"FF", "a\fb\f\fc", {"a", "b", "", "c"}},
        {"the report's mix", "a\n\rb\n\fc", {"a", "b", "", "c"}},
        {"blank lines and spaces at both ends",
         " \r\n\t\n  a b  \r\n\r\nc \r\n \r\n",
         {"a b  ", "", "c"}},
        {"final break", "a\r\nb\r\n", {"a", "b"}},
        {"no final break", "a\r\nb", {"a", "b"}},
        {"only blanks", " \r\n\f\t", {}},
        {"spaces inside kept", "a  b\r\n c", {"a  b", " c"}},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(windowKeywords(c.bytes), c.expected);
        const Result cleaner = run({"--excludes"}, c.bytes);
        EXPECT_EQ(cleaner.status, 0) << cleaner.err;
        EXPECT_EQ(splitCrLf(cleaner.out), c.expected);
    }
}

TEST_F(SameKeywords, NulIsAQuestionMarkInTheWindowAndAnErrorInTheCleaner)
{
    const std::string bytes("a\r\nb\0c", 6);
    EXPECT_EQ(windowKeywords(bytes), (Keywords {"a", "b?c"}));
    const Result cleaner = run({"--excludes"}, bytes);
    EXPECT_EQ(cleaner.status, 2);
    EXPECT_EQ(cleaner.out, "");
    EXPECT_NE(cleaner.err.find("line 2"), std::string::npos) << cleaner.err;
}

} // namespace
