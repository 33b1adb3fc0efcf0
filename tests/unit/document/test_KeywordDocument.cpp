#include "document/KeywordDocument.h"
#include "text/CaseMapping.h"
#include "text/WordCount.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <new>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>
#include <unistd.h>

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LORVANDINE_TEST_SANITIZED 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LORVANDINE_TEST_SANITIZED 1
#endif
#endif

namespace {

using namespace std::string_literals;

std::vector<std::string> Lines(const KeywordDocument &document)
{
    std::vector<std::string> lines;
    for (int64_t i = 0; i < document.lineCount(); ++i)
        lines.emplace_back(document.line(i));
    return lines;
}

using L = std::vector<std::string>;

// Every byte that is neither a blank nor a control byte, in order.
std::string PrintableBytes()
{
    std::string bytes;
    for (int byte = 0x21; byte <= 0xFF; ++byte)
        bytes += char(byte);
    return bytes;
}

struct LoadCase
{
    const char *name;
    std::string text;
    L lines;
    std::string exported;
};

class Load : public testing::TestWithParam<LoadCase>
{
};

TEST_P(Load, LinesAndTrimmedExport)
{
    KeywordDocument document;
    document.setText(GetParam().text);
    EXPECT_EQ(Lines(document), GetParam().lines);
    EXPECT_EQ(document.exportTrimmed(), GetParam().exported);
    EXPECT_EQ(document.keywordCount(), CountWords(document.exportTrimmed(), "\r\n"));
}

INSTANTIATE_TEST_SUITE_P(
    Rules, Load,
    testing::Values(LoadCase {"Empty", "", L {""}, ""},
                    LoadCase {"EmptyLineBetween", "a\r\n\r\nb", L {"a", "", "b"}, "a\r\n\r\nb"},
                    LoadCase {"TrailingBreak", "a\r\n", L {"a", ""}, "a"},
                    LoadCase {"LfCrIsOneBreak", "a\n\rb", L {"a", "b"}, "a\r\nb"},
                    LoadCase {"CrCrIsTwo", "a\r\rb", L {"a", "", "b"}, "a\r\n\r\nb"},
                    LoadCase {"LfLfIsTwo", "a\n\nb", L {"a", "", "b"}, "a\r\n\r\nb"},
                    LoadCase {"FormFeedBreaksAlone", "a\f\nb", L {"a", "", "b"}, "a\r\n\r\nb"},
                    LoadCase {"TabIsText", "\ta\tb\t", L {"\ta\tb\t"}, "a\tb"},
                    LoadCase {"NulBecomesQuestionMark", "a\0b"s, L {"a?b"}, "a?b"},
                    LoadCase {"VerticalTabKept", "a\vb", L {"a\vb"}, "a\vb"},
                    LoadCase {"OnlyBlanks", " \r\n\t\r\n", L {" ", "\t", ""}, ""},
                    LoadCase {"HighBytesKept", "\xEC\xE8\xF0\r\n\xA0x", L {"\xEC\xE8\xF0", "\xA0x"},
                              "\xEC\xE8\xF0\r\n\xA0x"},
                    LoadCase {"CrLfThenLoneCr", "a\r\n\rb", L {"a", "", "b"}, "a\r\n\r\nb"},
                    LoadCase {"LfCrThenLoneLf", "a\n\r\nb", L {"a", "", "b"}, "a\r\n\r\nb"},
                    LoadCase {"FormFeedIsABreak", "a\fb", L {"a", "b"}, "a\r\nb"},
                    LoadCase {"ControlBytesKeptInsideTrimmedAtTheEnds",
                              " \x01"
                              "a\x0B\x1F"
                              "b\t\r\n\x1F\n",
                              L {" \x01"
                                 "a\x0B\x1F"
                                 "b\t",
                                 "\x1F", ""},
                              "a\x0B\x1F"
                              "b"},
                    LoadCase {"BlankLinesTrimmedAtTheEndsKeptInside",
                              "\r\n \r\n  a  \r\n\r\n   b \r\n\r\n",
                              L {"", " ", "  a  ", "", "   b ", "", ""}, "a  \r\n\r\n   b"},
                    LoadCase {"EveryPrintableByteKept", PrintableBytes(), L {PrintableBytes()},
                              PrintableBytes()}),
    [](const auto &info) { return std::string(info.param.name); });

// Megabytes of every kind of line break: the wide scan must read each break as the byte-wise
// rule does, also where its blocks end.
TEST(KeywordDocument, LongTextLoadsAsTheByteWiseRule)
{
    const std::string pieces[] = {"kw", " ", "\t", "\r\n", "\n\r", "\r", "\n", "\f", "\0"s, "\xE9"};
    std::mt19937 random(11);
    std::string text;
    while (text.size() < 3'500'000)
        text += pieces[random() % std::size(pieces)];

    L expected(1);
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        if (byte == '\r' || byte == '\n' || byte == '\f') {
            expected.emplace_back();
            if (byte != '\f' && i + 1 < text.size() && text[i + 1] == (byte == '\r' ? '\n' : '\r'))
                ++i;
        } else {
            expected.back() += byte == '\0' ? '?' : byte;
        }
    }

