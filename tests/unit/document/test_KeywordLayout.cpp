#include "document/KeywordLayout.h"

#include <gtest/gtest.h>

#include <iterator>
#include <ostream>
#include <random>
#include <string>
#include <string_view>
#include <vector>

using Row = KeywordLayout::Row;

void PrintTo(const Row &row, std::ostream *out)
{
    *out << "{line " << row.line << ", " << row.from << ".." << row.to << "}";
}

namespace {

using Rows = std::vector<Row>;

Rows AllRows(const KeywordLayout &layout)
{
    Rows rows;
    for (int64_t i = 0; i < layout.rowCount(); ++i)
        rows.push_back(layout.row(i));
    return rows;
}

// Every byte one unit wide except 'W', three units; TAB stops every eight.
ByteAdvances Advances()
{
    std::array<double, 256> advances;
    advances.fill(1);
    advances['W'] = 3;
    return ByteAdvances(advances, 8);
}

// The rows a layout made from nothing gives the document's text at a width.
Rows FreshRows(const KeywordDocument &document, double width)
{
    KeywordLayout layout(document);
    layout.setAdvances(Advances());
    layout.setWraps(true);
    layout.layout(width);
    return AllRows(layout);
}

// A document whose wrapping layout follows its every change at a width the test can change.
struct Wrapped
{
    explicit Wrapped(std::string_view text, double at)
        : layout(document)
        , width(at)
    {
        document.setText(text);
        layout.setAdvances(Advances());
        layout.setWraps(true);
        layout.layout(width);
        document.setListener(
            [this](const KeywordDocument::Change &change) { layout.update(change, width); });
    }

