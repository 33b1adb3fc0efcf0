/*
 * Turns document lines into rows on demand and maps between byte columns and x coordinates by
 * adding up byte advances. Without wrapping, a row is derived from the document's line index and
 * nothing is stored per line; with wrapping, rows sit in one vector sorted by line and start
 * column, which lookups search by halves. layout() builds everything anew, while update() patches
 * it after the document has changed, with editAt() called before the change. The x lookups share
 * spotBefore(), which fills a cache of marks for long unwrapped lines.
 */
#include "document/KeywordLayout.h"

#include "document/KeywordCursor.h"

#include <algorithm>
#include <cstring>
#include <iterator>
#include <limits>
#include <string_view>
#include <utility>

namespace {

std::array<double, 256> Ones()
{
    std::array<double, 256> ones;
    ones.fill(1);
    return ones;
}

} // namespace

ByteAdvances::ByteAdvances()
    : ByteAdvances(Ones(), 8)
{ }

// Both lower limits of 1 keep later divisions from dividing by zero: tabStop() divides by the tab
// width and measureWidest() by widest().
ByteAdvances::ByteAdvances(const std::array<double, 256> &advances, double tabWidth)
    : m_advances(advances)
    , m_tabWidth(std::max<double>(1, tabWidth))
{
    double sum = 0;
    for (int b = 0x20; b < 0x7F; ++b)
        sum += m_advances[std::size_t(b)];
    m_average = std::max<double>(1, sum / (0x7F - 0x20));
    m_widest = std::max(m_average, *std::max_element(m_advances.begin(), m_advances.end()));
}

KeywordLayout::KeywordLayout(const KeywordDocument &document)
    : m_document(&document)
{ }

// With wrapping this reflects the last layout() or update(), so after setWraps(true) layout() has
// to run before row() can index the rows.
int64_t KeywordLayout::rowCount() const
{
    return m_wrap ? int64_t(m_rows.size()) : m_document->lineCount();
}

KeywordLayout::Row KeywordLayout::row(int64_t index) const
{
    if (m_wrap)
        return m_rows[std::size_t(index)];
    return {index, 0, m_document->lineEnd(index) - m_document->lineStart(index)};
}

int64_t KeywordLayout::rowOf(int64_t position) const
{
    const int64_t line = m_document->lineAt(position);
    if (!m_wrap)
        return line;
    // A line with rows 0..6 and 6..10 gives the second row for column 6, since the search passes
    // every row that starts at or before it.
    const int64_t column = position - m_document->lineStart(line);
    // The last row of the line that starts at or before the column.
    const auto after = std::upper_bound(m_rows.begin(), m_rows.end(), std::pair(line, column),
                                        [](const std::pair<int64_t, int64_t> &at, const Row &r) {
                                            return at < std::pair(r.line, r.from);
                                        });
    return std::max<int64_t>(0, int64_t(after - m_rows.begin()) - 1);
}

int64_t KeywordLayout::columnOnRow(const Row &row, int64_t column) const
{
    if (m_wrap && column == row.to && column > row.from &&
        row.to < m_document->lineEnd(row.line) - m_document->lineStart(row.line))
        return column - 1;
    return column;
}

// The order matters: marks hold x values of the old advances and would feed measureWidest(), which
// only ever raises m_widest, so both are reset first. wrapLines() reads m_width, so that is set
// before it runs.
void KeywordLayout::layout(double width)
{
    m_marks.clear();
    m_widest = 0;
    measureWidest(0, m_document->lineCount());
    m_rows.clear();
    m_width = width;
    if (m_wrap)
        wrapLines(0, m_document->lineCount(), m_rows);
}

void KeywordLayout::editAt(int64_t position)
{
    m_editLine = m_document->lineAt(position);
    m_editColumn = position - m_document->lineStart(m_editLine);
}