    KeywordDocument document;
    document.setText(text);
    ASSERT_EQ(document.lineCount(), int64_t(expected.size()));
    EXPECT_TRUE(Lines(document) == expected);
}

TEST(KeywordDocument, ExportsARangeWithPartialLinesTrimmed)
{
    KeywordDocument document;
    document.setText("one\r\n two \r\nthree");
    // From inside "one" to inside "three".
    EXPECT_EQ(document.exportTrimmed(1, document.lineStart(2) + 2), "ne\r\n two \r\nth");
    EXPECT_EQ(document.exportTrimmed(3, 5), "");
    EXPECT_EQ(document.exportTrimmed(2, 2), "");
}

// A view lays out only the lines a change names: every way of replacing the whole list must
// name all the lines it replaced.
TEST(KeywordDocument, WholeListChangesNameEveryLineTheyReplace)
{
    KeywordDocument document;
    document.setText("a\r\nb\r\nc");
    std::vector<KeywordDocument::Change> changes;
    document.setListener(
        [&changes](const KeywordDocument::Change &change) { changes.push_back(change); });
    const auto expectWhole = [&](const char *what, int64_t before) {
        ASSERT_EQ(changes.size(), 1u) << what;
        EXPECT_EQ(changes[0].first, 0) << what;
        EXPECT_EQ(changes[0].removed, before) << what;
        EXPECT_EQ(changes[0].added, document.lineCount()) << what;
        EXPECT_EQ(changes[0].position, -1) << what;
        changes.clear();
    };
    document.setText("d\r\ne");
    expectWhole("setText", 3);
    document.takeText("f\r\ng\r\nh\r\ni");
    expectWhole("takeText", 2);
    document.replaceText("j");
    expectWhole("replaceText", 4);
    document.undo();
    expectWhole("undo of a whole step", 1);
    ASSERT_TRUE(document.keepKeywords({0, 2}));
    expectWhole("keepKeywords", 4);
    document.clear();
    expectWhole("clear", 3);
}

TEST(KeywordDocument, ReplaceIsOneStepAndUndoRedoRestore)
{
    KeywordDocument document;
    std::vector<KeywordDocument::Change> changes;
    document.setText("alpha\r\nbeta\r\ngamma");
    document.setListener(
        [&changes](const KeywordDocument::Change &change) { changes.push_back(change); });
    // "pha\nbeta\nga" becomes "X\r\nY": three lines replaced by two.
    const int64_t end = document.replace(2, document.lineStart(2) + 2, "X\r\nY");
    EXPECT_EQ(Lines(document), (L {"alX", "Ymma"}));
    EXPECT_EQ(end, 5);
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, 0);
    EXPECT_EQ(changes[0].removed, 3);
    EXPECT_EQ(changes[0].added, 2);
    // The bytes it touched: "pha\nbeta\nga" (11) became "X\nY" (3).
    const auto expectBytes = [&changes](int64_t position, int64_t removed, int64_t added) {
        ASSERT_EQ(changes.size(), 1u);
        EXPECT_EQ(changes[0].position, position);
        EXPECT_EQ(changes[0].removedBytes, removed);
        EXPECT_EQ(changes[0].addedBytes, added);
        changes.clear();
    };
    expectBytes(2, 11, 3);

    EXPECT_EQ(document.undo(), document.lineStart(2) + 2);
    EXPECT_EQ(Lines(document), (L {"alpha", "beta", "gamma"}));
    expectBytes(2, 3, 11);
    EXPECT_EQ(document.undo(), -1);
    EXPECT_EQ(document.redo(), 5);
    EXPECT_EQ(Lines(document), (L {"alX", "Ymma"}));
    EXPECT_FALSE(document.canRedo());

    // A new edit after an undo drops what could have been redone.
    document.undo();
    document.replace(0, 0, "new ");
    EXPECT_FALSE(document.canRedo());
    EXPECT_EQ(Lines(document), (L {"new alpha", "beta", "gamma"}));
}

TEST(KeywordDocument, TypedTextJoinsOneStepUntilABreak)
{
    KeywordDocument document;
    int64_t at = 0;
    for (const char *typed : {"a", "b", "c"})
        at = document.replace(at, at, typed, true);
    at = document.replace(at, at, "\r", true);
    at = document.replace(at, at, "d", true);
    EXPECT_EQ(Lines(document), (L {"abc", "d"}));
    document.undo();
    document.undo();
    EXPECT_EQ(Lines(document), (L {"abc"}));
    document.undo();
    EXPECT_EQ(Lines(document), (L {""}));
}

