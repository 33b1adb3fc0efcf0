#include "document/KeywordLayout.h"

#include "document/KeywordCursor.h"

#include <algorithm>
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

void KeywordLayout::layout(double width)
{
    m_rows.clear();
    m_width = width;
    if (m_wrap)
        wrapLines(0, m_document->lineCount(), m_rows);
}

void KeywordLayout::update(const KeywordDocument::Change &change, double width)
{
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
