#include "editor/KeywordRenderer.h"

#include "editor/EditorText.h"
#include "text/Cp1251.h"

#include <QFontMetricsF>
#include <QPainter>
#include <QPalette>

#include <algorithm>
#include <array>
#include <cmath>
#include <string_view>

namespace {

// A line is looked at no further than this many bytes past what fits, so that bytes that
// draw with no width cannot make the painter walk a whole long line.
constexpr int64_t SliceSlack = 256;

} // namespace

KeywordRenderer::KeywordRenderer(const KeywordDocument &document, KeywordLayout &layout)
    : m_document(&document)
    , m_layout(&layout)
{ }

void KeywordRenderer::setFont(const QFont &font)
{
    m_font = font;
    // Without kerning a run of text is exactly as wide as its characters' advances, which is
    // what lets the editor measure only the bytes it shows.
    m_font.setKerning(false);
    const QFontMetricsF metrics(m_font);
    std::array<double, 256> advances;
    for (int b = 0; b < 256; ++b)
        advances[std::size_t(b)] =
            metrics.horizontalAdvance(QChar(Cp1251ToUnicode(static_cast<unsigned char>(b))));
    m_layout->setAdvances(ByteAdvances(advances, metrics.horizontalAdvance(QLatin1Char(' ')) * 8));
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
}

int KeywordRenderer::visibleRows(int height) const
{
    return std::max(1, height / m_lineHeight);
}

QRect KeywordRenderer::caretRect(int64_t position, const View &view, const Scene &scene) const
{
    position = std::clamp<int64_t>(position, 0, m_document->size());
    const int64_t index = m_layout->rowOf(position);
    const KeywordLayout::Row at = m_layout->row(index);
    qreal x = m_layout->xOf(at, position - m_document->lineStart(at.line));
    if (position == scene.caret && !scene.preedit.isEmpty())
        x += QFontMetricsF(m_font).horizontalAdvance(scene.preedit.left(scene.preeditCursor));
    return QRect(int(std::floor(Margin + x - view.left)), int(index - view.top) * m_lineHeight, 1,
                 m_lineHeight);
}

void KeywordRenderer::paint(QPainter &painter, const QRect &exposed, const QPalette &colours,
                            const View &view, const Scene &scene) const
{
    painter.fillRect(exposed, colours.base());
    painter.setFont(m_font);

    const int64_t top = view.top;
    // Everything is placed by its x from the row's start, less what is scrolled off the left.
    const qreal offset = view.left;
    const qreal right = offset + view.size.width() - Margin;
    const int64_t rows =
        std::min<int64_t>(m_layout->rowCount() - top, visibleRows(view.size.height()) + 1);
    const int64_t selectionFrom = scene.selectionFrom;
    const int64_t selectionTo = scene.selectionTo;
    const bool active = scene.active;
    const QColor text = colours.color(QPalette::Text);
    const QColor selectedText =
        colours.color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    const QBrush selectedBack =
        colours.brush(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const int64_t caret = scene.caret;
    const int64_t caretRow = m_layout->rowOf(caret);
    const int64_t caretColumn = caret - m_document->lineStart(m_document->lineAt(caret));
    const qreal preeditWidth =
        scene.preedit.isEmpty() ? 0 : QFontMetricsF(m_font).horizontalAdvance(scene.preedit);
    const ByteAdvances &advances = m_layout->advances();

    QString run;
    for (int64_t index = top; index < top + rows; ++index) {
        const KeywordLayout::Row at = m_layout->row(index);
        const std::string_view bytes = m_document->line(at.line);
        const int64_t start = m_document->lineStart(at.line);
        const int y = int(index - top) * m_lineHeight;
        const int baseline = y + m_ascent;
        // The text being composed sits at the caret and pushes the rest of the row right.
        int64_t preeditAt = index == caretRow && preeditWidth > 0 ? caretColumn : -1;
        const auto drawPreedit = [&](qreal x) {
            const QPointF origin(Margin + x - offset, baseline);
            painter.setPen(text);
            painter.drawText(origin, scene.preedit);
            painter.drawLine(QPointF(origin.x(), baseline + 1),
                             QPointF(origin.x() + preeditWidth, baseline + 1));
            preeditAt = -1;
        };
        // The first byte that reaches into the view; the bytes left of it are not looked at.
        const KeywordLayout::Spot spot = m_layout->spotBefore(at, at.to, offset);
        int64_t column = spot.column;
        qreal x = spot.x;
        while (column < at.to && advances.step(bytes[std::size_t(column)], x) <= offset &&
               column != preeditAt) {
            x = advances.step(bytes[std::size_t(column)], x);
            ++column;
        }
        const int64_t limit = std::min<int64_t>(at.to, column + view.size.width() + SliceSlack);
        // Draws the bytes from..to of the row as one run from left to right.
        const auto draw = [&](int64_t from, int64_t to, qreal left, qreal end, bool selected) {
            if (selected)
                painter.fillRect(QRectF(Margin + left - offset, y, end - left, m_lineHeight),
                                 selectedBack);
            // A run is one TAB or holds none; a TAB only moves on to its stop.
            if (bytes[std::size_t(from)] == '\t')
                return;
            DecodeEditorText(bytes.substr(std::size_t(from), std::size_t(to - from)), run);
            painter.setPen(selected ? selectedText : text);
            painter.drawText(QPointF(Margin + left - offset, baseline), run);
        };
        while (column < limit && x < right) {
            if (column == preeditAt) {
                drawPreedit(x);
                x += preeditWidth;
                continue;
            }
            const bool selected = start + column >= selectionFrom && start + column < selectionTo;
            const int64_t runStart = column;
            const qreal left = x;
            // A run ends at a TAB, where the selection starts or ends, at the text being
            // composed, or where the view ends.
            do {
                x = advances.step(bytes[std::size_t(column)], x);
                ++column;
            } while (column < limit && x < right && bytes[std::size_t(column - 1)] != '\t' &&
                     bytes[std::size_t(column)] != '\t' && column != preeditAt &&
                     (start + column >= selectionFrom && start + column < selectionTo) == selected);
            draw(runStart, column, left, x, selected);
        }
        if (column == preeditAt)
            drawPreedit(x);
        // A selected line break shows as a little room after the line.
        const int64_t end = start + at.to;
        if (column >= at.to && at.to == int64_t(bytes.size()) && end >= selectionFrom &&
            end < selectionTo && x < right)
            painter.fillRect(QRectF(Margin + x - offset, y, advances.average(), m_lineHeight),
                             selectedBack);
    }

    const qreal width = view.size.width() - Margin;
    if (scene.caretShown && caretRow >= top && caretRow < top + rows) {
        const QRect shape = caretRect(caret, view, scene);
        if (shape.x() >= 0 && shape.x() <= width)
            painter.fillRect(shape, text);
    }
    // Where a dragged selection would land.
    if (scene.dropAt >= 0) {
        const QRect drop = caretRect(scene.dropAt, view, scene);
        if (drop.x() >= 0 && drop.x() <= width)
            painter.fillRect(drop, text);
    }
}
