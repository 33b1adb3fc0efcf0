#pragma once

#include "document/KeywordDocument.h"

#include <QAbstractScrollArea>
#include <QBasicTimer>

#include <array>
#include <cstdint>
#include <memory>

// An editor for a list of single-byte lines: draws only the lines on screen, and of a long
// line only the part that shows, so that ten million keywords or a 100 MB line stay
// responsive. Lines never wrap. Horizontal scrolling counts in bytes: the scroll bar's value
// is the first byte shown of every line. Text typed, committed by an input method or pasted
// is converted to Windows-1251 at once, so what shows is what the list holds.
class KeywordEditor : public QAbstractScrollArea
{
    Q_OBJECT

public:
    explicit KeywordEditor(QWidget *parent = nullptr);
    ~KeywordEditor() override;

    KeywordDocument *document() const { return m_document.get(); }

    // The caret and the other end of the selection, as positions of the document.
    int64_t cursorPosition() const { return m_position; }
    int64_t anchorPosition() const { return m_anchor; }
    bool hasSelection() const { return m_anchor != m_position; }
    int64_t selectionStart() const { return std::min(m_anchor, m_position); }
    int64_t selectionEnd() const { return std::max(m_anchor, m_position); }
    // Selects anchor..position with the caret at position; no change event.
    void setSelection(int64_t anchor, int64_t position);
    void setCursorPosition(int64_t position) { setSelection(position, position); }
    void selectAll();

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
    void documentChanged(const KeywordDocument::Change &change);
    // Puts the caret after the text an undo or redo put back (at), unless there was no step.
    void historyStepped(int64_t at);
    void measureFont();
    qreal advance(unsigned char byte) const { return m_advances[byte]; }
    // The x of the next tab stop after x, both counted from the left margin.
    qreal tabStop(qreal x) const;
    // The x of a column of a line, counted from where the first byte shown starts; columns
    // before that byte lie left of the view.
    qreal columnX(int64_t line, int64_t column) const;
    int64_t positionAt(QPoint point) const;
    int visibleLines() const;
    void updateScrollBars();
    void ensureCaretVisible();
    // Moves the caret, extending the selection or collapsing it.
    void moveTo(int64_t position, bool extend, bool keepGoal = false);
    int64_t nextWord(int64_t position) const;
    int64_t previousWord(int64_t position) const;
    bool handleKey(QKeyEvent *event);
    void restartBlink();
    void edited();
    // Offers the selection to other programs as the X11 primary selection, as text boxes do.
    void offerSelection() const;
    // Inserts the primary selection at a point, as a middle click does.
    void pastePrimary(QPoint at);

    std::unique_ptr<KeywordDocument> m_document;
    int64_t m_anchor = 0;
    int64_t m_position = 0;
    // The column Up and Down aim for, kept across lines shorter than it.
    int64_t m_goalColumn = -1;
    int64_t m_longest = 0;
    bool m_readOnly = false;
    bool m_tabChangesFocus = false;
    bool m_modified = false;
    bool m_caretShown = true;
    bool m_dragging = false;
    QBasicTimer m_blink;
    QFont m_drawFont;
    std::array<qreal, 256> m_advances {};
    qreal m_averageAdvance = 1;
    qreal m_tabWidth = 1;
    int m_lineHeight = 1;
    int m_ascent = 0;
};