void KeywordLayout::dropMarks(const KeywordDocument::Change &change)
{
    // Marks of lines after the change may now belong to other lines; the edited line keeps
    // those before the edit.
    std::vector<double> kept;
    // A mark depends only on the bytes before its column, so those up to the edit stay true. An
    // edit at column 10000 keeps 10000 / 4096 + 1 = 3 marks: columns 0, 4096 and 8192.
    if (change.first == m_editLine && change.removed == 1 && change.added == 1) {
        if (auto found = m_marks.find(m_editLine); found != m_marks.end()) {
            kept = std::move(found->second);
            kept.resize(
                std::min<std::size_t>(kept.size(), std::size_t(m_editColumn / MarkStride) + 1));
        }
    }
    // Marks are keyed by line number. When the line count stays the same, only the changed lines
    // lose theirs; otherwise every later line is renumbered and its marks go too.
    const int64_t lastKept = change.removed == change.added ? change.first + change.added
                                                            : std::numeric_limits<int64_t>::max();
    for (auto i = m_marks.begin(); i != m_marks.end();)
        i = i->first >= change.first && i->first < lastKept ? m_marks.erase(i) : std::next(i);
    if (!kept.empty())
        m_marks.emplace(change.first, std::move(kept));
    m_editLine = -1;
}

void KeywordLayout::update(const KeywordDocument::Change &change, double width)
{
    // Stale marks have to go before anything is measured, because lineWidth() reads them for long
    // lines.
    dropMarks(change);
    if (change.first == 0 && change.added == m_document->lineCount()) {
        m_widest = 0;
        measureWidest(0, change.added);
    } else {
        // The width only grows between full loads: finding the new widest line after a deletion
        // would cost a pass over every line at every keystroke.
        measureWidest(change.first, change.added);
    }
    if (!m_wrap)
        return;
    if (width != m_width) {
        layout(width);
        return;
    }
    const auto byLine = [](const Row &row, int64_t line) {
        return row.line < line;
    };
    const auto from = std::lower_bound(m_rows.begin(), m_rows.end(), change.first, byLine);
    const auto to = std::lower_bound(from, m_rows.end(), change.first + change.removed, byLine);
    for (auto row = to; row != m_rows.end(); ++row)
        row->line += change.added - change.removed;
    std::vector<Row> wrapped;
    wrapLines(change.first, change.added, wrapped);
    m_rows.insert(m_rows.erase(from, to), wrapped.begin(), wrapped.end());
}

// Rows of a line join without gaps, and an empty line still gets one empty row. At width 4 with
// unit advances, "ab cde" stops before 'd', goes back to the blank and yields 0..3 and 3..6. Each
// row restarts x at 0, so TAB stops count from the row's start.
void KeywordLayout::wrapLines(int64_t first, int64_t count, std::vector<Row> &rows) const
{
    const double width = std::max(m_width, m_advances.widest());
    for (int64_t line = first; line < first + count; ++line) {
        const std::string_view bytes = m_document->line(line);
        const int64_t length = int64_t(bytes.size());
        int64_t from = 0;
        for (;;) {
            double x = 0;
            int64_t column = from;
            int64_t afterBlank = -1;
            while (column < length) {
                const double next = m_advances.step(bytes[std::size_t(column)], x);
                // At least one byte per row, however narrow the width.
                if (next > width && column > from)
                    break;
                x = next;
                if (IsSpaceOrTab(bytes[std::size_t(column++)]))
                    afterBlank = column;
            }
            if (column >= length) {
                rows.push_back({line, from, length});
                break;
            }
            // Words stay whole where a blank before them allows it.
            const int64_t to = afterBlank > from ? afterBlank : column;
            rows.push_back({line, from, to});
            from = to;
        }
    }
}

KeywordLayout::Spot KeywordLayout::spotBefore(const Row &row, int64_t column, double x) const
{
    const int64_t length = row.to - row.from;
    if (m_wrap || length <= MarkedLength)
        return {row.from, 0};
    auto found = m_marks.find(row.line);
    if (found == m_marks.end()) {
        if (m_marks.size() >= MarkedLines)
            m_marks.clear();
        found = m_marks.emplace(row.line, std::vector<double> {0}).first;
    }
    std::vector<double> &marks = found->second;
    const std::string_view bytes = m_document->line(row.line);
    const int64_t limit = std::min(column, length);
    // Marks are added only as far as the column or x asks, and the next mark's column must lie
    // within the limit, so the walk never reads past the line. For column 10000 it stops at three
    // marks, as 3 * 4096 is beyond it.
    while (int64_t(marks.size()) * MarkStride <= limit && marks.back() <= x) {
        double at = marks.back();
        const int64_t from = int64_t(marks.size() - 1) * MarkStride;
        for (int64_t i = from; i < from + MarkStride; ++i)
            at = m_advances.step(bytes[std::size_t(i)], at);
        marks.push_back(at);
    }
    // Earlier calls may have left marks beyond this column, so the search ends at the last one not
    // past it.
    const auto last =
        marks.begin() + std::min<int64_t>(int64_t(marks.size()) - 1, limit / MarkStride);
    const auto mark = std::upper_bound(marks.begin(), last + 1, x) - 1;
    return {int64_t(mark - marks.begin()) * MarkStride, *mark};
}

