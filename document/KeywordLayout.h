#pragma once

#include "document/KeywordDocument.h"

#include <array>
#include <cmath>
#include <cstdint>
#include <unordered_map>
#include <vector>

// How wide each byte draws and where TAB stops stand: all the layout needs of a font. Without
// kerning a run of text is exactly as wide as its bytes' advances, which is what lets a view
// measure only the bytes it shows.
class ByteAdvances
{
public:
    // Every byte one unit wide, TAB stops every eight.
    ByteAdvances();
    // The advance of each byte, and the distance between TAB stops (at least 1).
    ByteAdvances(const std::array<double, 256> &advances, double tabWidth);

    double advance(unsigned char byte) const { return m_advances[byte]; }
    const std::array<double, 256> &table() const { return m_advances; }
    double tabWidth() const { return m_tabWidth; }
    // The mean advance of the printable ASCII bytes, at least 1.
    double average() const { return m_average; }
    // The widest byte, and no less than the average.
    double widest() const { return m_widest; }

    // The x of the next tab stop after x, both counted from a row's start.
    double tabStop(double x) const { return (std::floor(x / m_tabWidth) + 1) * m_tabWidth; }
    // The x after a byte that starts at x; tab stops stand on fixed columns of the row.
    double step(char byte, double x) const
    {
        return byte == '\t' ? tabStop(x) : x + m_advances[static_cast<unsigned char>(byte)];
    }

private:
    std::array<double, 256> m_advances {};
    double m_tabWidth = 1;
    double m_average = 1;
    double m_widest = 1;
};

// Which bytes of which document line each row of a view shows, and where each byte stands on
// its row. Without wrapping a row is a whole line; with it a line breaks into rows no wider
// than a width, after the last space or TAB that fits, or inside a word that alone is wider.
// Knows nothing of a window: widths are those of the byte advances it is given. Without
// wrapping it keeps the widest line's width, which only grows between full layouts, and the x
// of every MarkStride-th column of long lines, so that a view far into a line does not walk it
// from its start.
class KeywordLayout
{
public:
    // Bytes from..to of a line.
    struct Row
    {
        int64_t line = 0;
        int64_t from = 0;
        int64_t to = 0;

        bool operator==(const Row &) const = default;
    };

    // A place on a row: a column and the x where it starts, counted from the row's start.
    struct Spot
    {
        int64_t column = 0;
        double x = 0;
    };

    // A long line keeps the x of every MarkStride-th column; lines up to MarkedLength bytes are
    // walked from their start, and the marks of at most MarkedLines lines are kept.
    static constexpr int64_t MarkStride = 4096;
    static constexpr int64_t MarkedLength = 4 * MarkStride;
    static constexpr std::size_t MarkedLines = 64;

    explicit KeywordLayout(const KeywordDocument &document);

    const ByteAdvances &advances() const { return m_advances; }
    // Takes new advances; the rows follow at the next layout().
    void setAdvances(const ByteAdvances &advances) { m_advances = advances; }

    bool wraps() const { return m_wrap; }
    // Whether lines wrap; the rows follow at the next layout().
    void setWraps(bool wrap) { m_wrap = wrap; }
    // The width the rows were last laid out at.
    double width() const { return m_width; }

    // Lays out every line at a width and measures them again, as after a change of the
    // advances or of wrapping. A width narrower than the widest byte wraps at that byte.
    void layout(double width);
    // The line about to be edited at a position keeps its marks before that position through
    // the change that follows, so that typing far into a long line does not walk it again.
    void editAt(int64_t position);
    // Follows a change of the document. With wrapping, only the lines the change touched are
    // wrapped again and the rows after them move by whole lines; when the width is no longer
    // the one the rows were laid out at (a scroll bar came or went without a resize), every
    // line is wrapped again. Without it the widest line's width grows to the changed lines';
    // a change of the whole list measures it anew.
    void update(const KeywordDocument::Change &change, double width);

    int64_t rowCount() const;
    Row row(int64_t index) const;
    // The row a position stands on: a position where a row wraps belongs to the row it starts.
    int64_t rowOf(int64_t position) const;
    // A column of a row where the caret may stand for it: the end of a row that wraps is the
    // start of the next one, so the column before it stands for the end.
    int64_t columnOnRow(const Row &row, int64_t column) const;

    // The nearest place at or before both column and x that is known without walking far: the
    // row's start, or a mark of a long line.
    Spot spotBefore(const Row &row, int64_t column, double x) const;
    // The x of a column of a row.
    double xOf(const Row &row, int64_t column) const;
    // The column of a row nearest to x (x counted from the row's start).
    int64_t columnNear(const Row &row, double x) const;
    // A whole line's width.
    double lineWidth(int64_t line) const;
    // The widest line's width without wrapping, as far as it is known (see update()); 0 with
    // wrapping.
    double widest() const { return m_widest; }

private:
    // Appends the rows of lines first..first+count-1 as they wrap at the width.
    void wrapLines(int64_t first, int64_t count, std::vector<Row> &rows) const;
    // The widest of the lines whose width could pass the widest known.
    void measureWidest(int64_t first, int64_t count);
    // Forgets the marks of the lines a change touched or moved.
    void dropMarks(const KeywordDocument::Change &change);

    const KeywordDocument *m_document;
    ByteAdvances m_advances;
    bool m_wrap = false;
    double m_width = 0;
    // The rows when lines wrap.
    std::vector<Row> m_rows;
    double m_widest = 0;
    // The marks of long lines, by line; filled as views look far into them.
    mutable std::unordered_map<int64_t, std::vector<double>> m_marks;
    int64_t m_editLine = -1;
    int64_t m_editColumn = 0;
};
