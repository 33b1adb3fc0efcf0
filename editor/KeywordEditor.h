#pragma once

#include "document/KeywordCursor.h"
#include "document/KeywordDocument.h"
#include "document/KeywordLayout.h"
#include "editor/KeywordRenderer.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <cstdint>
#include <memory>
#include <string>

// An editor for a list of single-byte lines: keys, the input method, the mouse, drag and drop
// and scrolling mapped to a KeywordCursor, with the rows from a KeywordLayout and painting by a
// KeywordRenderer, which draws only the rows on screen, and of a long line only the part that
// shows, so that ten million keywords or a 100 MB line stay responsive. Lines do not wrap unless
// asked to (a small list in a narrow box); the horizontal scroll bar counts pixels, so that tab
// stops keep their columns while it moves. Text typed, committed by an input method or pasted is
// converted to Windows-1251 at once, so what shows is what the list holds.
class KeywordEditor : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit KeywordEditor(QWidget *parent = nullptr);
    ~KeywordEditor() override;

    KeywordDocument *document() const { return m_document.get(); }

    // The caret and the other end of the selection, as positions of the document.
    int64_t cursorPosition() const { return m_cursor.position(); }
    int64_t anchorPosition() const { return m_cursor.anchor(); }
    bool hasSelection() const { return m_cursor.hasSelection(); }
    int64_t selectionStart() const { return m_cursor.selectionStart(); }
    int64_t selectionEnd() const { return m_cursor.selectionEnd(); }
    // Selects anchor..position with the caret at position; no change event.
    void setSelection(int64_t anchor, int64_t position);
    void setCursorPosition(int64_t position) { setSelection(position, position); }
    // Selects everything, leaving the view where it is.
    void selectAll();

    // Whether long lines wrap at the box's width, with no horizontal scrolling.
    bool wrapsLines() const { return m_layout.wraps(); }
    void setWrapsLines(bool wrap);
    // Where the caret of a position stands, in viewport coordinates.
    QRect caretRect(int64_t position) const;

    bool isReadOnly() const { return m_readOnly; }
    void setReadOnly(bool readOnly);
    // Whether Tab moves the focus instead of inserting a TAB.
    void setTabChangesFocus(bool changes) { m_tabChangesFocus = changes; }
    bool isModified() const { return m_modified; }
    void setModified(bool modified) { m_modified = modified; }

    // Replaces the selection (or inserts at the caret) as one undoable step and raises the
    // change event; the text is read by the document's line rules.
    void insertBytes(std::string_view bytes, bool typing = false);
    // Inserts text as insertBytes does; characters without a Windows-1251 byte become '?'.
    void insertPlainText(const QString &text);
    // The whole document with lines joined by '\n', as the widgets show it.
    QString toPlainText() const;
    // Replaces the whole document, emptying the history, and raises the change event.
    void setPlainText(const QString &text);
    // Deletes the selection as one step; false when there was none or the editor is read-only.
    bool deleteSelection();
    void copy() const;
    void cut();
    // Pastes the clipboard's text; characters without a Windows-1251 byte become '?' and the
    // user is warned, as with the window's Paste button.
    void paste();
    void undo();
    void redo();
    // Raises the change event once, as an edit would.
    void notifyChange();

    QVariant inputMethodQuery(Qt::InputMethodQuery query) const override;

Q_SIGNALS:
    // After every edit: typing, deleting, the clipboard keys, undo and redo.
    void textChanged();
    // A file from another program was dropped on the editor; the editor leaves it alone.
    void fileDropped(const QString &path);

protected:
    bool event(QEvent *event) override;
    void paintEvent(QPaintEvent *event) override;
    void resizeEvent(QResizeEvent *event) override;
    void keyPressEvent(QKeyEvent *event) override;
    void inputMethodEvent(QInputMethodEvent *event) override;
    void mousePressEvent(QMouseEvent *event) override;
    void mouseMoveEvent(QMouseEvent *event) override;
    void mouseReleaseEvent(QMouseEvent *event) override;
    void mouseDoubleClickEvent(QMouseEvent *event) override;
    void dragEnterEvent(QDragEnterEvent *event) override;
    void dragMoveEvent(QDragMoveEvent *event) override;
    void dropEvent(QDropEvent *event) override;
    void focusInEvent(QFocusEvent *event) override;
    void focusOutEvent(QFocusEvent *event) override;
    void timerEvent(QTimerEvent *event) override;
    void changeEvent(QEvent *event) override;
    void scrollContentsBy(int dx, int dy) override;
    bool focusNextPrevChild(bool next) override;