TEST(KeywordDocument, SetTextAndClearEmptyTheHistory)
{
    KeywordDocument document;
    document.replace(0, 0, "typed");
    document.setText("loaded");
    EXPECT_FALSE(document.canUndo());
    document.replace(0, 0, "x");
    document.clear();
    EXPECT_FALSE(document.canUndo());
    EXPECT_EQ(Lines(document), (L {""}));
}

// The count after every edit equals the full recount of the export, whatever the edits are.
TEST(KeywordDocument, CountFollowsRandomEditsAsTheFullRecount)
{
    std::mt19937 random(12);
    const std::string pieces[] = {"a", " ", "\t", "\r\n", "\n\n", "kw two", "", "\x01"};
    KeywordDocument document;
    document.setText("\r\n  first\r\n\r\n \t\r\nsecond third\r\n\r\n");
    for (int round = 0; round < 3000; ++round) {
        const int64_t size = document.size();
        const int64_t from = std::uniform_int_distribution<int64_t>(0, size)(random);
        const int64_t to =
            std::min(size, from + std::uniform_int_distribution<int64_t>(0, 6)(random));
        const int choice = std::uniform_int_distribution<int>(0, 9)(random);
        if (choice == 8)
            document.undo();
        else if (choice == 9)
            document.redo();
        else
            document.replace(from, to, pieces[choice], choice % 2 == 0);
        ASSERT_EQ(document.keywordCount(), CountWords(document.exportTrimmed(), "\r\n"))
            << "round " << round << ": " << document.exportTrimmed();
    }
}

struct KeepCase
{
    const char *name;
    std::string text;
    std::vector<int32_t> kept;
};

class Keep : public testing::TestWithParam<KeepCase>
{
};

// Keeping lines gives the same document as loading the kept lines of the export, each
// followed by CR LF.
TEST_P(Keep, SameAsLoadingTheKeptLines)
{
    KeywordDocument document;
    document.setText(GetParam().text);
    document.replace(0, 0, "");
    const std::string exported = document.exportTrimmed();
    std::vector<std::string> exportedLines;
    for (std::size_t from = 0;;) {
        const std::size_t at = exported.find("\r\n", from);
        exportedLines.push_back(exported.substr(from, at - from));
        if (at == std::string::npos)
            break;
        from = at + 2;
    }
    std::string joined;
    for (const int32_t k : GetParam().kept)
        joined += exportedLines[std::size_t(k)] + "\r\n";
    KeywordDocument expected;
    expected.setText(joined);

    // The run names each kept line by where it begins in the trimmed text.
    const std::string_view trimmed = document.trimmedText();
    std::vector<int32_t> lineStarts = {0};
    for (std::size_t at = trimmed.find('\n'); at != std::string_view::npos;
         at = trimmed.find('\n', at + 1))
        lineStarts.push_back(int32_t(at + 1));
    std::vector<int32_t> starts;
    for (const int32_t k : GetParam().kept)
        starts.push_back(lineStarts[std::size_t(k)]);

    const L before = Lines(document);
    ASSERT_TRUE(document.keepKeywords(starts));
    EXPECT_EQ(Lines(document), Lines(expected));
    EXPECT_EQ(document.keywordCount(), expected.keywordCount());
    // One step takes the run back.
    document.undo();
    EXPECT_EQ(Lines(document), before);
    EXPECT_FALSE(document.canUndo());
}

INSTANTIATE_TEST_SUITE_P(Lines, Keep,
                         testing::Values(KeepCase {"SomeInOrder", "a\r\nb\r\nc\r\nd", {0, 2}},
                                         KeepCase {"PermutedWithTrimmedEnds",
                                                   "\r\n  a \r\n\r\nb\r\n c  \r\n \r\n",
                                                   {2, 0, 1}},
                                         KeepCase {"NoneKept", "a\r\nb", {}},
                                         KeepCase {"OneLine", "\t only\t", {0}}),
                         [](const auto &info) { return std::string(info.param.name); });

struct CaseText
{
    const char *name;
    std::string text;
};

void PrintTo(const CaseText &text, std::ostream *out)
{
    *out << text.name;
}

// Every byte a line can hold inside a word, after a space and at a line's start, each
// followed by a letter that shows whether the byte began a word.
std::string EveryByteInEveryPlace()
{
    std::string text;
    for (int byte = 1; byte <= 0xFF; ++byte) {
        if (byte == '\r' || byte == '\n' || byte == '\f')
            continue;
        const char b = char(byte);
        text += "x"s + b + "a " + b + "b\r\n" + b + "C\r\n";
    }
    return text;
}

// Each byte of 0x80..0xBF, where the case pairs other than a..z and а..я lie, alone among
// plain letters in a block of the size the document converts at a time.
std::string HighBytesAmongPlainLetters()
{
    std::string text;
    for (int byte = 0x80; byte <= 0xBF; ++byte)
        text += std::string(61, 'q') + " " + char(byte) + "Z\r\n";
    return text;
}

