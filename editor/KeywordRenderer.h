#pragma once

#include "document/KeywordDocument.h"
#include "document/KeywordLayout.h"

#include <QFont>
#include <QRect>
#include <QSize>
#include <QString>

#include <cstdint>

class QPainter;
class QPalette;

// How a keyword list looks on screen: the font, measured into the layout's byte advances, and
// the rows a view shows painted with the selection, the caret, the text an input method is
// composing and where a dragged selection would land. Draws only the rows on screen, and of a
// long row only the part that shows.
class KeywordRenderer
{
public:
    // The room between the view's edge and the text.
    static constexpr int Margin = 4;

    // Which part of the rows a view shows: its first row, how far it is scrolled right, its
    // size in pixels.
    struct View
    {
        int64_t top = 0;
        double left = 0;
        QSize size;
    };
    // What is drawn over the text, in positions of the document.
    struct Scene
    {
        int64_t selectionFrom = 0;
        int64_t selectionTo = 0;
        int64_t caret = 0;
        // Text an input method is composing, shown at the caret, with its own caret.
        QString preedit;
        int preeditCursor = 0;
        // Whether the view has the focus: the selection's colours are the active ones.
        bool active = false;
        // Whether the caret shows now: blinked on, in a focused view that may be edited.
        bool caretShown = false;
        // Where a dragged selection would land; -1 when nothing is dragged.
        int64_t dropAt = -1;
    };

    KeywordRenderer(const KeywordDocument &document, KeywordLayout &layout);

    // Draws with a font from now on: the layout takes its advances, its rows follow at its
    // next layout().
    void setFont(const QFont &font);
    // The height of a row in pixels, at least 1.
    int lineHeight() const { return m_lineHeight; }
    // How many whole rows a view of a height shows, at least 1.
    int visibleRows(int height) const;
    // Where the caret of a position stands in a view; the caret's own position is pushed right
    // by the composed text before the input method's caret.
    QRect caretRect(int64_t position, const View &view, const Scene &scene) const;
    // Fills the exposed part of a view with the base colour and paints the rows it shows.
    void paint(QPainter &painter, const QRect &exposed, const QPalette &colours, const View &view,
               const Scene &scene) const;

private:
    const KeywordDocument *m_document;
    KeywordLayout *m_layout;
    QFont m_font;
    int m_lineHeight = 1;
    int m_ascent = 0;
};