double KeywordLayout::xOf(const Row &row, int64_t column) const
{
    column = std::clamp(column, row.from, row.to);
    // An infinite x leaves the column as the only limit, so on a marked line fewer than MarkStride
    // bytes remain to be walked.
    const Spot spot = spotBefore(row, column, std::numeric_limits<double>::infinity());
    const std::string_view bytes = m_document->line(row.line);
    double x = spot.x;
    for (int64_t i = spot.column; i < column; ++i)
        x = m_advances.step(bytes[std::size_t(i)], x);
    return x;
}

// The border between two columns is the middle of the byte: with unit advances, x 2.4 gives column
// 2 and 2.6 gives 3. An x past the end gives row.to, which on a wrapped row may need columnOnRow()
// before a caret stands there.
int64_t KeywordLayout::columnNear(const Row &row, double x) const
{
    const Spot spot = spotBefore(row, row.to, x);
    const std::string_view bytes = m_document->line(row.line);
    int64_t column = spot.column;
    double at = spot.x;
    while (column < row.to) {
        const double next = m_advances.step(bytes[std::size_t(column)], at);
        if (x < (at + next) / 2)
            break;
        at = next;
        ++column;
    }
    return column;
}

double KeywordLayout::lineWidth(int64_t line) const
{
    const std::string_view bytes = m_document->line(line);
    // A TAB's width depends on where it starts, so such lines are walked in order; long ones take
    // the same way to use and fill the marks.
    if (int64_t(bytes.size()) > MarkedLength || std::memchr(bytes.data(), '\t', bytes.size()))
        return xOf(Row {line, 0, int64_t(bytes.size())}, int64_t(bytes.size()));
    // Without a TAB the width is the sum of the advances, summed four ways at once.
    double sums[4] = {0, 0, 0, 0};
    const std::array<double, 256> &advances = m_advances.table();
    // Unsigned bytes keep those from 0x80 up from becoming negative indexes.
    const auto *data = reinterpret_cast<const unsigned char *>(bytes.data());
    std::size_t i = 0;
    for (; i + 4 <= bytes.size(); i += 4) {
        sums[0] += advances[data[i]];
        sums[1] += advances[data[i + 1]];
        sums[2] += advances[data[i + 2]];
        sums[3] += advances[data[i + 3]];
    }
    for (; i < bytes.size(); ++i)
        sums[0] += advances[data[i]];
    return (sums[0] + sums[1]) + (sums[2] + sums[3]);
}

// Only raises m_widest; a caller that wants a fresh measure sets it to 0 first.
void KeywordLayout::measureWidest(int64_t first, int64_t count)
{
    if (m_wrap || count <= 0)
        return;
    // The longest line first: a line too short to pass its width even in the widest
    // letters and TABs needs no look.
    int64_t longest = first;
    int64_t longestLength = 0;
    for (int64_t line = first; line < first + count; ++line) {
        const int64_t length = m_document->lineEnd(line) - m_document->lineStart(line);
        if (length > longestLength) {
            longest = line;
            longestLength = length;
        }
    }
    m_widest = std::max(m_widest, lineWidth(longest));
    // If the widest line is 600, the widest byte 10 and a TAB 80, a line without TABs needs more
    // than 60 bytes to be wider, and one with TABs more than 7. m_widest may grow in the loop
    // below while these bounds stay, which costs extra measuring but misses no line.
    const int64_t shortest = int64_t(m_widest / m_advances.widest());
    const int64_t shortestWithTabs =
        int64_t(m_widest / std::max(m_advances.widest(), m_advances.tabWidth()));
    for (int64_t line = first; line < first + count; ++line) {
        const std::string_view bytes = m_document->line(line);
        const int64_t length = int64_t(bytes.size());
        if (length > shortest ||
            (length > shortestWithTabs && std::memchr(bytes.data(), '\t', bytes.size())))
            m_widest = std::max(m_widest, lineWidth(line));
    }
}