// Many blocks of the size the document converts at a time, words crossing them, blocks with
// and without a letter outside a..z and а..я, and long runs with a word beginning after one.
std::string WordsAcrossBlocks()
{
    std::string text(16383, 'x');
    text += " ab";
    text.resize(32767, 'Y');
    text += "YY cd";
    std::mt19937 random(5);
    const std::string pieces[] = {"\xEF\xF0\xE8", "\xCC\xC8\xD0", " ", "\r\n",
                                  "\xB8",         "\xA8",         "Ab"};
    while (text.size() < 100'000)
        text += pieces[random() % std::size(pieces)];
    return text;
}

// The conversion the window made before the document could change case itself: the trimmed
// export converted by CaseMapping as a whole string, its lines joined by CR LF.
std::string ConvertedExport(std::string exported, CaseChange kind)
{
    switch (kind) {
    case CaseChange::Upper:
        UpperCaseInPlace(exported);
        break;
    case CaseChange::Lower:
        LowerCaseInPlace(exported);
        break;
    case CaseChange::Title:
        TitleCaseInPlace(exported);
        break;
    }
    return exported;
}

std::string CaseTestName(const testing::TestParamInfo<std::tuple<CaseText, CaseChange>> &info)
{
    static const char *const kinds[] = {"Upper", "Lower", "Title"};
    return std::string(std::get<0>(info.param).name) + kinds[int(std::get<1>(info.param))];
}

class ChangeCase : public testing::TestWithParam<std::tuple<CaseText, CaseChange>>
{
};

// The document gives what exporting, converting and loading back gave, byte for byte, line
// index and count included, as one step that undo and redo exchange.
TEST_P(ChangeCase, SameAsConvertingTheExportAndLoadingItBack)
{
    const auto &[input, kind] = GetParam();
    KeywordDocument document;
    document.setText("before");
    document.replaceText(std::string(input.text));
    const std::string original(document.text(0, document.size()));
    const L originalLines = Lines(document);
    KeywordDocument expected;
    expected.setText(ConvertedExport(document.exportTrimmed(), kind));

    std::vector<KeywordDocument::Change> changes;
    document.setListener(
        [&changes](const KeywordDocument::Change &change) { changes.push_back(change); });
    const int64_t linesBefore = document.lineCount();
    document.changeCase(kind);
    ASSERT_EQ(document.text(0, document.size()), expected.text(0, expected.size()));
    EXPECT_TRUE(Lines(document) == Lines(expected));
    EXPECT_EQ(document.keywordCount(), expected.keywordCount());
    ASSERT_EQ(changes.size(), 1u);
    EXPECT_EQ(changes[0].first, 0);
    EXPECT_EQ(changes[0].removed, linesBefore);
    EXPECT_EQ(changes[0].added, document.lineCount());

    EXPECT_EQ(document.undo(), 0);
    EXPECT_EQ(document.text(0, document.size()), original);
    EXPECT_TRUE(Lines(document) == originalLines);
    EXPECT_EQ(document.redo(), 0);
    EXPECT_EQ(document.text(0, document.size()), expected.text(0, expected.size()));
    EXPECT_EQ(document.keywordCount(), expected.keywordCount());
    // The steps before stay behind it.
    document.undo();
    document.undo();
    EXPECT_EQ(Lines(document), L {"before"});
}

INSTANTIATE_TEST_SUITE_P(
    Texts, ChangeCase,
    testing::Combine(
        testing::Values(
            CaseText {"Empty", ""}, CaseText {"OnlyBlanks", " \r\n\t\r\n"},
            CaseText {"Latin", "hello wORLD\r\nsecond LINE"},
            CaseText {"Cyrillic",
                      "\xEF\xF0\xE8\xE2\xE5\xF2 \xCC\xC8\xD0\r\n\xDF\xCD\xC2\xC0\xD0\xDC"},
            CaseText {"Yo", "\xB8\xEB\xEA\xE0 \xA8\xCB\xCA\xC0 \xE5\xB8\xC0\xA8"},
            CaseText {"MixedDelimiters", "a\tb c\r\nd  e\n\rf\rg\fh\x0Bi\xA0j"},
            CaseText {"EmptyLinesInside", "ab\r\n\r\n\r\ncd\r\n \r\nef"},
            CaseText {"BlanksAtBothEnds", "\r\n \t\x01 abc DEF \t\r\n\r\n ghi \x1F\r\n \r\n\r\n"},
            CaseText {"OneWord", "w"}, CaseText {"EveryByteInEveryPlace", EveryByteInEveryPlace()},
            CaseText {"HighBytesAmongPlainLetters", HighBytesAmongPlainLetters()},
            CaseText {"WordsAcrossBlocks", WordsAcrossBlocks()}),
        testing::Values(CaseChange::Upper, CaseChange::Lower, CaseChange::Title)),
    CaseTestName);

TEST(KeywordDocument, KeepRefusesOffsetsThatStartNoLine)
{
    KeywordDocument document;
    document.setText("a\r\nb");
    // Offsets inside a line, past the end or negative name no keyword of the text.
    EXPECT_FALSE(document.keepKeywords({1}));
    EXPECT_FALSE(document.keepKeywords({0, 3}));
    EXPECT_FALSE(document.keepKeywords({-1}));
    EXPECT_EQ(Lines(document), (L {"a", "b"}));
}

} // namespace