private:
    friend class KeywordEditorAccessible;

    using Row = KeywordLayout::Row;
    // How far a mouse selection grows: by characters, by words after a double-click, by lines
    // after a triple-click.
    enum class Unit { Character, Word, Line };

    void documentChanged(const KeywordDocument::Change &change);
    // Keeps the bytes an edit of the editor is about to replace, so that screen readers hear
    // what went (a few thousand at most); the change that follows uses them and lets them go.
    void keepRemoved(int64_t from, int64_t to);
    // Measures every line again, after a change of the font or of wrapping.
    void remeasure();
    qreal advance(unsigned char byte) const { return m_layout.advances().advance(byte); }
    int64_t rowCount() const { return m_layout.rowCount(); }
    Row row(int64_t index) const { return m_layout.row(index); }
    int64_t rowOf(int64_t position) const { return m_layout.rowOf(position); }
    // Lays the rows out again at the box's width.
    void layoutRows() { m_layout.layout(textWidth()); }
    // The part of the rows the viewport shows, and what is drawn over them.
    KeywordRenderer::View view() const;
    KeywordRenderer::Scene scene() const;
    int64_t positionAt(QPoint point) const;
    int visibleRows() const;
    qreal textWidth() const;
    void updateScrollBars();
    void ensureVisible(int64_t position);
    void ensureCaretVisible() { ensureVisible(m_cursor.position()); }
    // Moves the caret, extending the selection or collapsing it.
    void moveTo(int64_t position, bool extend, bool keepGoal = false);
    // Shows where the caret and the selection now are.
    void caretMoved(bool keepGoal = false);
    void moveVertically(int64_t rows, bool extend);
    // Grows the mouse selection to a position, by the current unit.
    void extendSelectionTo(int64_t position);
    // Follows the held mouse to m_mousePoint: moves where a dragged selection would land, or
    // grows the selection being drawn. False when neither is going on.
    bool followMouse();
    // Moves (or with copy, copies) the selection to a position as one undoable step.
    void dropSelection(int64_t at, bool copy);
    // Inserts typed text; a character with no Windows-1251 form becomes "?" and the user is
    // told at the caret.
    void insertTyped(const QString &text);
    void selectionChanged();
    bool handleKey(QKeyEvent *event);
    void restartBlink();
    void edited();
    // Offers the selection to other programs as the X11 primary selection, as text boxes do.
    void offerSelection() const;
    // Inserts the primary selection at a point, as a middle click does.
    void pastePrimary(QPoint at);

    std::unique_ptr<KeywordDocument> m_document;
    KeywordCursor m_cursor;
    // The x Up and Down aim for, kept across lines shorter than it.
    qreal m_goalX = -1;
    bool m_readOnly = false;
    bool m_tabChangesFocus = false;
    bool m_modified = false;
    bool m_caretShown = true;
    // The rows, wrapped or not, the advances they are measured with and where bytes stand.
    KeywordLayout m_layout;
    KeywordRenderer m_renderer;
    // The document's size after the last change: a change of the whole list replaced this many.
    int64_t m_reportedSize = 0;
    // What keepRemoved() kept: the bytes from m_removedFrom (cut to a few thousand) of the
    // m_removedLength that the coming edit replaces.
    int64_t m_removedFrom = -1;
    int64_t m_removedLength = 0;
    std::string m_removed;

    // The mouse: a selection being drawn, a selection being dragged to a new place.
    bool m_selecting = false;
    Unit m_unit = Unit::Character;
    int64_t m_unitFrom = 0;
    int64_t m_unitTo = 0;
    bool m_pressedInSelection = false;
    bool m_draggingSelection = false;
    int64_t m_dropAt = -1;
    QPoint m_pressPoint;
    QPoint m_mousePoint;
    QBasicTimer m_autoScroll;
    QBasicTimer m_tripleClick;
    QPoint m_doubleClickPoint;

    // Text an input method is composing, shown at the caret until it is committed.
    QString m_preedit;
    int m_preeditCursor = 0;

    QBasicTimer m_blink;
};