    KeywordDocument document;
    KeywordLayout layout;
    double width;
};

struct WrapCase
{
    const char *name;
    std::string text;
    double width;
    Rows rows;
};

void PrintTo(const WrapCase &c, std::ostream *out)
{
    *out << c.name;
}

class Wraps : public testing::TestWithParam<WrapCase>
{
};

TEST_P(Wraps, BreakLinesAfterTheLastBlankThatFits)
{
    const WrapCase &c = GetParam();
    Wrapped wrapped(c.text, c.width);
    EXPECT_EQ(AllRows(wrapped.layout), c.rows);
}

INSTANTIATE_TEST_SUITE_P(
    KeywordLayout, Wraps,
    testing::Values(
        WrapCase {"fits exactly", "abcd", 4, {{0, 0, 4}}},
        WrapCase {"breaks after the blank", "abc def", 4, {{0, 0, 4}, {0, 4, 7}}},
        WrapCase {"word longer than the width", "abcdefgh", 3, {{0, 0, 3}, {0, 3, 6}, {0, 6, 8}}},
        WrapCase {"long word after a blank", "ab cdefghij", 4, {{0, 0, 3}, {0, 3, 7}, {0, 7, 11}}},
        WrapCase {
            "blanks past the width wrap too", "abc    ", 3, {{0, 0, 3}, {0, 3, 6}, {0, 6, 7}}},
        WrapCase {"narrower than a byte", "WWW", 0.5, {{0, 0, 1}, {0, 1, 2}, {0, 2, 3}}},
        WrapCase {
            "narrower than the widest byte wraps at its width", "abcd", 2, {{0, 0, 3}, {0, 3, 4}}},
        WrapCase {"wide bytes", "WWaW", 5, {{0, 0, 1}, {0, 1, 3}, {0, 3, 4}}},
        WrapCase {"TAB to its stop", "a\tb", 8, {{0, 0, 2}, {0, 2, 3}}},
        WrapCase {
            "TAB stops count from the row's start", "abcdefg \tx", 9, {{0, 0, 8}, {0, 8, 10}}},
        WrapCase {"empty lines", "\n\nab", 5, {{0, 0, 0}, {1, 0, 0}, {2, 0, 2}}},
        WrapCase {"empty document", "", 5, {{0, 0, 0}}},
        WrapCase {"each line apart", "ab cd\nef", 3, {{0, 0, 3}, {0, 3, 5}, {1, 0, 2}}}));

TEST(KeywordLayout, WithoutWrappingARowIsAWholeLine)
{
    KeywordDocument document;
    document.setText("a long line that would wrap\n\nx");
    KeywordLayout layout(document);
    layout.setAdvances(Advances());
    layout.layout(3);
    EXPECT_EQ(AllRows(layout), (Rows {{0, 0, 27}, {1, 0, 0}, {2, 0, 1}}));

    document.replace(0, 0, "more ");
    layout.update({0, 1, 1}, 3);
    EXPECT_EQ(layout.row(0), (Row {0, 0, 32}));
    EXPECT_EQ(layout.rowOf(document.lineStart(2)), 2);
    EXPECT_EQ(layout.columnOnRow(layout.row(0), 32), 32);
}

TEST(KeywordLayout, PositionWhereARowWrapsBelongsToTheRowItStarts)
{
    Wrapped wrapped("abc def ghi\nxy", 4);
    const KeywordLayout &layout = wrapped.layout;
    ASSERT_EQ(AllRows(layout), (Rows {{0, 0, 4}, {0, 4, 8}, {0, 8, 11}, {1, 0, 2}}));
    const int64_t rowOf[] = {0, 0, 0, 0, 1, 1, 1, 1, 2, 2, 2, 2, 3, 3, 3};
    for (int64_t position = 0; position < int64_t(std::size(rowOf)); ++position)
        EXPECT_EQ(layout.rowOf(position), rowOf[position]) << "position " << position;

    // The end of a row that wraps is the next row's start: its own end is the column before.
    EXPECT_EQ(layout.columnOnRow(layout.row(0), 4), 3);
    EXPECT_EQ(layout.columnOnRow(layout.row(0), 2), 2);
    // The last row of a line ends at the line's end, where the caret may stand.
    EXPECT_EQ(layout.columnOnRow(layout.row(2), 11), 11);
    EXPECT_EQ(layout.columnOnRow(layout.row(3), 2), 2);
}

TEST(KeywordLayout, EditWrapsOnlyItsLineAndMovesTheRowsAfter)
{
    Wrapped wrapped("one two\nthree four\nfive", 6);
    ASSERT_EQ(AllRows(wrapped.layout),
              (Rows {{0, 0, 4}, {0, 4, 7}, {1, 0, 6}, {1, 6, 10}, {2, 0, 4}}));

    // The first line grows a row; the lines after keep theirs, one row further down.
    wrapped.document.replace(7, 7, " six");
    EXPECT_EQ(AllRows(wrapped.layout),
              (Rows {{0, 0, 4}, {0, 4, 8}, {0, 8, 11}, {1, 0, 6}, {1, 6, 10}, {2, 0, 4}}));

    // A line break typed into the middle line makes two lines, each wrapped on its own.
    wrapped.document.replace(18, 18, "\n");
    EXPECT_EQ(AllRows(wrapped.layout),
              (Rows {{0, 0, 4}, {0, 4, 8}, {0, 8, 11}, {1, 0, 6}, {2, 0, 4}, {3, 0, 4}}));

    // Joining lines again.
    wrapped.document.replace(11, 19, "");
    EXPECT_EQ(AllRows(wrapped.layout), FreshRows(wrapped.document, 6));
}

// A scroll bar that comes or goes changes the width without a resize: the next edit must wrap
// every line at the new width, not only its own.
TEST(KeywordLayout, WidthChangedSinceTheLastLayoutWrapsEverything)
{
    Wrapped wrapped("one two three\nfour five six\nseven", 20);
    ASSERT_EQ(wrapped.layout.rowCount(), 3);

    wrapped.width = 6;
    wrapped.document.replace(wrapped.document.size(), wrapped.document.size(), "!");
    EXPECT_EQ(wrapped.layout.width(), 6);
    EXPECT_EQ(AllRows(wrapped.layout), FreshRows(wrapped.document, 6));
    EXPECT_GT(wrapped.layout.rowCount(), 5);
}

TEST(KeywordLayout, RowsAfterRandomEditsAreThoseOfAFreshLayout)
{
    Wrapped wrapped("", 12);
    const char *pieces[] = {"word ",
                            "longer words ",
                            "x",
                            " ",
                            "\t",
                            "\n",
                            "\r\n",
                            "WW W",
                            "a much longer line of several words that wraps ",
                            ""};
    std::mt19937 random(5);
    KeywordDocument &document = wrapped.document;
    for (int round = 0; round < 2000; ++round) {
        const int64_t size = document.size();
        const int64_t a = int64_t(random() % uint64_t(size + 1));
        const int64_t b = random() % 3 == 0 ? int64_t(random() % uint64_t(size + 1)) : a;
        document.replace(std::min(a, b), std::max(a, b), pieces[random() % std::size(pieces)]);
        if (document.size() > 3000)
            document.replace(0, 1500, "");
        if (round % 50 == 49) {
            // Undo, redo and whole-list loads are changes too.
            document.undo();
            document.redo();
            ASSERT_EQ(AllRows(wrapped.layout), FreshRows(document, 12)) << "round " << round;
        }
    }
    document.setText("x y z\n\nw");
    EXPECT_EQ(AllRows(wrapped.layout), FreshRows(document, 12));
}

// The x of every column of a line, walked from its start as a view without marks would.
std::vector<double> WalkedX(std::string_view line, const ByteAdvances &advances)
{
    std::vector<double> x {0};
    for (const char byte : line)
        x.push_back(advances.step(byte, x.back()));
    return x;
}

// Long lines keep marks of their x along the way; an edit into a long line, lines inserted
// before two of them and another long line taking the place of one must leave no mark that
// gives another x than a walk from the line's start.
TEST(KeywordLayout, PlacesOnLongLinesAreThoseOfAWalkFromTheStart)
{
    std::mt19937 random(7);
    const auto longLine = [&random] {
        const char bytes[] = {'a', 'W', ' ', '\t'};
        std::string line;
        for (int64_t i = 0; i < 5 * KeywordLayout::MarkStride + 123; ++i)
            line += bytes[random() % std::size(bytes)];
        return line;
    };
    KeywordDocument document;
    document.setText("short\n" + longLine() + "\n" + longLine() + "\nend");
    KeywordLayout layout(document);
    layout.setAdvances(Advances());
    layout.layout(100);
    document.setListener(
        [&layout](const KeywordDocument::Change &change) { layout.update(change, 100); });

    const auto check = [&](const char *when) {
        SCOPED_TRACE(when);
        for (int64_t line = 0; line < document.lineCount(); ++line) {
            const Row row = layout.row(line);
            const std::vector<double> walked = WalkedX(document.line(line), Advances());
            EXPECT_EQ(layout.lineWidth(line), walked.back()) << "line " << line;
            for (int64_t column = row.to; column >= 0; column -= 997) {
                ASSERT_EQ(layout.xOf(row, column), walked[std::size_t(column)])
                    << "line " << line << " column " << column;
                ASSERT_EQ(layout.columnNear(row, walked[std::size_t(column)]), column)
                    << "line " << line << " column " << column;
            }
        }
    };
    check("loaded");
    const int64_t typedAt = document.lineStart(1) + 2 * KeywordLayout::MarkStride + 5;
    layout.editAt(typedAt);
    document.replace(typedAt, typedAt, "WWW\t", true);
    check("typed far into a long line");
    document.replace(0, 0, "new\n");
    check("a line inserted before them");
    document.replace(document.lineStart(2), document.lineEnd(2), longLine());
    check("another long line in the place of one");
}

TEST(KeywordLayout, WidestLineGrowsWithEditsAndIsMeasuredAnewOnALoad)
{
    KeywordDocument document;
    document.setText("ab\nW\tx\nabc");
    KeywordLayout layout(document);
    layout.setAdvances(Advances());
    layout.layout(100);
    document.setListener(
        [&layout](const KeywordDocument::Change &change) { layout.update(change, 100); });
    EXPECT_EQ(layout.widest(), 9);

    document.replace(document.size(), document.size(), "WWWW");
    EXPECT_EQ(layout.widest(), 15);
    document.setText("a\nbb");
    EXPECT_EQ(layout.widest(), 2);
    // Rows that wrap need no sideways room.
    layout.setWraps(true);
    layout.layout(100);
    EXPECT_EQ(layout.widest(), 0);
}

TEST(ByteAdvances, AverageAndWidestNeverFallBelowOne)
{
    std::array<double, 256> advances {};
    for (int b = 0x20; b < 0x7F; ++b)
        advances[std::size_t(b)] = 2;
    advances[0xC0] = 5;
    const ByteAdvances wide(advances, 16);
    EXPECT_EQ(wide.average(), 2);
    EXPECT_EQ(wide.widest(), 5);
    EXPECT_EQ(wide.step('\t', 3), 16);
    EXPECT_EQ(wide.step('\t', 16), 32);
    EXPECT_EQ(wide.step('a', 3), 5);

    // Zero advances (no font yet) still give a width to wrap at and TAB stops that advance.
    const ByteAdvances none(std::array<double, 256> {}, 0);
    EXPECT_EQ(none.average(), 1);
    EXPECT_EQ(none.widest(), 1);
    EXPECT_EQ(none.tabWidth(), 1);
    EXPECT_EQ(none.step('\t', 0.5), 1);
}

} // namespace