namespace {

// The document's content through its line index: lines joined by '\n'.
std::string Joined(const KeywordDocument &document)
{
    std::string text;
    for (int64_t i = 0; i < document.lineCount(); ++i)
        text.append(i > 0 ? "\n" : "").append(document.line(i));
    return text;
}

} // namespace

TEST(KeywordDocumentHistory, WholeListStepsUndoBehindTypingAndRedo)
{
    KeywordDocument document;
    document.setText("one\r\ntwo");
    const int64_t at = document.replace(3, 3, "s", true);
    document.replaceText("pasted\r\nlist\r\n");
    EXPECT_EQ(Lines(document), (L {"pasted", "list", ""}));
    // Typing after the replacement does not join the typing before it.
    document.replace(0, 0, "x", true);

    EXPECT_EQ(document.undo(), 0);
    EXPECT_EQ(Lines(document), (L {"pasted", "list", ""}));
    EXPECT_EQ(document.undo(), 0);
    EXPECT_EQ(Lines(document), (L {"ones", "two"}));
    EXPECT_EQ(document.keywordCount(), 2);
    EXPECT_EQ(document.undo(), 3);
    EXPECT_EQ(Lines(document), (L {"one", "two"}));
    EXPECT_FALSE(document.canUndo());

    EXPECT_EQ(document.redo(), at);
    document.redo();
    EXPECT_EQ(Lines(document), (L {"pasted", "list", ""}));
    EXPECT_EQ(document.keywordCount(), 2);
    document.redo();
    EXPECT_EQ(Lines(document), (L {"xpasted", "list", ""}));
    EXPECT_FALSE(document.canRedo());

    // Clearing is a step too, and a replacement that changes nothing is still one step: undo
    // after it leaves the list as it was, not the step before.
    document.replaceText("");
    document.replaceText("");
    document.undo();
    EXPECT_EQ(Lines(document), L {""});
    document.undo();
    EXPECT_EQ(Lines(document), (L {"xpasted", "list", ""}));
}

TEST(KeywordDocumentHistory, OldestStepsGoFirstWhenTheBudgetIsFull)
{
    KeywordDocument document;
    document.setHistoryFloor(0);
    const std::string lists[] = {std::string(1000, 'a'), std::string(1000, 'b'),
                                 std::string(1000, 'c'), std::string(1000, 'd')};
    document.setText(lists[0]);
    for (int i = 1; i < 4; ++i)
        document.replaceText(std::string(lists[i]));
    // Twice a list of 1000 bytes holds two old lists and their bookkeeping, not three.
    EXPECT_LE(document.historyBytes(), document.historyBound());
    EXPECT_LT(document.historyBound(), 3 * std::size_t(document.size()));
    document.undo();
    EXPECT_EQ(Lines(document), L {lists[2]});
    document.undo();
    EXPECT_EQ(Lines(document), L {lists[1]});
    EXPECT_FALSE(document.canUndo());

    // The newest step stays whatever it costs: a cleared long list can be brought back, and
    // the bound, twice that list, keeps the typing before it but not the lists before that.
    document.redo();
    document.redo();
    document.replace(0, 0, "typed");
    document.replaceText("");
    EXPECT_TRUE(document.canUndo());
    document.undo();
    EXPECT_EQ(Lines(document), L {"typed" + lists[3]});
    document.undo();
    EXPECT_EQ(Lines(document), L {lists[3]});
    EXPECT_FALSE(document.canUndo());
    document.redo();

    // With room enough every step stays.
    document.setHistoryFloor(std::size_t(1) << 20);
    for (int i = 0; i < 4; ++i)
        document.replaceText(std::string(lists[i]));
    for (int i = 2; i >= 0; --i) {
        document.undo();
        EXPECT_EQ(Lines(document), L {lists[i]});
    }
    document.undo();
    EXPECT_EQ(Lines(document), L {"typed" + lists[3]});
}

// Random edits, whole-list replacements, runs and case changes against a list of the states
// they made: every undo gives the state before, every redo the one after, and the line index
// and the count always agree with the text. With a small bound, whole lists of every size
// around it: steps may be dropped, oldest first, but never the newest one that replaced the
// whole list, nor anything after it.
class KeywordDocumentModel : public testing::TestWithParam<std::size_t>
{
};

TEST_P(KeywordDocumentModel, FollowsAModelOfStates)
{
    const std::size_t floor = GetParam();
    std::mt19937 random(17);
    const auto pick = [&random](int64_t low, int64_t high) {
        return std::uniform_int_distribution<int64_t>(low, high)(random);
    };
    const std::string pieces[] = {"a", " ", "\r\n", "\n\n", "kw two", "", "\t", "Xy \xB8\xC9"};
    const auto piecesOf = [&](std::size_t length) {
        std::string text;
        while (text.size() < length)
            text += pieces[pick(0, 7)];
        return text;
    };
    KeywordDocument document;
    document.setHistoryFloor(floor);
    document.setText("alpha\r\n beta \r\n\r\ngamma");
    std::vector<std::string> states {Joined(document)};
    // The state the newest whole-list step made (0 for none, or when an edit after undoing it
    // dropped it), and the oldest state undo still reaches.
    std::size_t newestWhole = 0;
    std::size_t current = 0;
    std::size_t oldest = 0;
    // An edit is a step even when it puts back the same bytes, and so is every whole-list
    // replacement.
    const auto changed = [&](bool step, bool wholeList) {
        if (!step)
            return;
        states.resize(current + 1);
        states.push_back(Joined(document));
        ++current;
        if (wholeList)
            newestWhole = current;
        else if (newestWhole > current)
            newestWhole = 0;
    };
    for (int round = 0; round < 2000; ++round) {
        const int choice = int(pick(0, 10));
        if (choice <= 3) {
            const int64_t from = pick(0, document.size());
            const int64_t to = std::min(document.size(), from + pick(0, 8));
            const std::string &piece = pieces[pick(0, 7)];
            document.replace(from, to, piece);
            changed(from < to || !piece.empty(), false);
        } else if (choice == 4) {
            // Short lists, and lists just under, at and over the bound and its half.
            const std::size_t sizes[] = {0, 12, floor / 2, floor, floor + 50, 2 * floor + 50};
            const std::size_t size = std::min<std::size_t>(sizes[pick(0, 5)], 1 << 14);
            document.replaceText(piecesOf(std::size_t(pick(0, int64_t(size)))));
            changed(true, true);
        } else if (choice == 5) {
            // A run's result: some lines of the trimmed text, named by where they begin.
            const std::string_view trimmed = document.trimmedText();
            std::vector<int32_t> kept;
            for (std::size_t start = 0; start < trimmed.size();
                 start = trimmed.find('\n', start) + 1) {
                if (pick(0, 2) > 0)
                    kept.push_back(int32_t(start));
                if (trimmed.find('\n', start) == std::string_view::npos)
                    break;
            }
            std::shuffle(kept.begin(), kept.end(), random);
            if (document.keepKeywords(kept))
                changed(true, true);
        } else if (choice == 10) {
            document.changeCase(CaseChange(pick(0, 2)));
            changed(true, true);
        } else if (choice <= 7) {
            if (document.undo() >= 0)
                --current;
            ASSERT_EQ(Joined(document), states[current]) << "undo, round " << round;
        } else {
            if (document.redo() >= 0)
                ++current;
            ASSERT_EQ(Joined(document), states[current]) << "redo, round " << round;
        }
        // Undo reaches back no further than before, and at least to the state before the
        // newest whole-list step.
        ASSERT_LE(document.undoableSteps(), current);
        const std::size_t reach = current - document.undoableSteps();
        ASSERT_GE(reach, oldest) << "round " << round;
        oldest = reach;
        if (newestWhole > 0) {
            ASSERT_LT(oldest, newestWhole) << "round " << round << ": a whole-list step dropped";
        }
        ASSERT_EQ(document.lineCount(),
                  1 + std::count(states[current].begin(), states[current].end(), '\n'));
        ASSERT_EQ(document.keywordCount(), CountWords(document.exportTrimmed(), "\r\n"))
            << "round " << round;
    }
    while (document.undo() >= 0)
        --current;
    EXPECT_EQ(current, oldest);
    EXPECT_EQ(Joined(document), states[oldest]);
    while (document.redo() >= 0)
        ++current;
    EXPECT_EQ(Joined(document), states[current]);
    EXPECT_EQ(current + 1, states.size());
    if (floor >= (std::size_t(1) << 20)) {
        EXPECT_EQ(oldest, 0u) << "nothing is dropped while everything fits";
        EXPECT_EQ(document.droppedListSteps(), 0u);
    } else {
        EXPECT_GT(oldest, 0u) << "the bound was never reached";
        EXPECT_GT(document.droppedListSteps(), 0u);
    }
}

// The usual floor, which all of this fits in, and one that the longer lists exceed.
INSTANTIATE_TEST_SUITE_P(Bounds, KeywordDocumentModel,
                         testing::Values(std::size_t(64) << 20, std::size_t(2000)));

namespace {

// A list of about bytes bytes, its keywords tagged so that lists of different tags differ.
std::string TaggedList(std::size_t bytes, char tag)
{
    // Lines of a tag, some words and seven digits counted up in place: few lines, as the
    // index, not the bytes, is what each step rebuilds.
    std::string line = std::string(1, tag) + " keyword of a longer list 0000000\n";
    std::string text;
    text.reserve(bytes + line.size());
    while (text.size() < bytes) {
        text += line;
        for (std::size_t digit = line.size() - 2; ++line[digit] > '9'; --digit)
            line[digit] = '0';
    }
    return text;
}

// A document driven as the window drives it, with the list of states its steps made: each
// action is one step.
class Session
{
public:
    explicit Session(std::size_t floor)
    {
        document.setHistoryFloor(floor);
        states.push_back(Text());
    }

    // The Paste button, a loaded file or a drop.
    void paste(std::string text)
    {
        record([&] { document.replaceText(std::move(text)); });
    }
    // Ctrl+V at the caret, with nothing selected.
    void editorPaste(std::string_view text)
    {
        record([&] { document.replace(0, 0, text); });
    }
    // Ctrl+A, then Ctrl+V, typing or Delete.
    void selectAllPaste(std::string_view text)
    {
        record([&] { document.replace(0, document.size(), text); });
    }
    void type(std::string_view text)
    {
        record([&] { document.replace(document.size(), document.size(), text, true); });
    }
    // A run that keeps three keywords of four.
    void run()
    {
        record([&] {
            std::vector<int32_t> kept;
            const std::string_view lines = document.trimmedText();
            for (std::size_t at = 0, i = 0; at < lines.size(); ++i) {
                if (i % 4 != 3)
                    kept.push_back(int32_t(at));
                const std::size_t end = lines.find('\n', at);
                at = end == std::string_view::npos ? lines.size() : end + 1;
            }
            ASSERT_TRUE(document.keepKeywords(kept));
        });
    }
    // The Clear button.
    void clear()
    {
        record([&] { document.replaceText(std::string()); });
    }
    std::size_t state() const { return states.size() - 1; }

    // Undo goes back state by state at least to mark, and redo forward to the newest state.
    void expectReachable(std::size_t mark)
    {
        std::size_t current = state();
        while (document.undo() >= 0) {
            --current;
            ASSERT_EQ(Text(), states[current]) << "undo to state " << current;
        }
        EXPECT_LE(current, mark) << "the list of state " << mark << " was dropped";
        while (document.redo() >= 0)
            ++current;
        EXPECT_EQ(current, state());
        EXPECT_EQ(Text(), states.back());
    }

    KeywordDocument document;

private:
    // A state by its size and hash, as lists of tens of megabytes are compared often.
    std::pair<int64_t, std::size_t> Text() const
    {
        return {document.size(), std::hash<std::string_view>()(document.text(0, document.size()))};
    }

    template<typename Action>
    void record(Action action)
    {
        action();
        states.push_back(Text());
        // The buffers the history holds, capacities counted, stay within the bound.
        EXPECT_LE(document.historyBytes(), document.historyBound()) << "after state " << state();
    }

    std::vector<std::pair<int64_t, std::size_t>> states;
};

struct HistorySequence
{
    const char *name;
    // Drives a session whose floor is given; returns the state undo must still reach.
    std::size_t (*actions)(Session &session, std::size_t floor);
    // Whether the bound dropped a list a user could want back.
    bool noted;
};

void PrintTo(const HistorySequence &sequence, std::ostream *out)
{
    *out << sequence.name;
}

// Lists of three quarters of the floor, so that two of them exceed it (and twice that, which
// exceeds it alone), and long enough to be a large edit.
std::size_t ListBytes(std::size_t floor)
{
    return std::max(floor / 4 * 3, 2 * KeywordDocument::LargeEdit);
}

const HistorySequence HistorySequences[] = {
    {"PasteRunClearTwoUndosGiveThePaste",
     [](Session &session, std::size_t floor) {
         session.paste(TaggedList(ListBytes(floor), 'a'));
         const std::size_t pasted = session.state();
         session.run();
         session.clear();
         return pasted;
     },
     false},
    {"AnOversizedBufferCostsItsBytes",
     [](Session &session, std::size_t floor) {
         // An owner that announced far more than it sent.
         std::string text;
         text.reserve(4 * floor + (std::size_t(1) << 20));
         text.append(TaggedList(1000, 'a'));
         session.paste(std::move(text));
         const std::size_t pasted = session.state();
         session.run();
         session.clear();
         EXPECT_LT(session.document.historyBytes(), std::size_t(4) << 10);
         return pasted;
     },
     false},
    {"SelectAllReplaceAfterPasteThenTyping",
     [](Session &session, std::size_t floor) {
         session.paste(TaggedList(2 * ListBytes(floor), 'a'));
         const std::size_t pasted = session.state();
         session.selectAllPaste("two\nlines");
         session.type("x");
         return pasted;
     },
     false},
    {"SelectAllReplaceAfterEditorPasteThenTyping",
     [](Session &session, std::size_t floor) {
         session.editorPaste(TaggedList(2 * ListBytes(floor), 'a'));
         const std::size_t pasted = session.state();
         session.selectAllPaste("two\nlines");
         session.type("x");
         return pasted;
     },
     false},
    {"SelectAllDeleteAfterEditorPasteThenTyping",
     [](Session &session, std::size_t floor) {
         session.editorPaste(TaggedList(2 * ListBytes(floor), 'a'));
         const std::size_t pasted = session.state();
         session.selectAllPaste("");
         session.type("x");
         return pasted;
     },
     false},
    // The empty list before the first paste and a list pasted again go, unnoted.
    {"StartListAndARepeatedListAreNoNews",
     [](Session &session, std::size_t floor) {
         const std::string list = TaggedList(ListBytes(floor), 'a');
         session.paste(list);
         session.clear();
         session.paste(list);
         const std::size_t pasted = session.state();
         session.clear();
         return pasted;
     },
     false},
    {"ADifferentListDroppedIsNews",
     [](Session &session, std::size_t floor) {
         for (const char tag : {'a', 'b', 'c', 'd'})
             session.paste(TaggedList(ListBytes(floor), tag));
         return session.state() - 2;
     },
     true},
    // A list over the floor, then short ones: its step goes, and its buffer with it.
    {"DroppedStepsGiveTheirMemoryBack",
     [](Session &session, std::size_t floor) {
         session.paste(TaggedList(2 * ListBytes(floor), 'a'));
         for (const char *list : {"one\ntwo", "three", "four\n"})
             session.paste(list);
         EXPECT_LT(session.document.historyBytes(), std::size_t(4) << 10);
         return session.state() - 2;
     },
     true},
};

} // namespace

class KeywordDocumentSequence
    : public testing::TestWithParam<std::tuple<HistorySequence, std::size_t>>
{
};

TEST_P(KeywordDocumentSequence, KeepsWhatAUserWantsBack)
{
    const auto &[sequence, floor] = GetParam();
    Session session(floor);
    const std::size_t mark = sequence.actions(session, floor);
    EXPECT_EQ(session.document.droppedListSteps() > 0, sequence.noted);
    session.expectReachable(mark);
}

INSTANTIATE_TEST_SUITE_P(Bounds, KeywordDocumentSequence,
                         testing::Combine(testing::ValuesIn(HistorySequences),
                                          testing::Values(std::size_t(64) << 20,
                                                          std::size_t(2000))),
                         [](const auto &info) {
                             return std::string(std::get<0>(info.param).name) +
                                 (std::get<1>(info.param) > 2000 ? "Usual" : "Small");
                         });

namespace {

// Lets this process map only so many more bytes until the end of the scope, so that a large
// allocation fails as it would on a machine out of memory.
class AddressSpaceLimit
{
public:
    explicit AddressSpaceLimit(std::size_t extra)
    {
        std::size_t pages = 0;
        std::ifstream("/proc/self/statm") >> pages;
        getrlimit(RLIMIT_AS, &m_saved);
        rlimit limit = m_saved;
        limit.rlim_cur = rlim_t(pages * std::size_t(sysconf(_SC_PAGESIZE)) + extra);
        setrlimit(RLIMIT_AS, &limit);
    }
    ~AddressSpaceLimit() { setrlimit(RLIMIT_AS, &m_saved); }
    AddressSpaceLimit(const AddressSpaceLimit &) = delete;
    AddressSpaceLimit &operator=(const AddressSpaceLimit &) = delete;

private:
    rlimit m_saved {};
};

} // namespace

TEST(KeywordDocumentHistory, AListWithoutMemoryToLoadLeavesTheOldOneAndItsHistory)
{
#ifdef LORVANDINE_TEST_SANITIZED
    GTEST_SKIP() << "the sanitizers reserve more address space than the limit leaves";
#endif
    KeywordDocument document;
    document.setText("old\r\nlist");
    document.replace(0, 0, "typed ");
    // 64 MB of line breaks, whose line index would take 512 MB.
    std::string text(std::size_t(64) << 20, '\n');
    {
        const AddressSpaceLimit limit(std::size_t(128) << 20);
        EXPECT_THROW(document.replaceText(std::move(text)), std::bad_alloc);
    }
    EXPECT_EQ(Lines(document), (L {"typed old", "list"}));
    EXPECT_EQ(document.keywordCount(), 2);
    document.undo();
    EXPECT_EQ(Lines(document), (L {"old", "list"}));
}
