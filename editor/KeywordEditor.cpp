/*
 * Turns keys, mouse, input method and drops into byte positions and edits of a Windows-1251
 * document, and shows the result in a scroll area. Edits go through the cursor to the document,
 * which calls back documentChanged to bring layout, scroll bars and accessibility up to date;
 * edited() then scrolls to the caret and emits textChanged. Text about to be removed has to be
 * noted with keepRemoved before the change, because the callback can no longer read it. Painting
 * and hit testing keep no state of their own: they work from the scroll bar values, the layout and
 * the cursor. The read-only flag also serves as a lock while a paste waits.
 */
#include "editor/KeywordEditor.h"

#include "editor/ClipboardText.h"
#include "editor/EditorText.h"
#include "editor/HourglassCursor.h"
#include "editor/KeywordEditorAccessible.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMessageBox>
#include <QMimeData>
#include <QPainter>
#include <QPointer>
#include <QScopedValueRollback>
#include <QScrollBar>
#include <QStyleHints>
#include <QTextBoundaryFinder>
#include <QToolTip>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <exception>
#include <optional>

namespace {

// How often a selection drawn past the view's edge scrolls on while the mouse is held still.
constexpr int AutoScrollInterval = 50;
// The margin the renderer uses; textWidth and positionAt count with it too, so that wrapping and
// clicks agree with what is drawn.
constexpr int Margin = KeywordRenderer::Margin;

// Ctrl+Y and Ctrl+Shift+Z both redo, whatever the platform's own binding is.
bool IsRedo(const QKeyEvent *event)
{
    // Keys on the numeric keypad carry an extra modifier, which must not spoil the exact
    // comparisons below.
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return event->matches(QKeySequence::Redo) ||
        (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
        (event->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
}

} // namespace

// The cursor, layout and renderer are built on the document and refer to it, so it has to exist
// before them. m_reportedSize starts at its size, as nothing has been reported yet.
KeywordEditor::KeywordEditor(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_document(std::make_unique<KeywordDocument>())
    , m_cursor(*m_document)
    , m_layout(*m_document)
    , m_renderer(*m_document, m_layout)
    , m_reportedSize(m_document->size())
{
    // Qt keeps a list of factories; ours is added once, with the first editor.
    static const bool accessible = [] {
        QAccessible::installFactory(CreateKeywordEditorAccessible);
        return true;
    }();
    Q_UNUSED(accessible)
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // Edits do not refresh the layout or the scroll bars themselves; they rely on this callback
    // for it, and so does setPlainText.
    m_document->setListener(
        [this](const KeywordDocument::Change &change) { documentChanged(change); });
    // The font comes before the scroll bars, whose vertical page is counted in rows of the
    // renderer.
    m_renderer.setFont(font());
    updateScrollBars();
}

KeywordEditor::~KeywordEditor() = default;

qreal KeywordEditor::textWidth() const
{
    // At least 1, so that a viewport narrower than its two margins never gives the layout a zero
    // or negative width.
    return std::max(1, viewport()->width() - 2 * Margin);
}

int KeywordEditor::visibleRows() const
{
    return m_renderer.visibleRows(viewport()->height());
}

KeywordRenderer::View KeywordEditor::view() const
{
    return {verticalScrollBar()->value(),
            m_layout.wraps() ? 0 : qreal(horizontalScrollBar()->value()), viewport()->size()};
}

KeywordRenderer::Scene KeywordEditor::scene() const
{
    // The caret needs the focus, the shown half of the blink and a list that may be edited. The
    // drop position is -1 unless the selection is being dragged.
    const bool active = hasFocus();
    return {selectionStart(),
            selectionEnd(),
            m_cursor.position(),
            m_preedit,
            m_preeditCursor,
            active,
            m_caretShown && active && !m_readOnly,
            m_draggingSelection ? m_dropAt : -1};
}

int64_t KeywordEditor::positionAt(QPoint point) const
{
    // Above the view is the row before it, so that a drag upwards scrolls.
    const int height = m_renderer.lineHeight();
    // Plain division would round towards zero and put points just above the view on its first row.
    // With rows 20 pixels high, y from 0 to 19 gives 0, y from -1 to -20 gives -1, and -21 gives
    // -2.
    const int offset = point.y() >= 0 ? point.y() / height : -1 - (-point.y() - 1) / height;
    // The clamp makes a point above the text fall on the first row and one below it on the last,
    // so a click in the empty space under a short list still finds a position.
    const Row at =
        row(std::clamp<int64_t>(verticalScrollBar()->value() + offset, 0, rowCount() - 1));
    const qreal left = m_layout.wraps() ? 0 : horizontalScrollBar()->value();
    const int64_t column =
        m_layout.columnOnRow(at, m_layout.columnNear(at, point.x() - Margin + left));
    return m_document->lineStart(at.line) + column;
}

QRect KeywordEditor::caretRect(int64_t position) const
{
    return m_renderer.caretRect(position, view(), scene());
}

void KeywordEditor::updateScrollBars()
{
    // The vertical bar counts rows, not pixels: with 100 rows and 30 visible its range is 0 to 70,
    // and at 70 the last row stands at the bottom. A list that fits gets the range 0 to 0.
    const int rows = visibleRows();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, int(std::clamp<int64_t>(rowCount() - rows, 0, INT32_MAX)));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    QScrollBar *horizontal = horizontalScrollBar();
    const int page = int(textWidth());
    // Room for the caret after the widest line's end.
    const qreal end = m_layout.wraps() ? 0 : std::ceil(m_layout.widest()) + 1;
    // The horizontal bar counts pixels. A widest line of 500.2 gives an end of 502, which with a
    // page of 400 leaves a range of 0 to 102; wrapped rows give 0.
    horizontal->setRange(0, int(std::clamp<qreal>(end - page, 0, INT32_MAX)));
    horizontal->setPageStep(page);
    horizontal->setSingleStep(std::max(1, int(std::ceil(m_layout.advances().average()))));
}

// Brings everything that depends on the text in line with it. The cursor is fitted first, then the
// layout is updated, and only then the scroll bars, whose ranges come from the new rows and
// widths.
void KeywordEditor::documentChanged(const KeywordDocument::Change &change)
{
    const int64_t caret = m_cursor.position();
    const int64_t anchor = m_cursor.anchor();
    m_cursor.fitDocument();
    m_layout.update(change, textWidth());
    updateScrollBars();
    viewport()->update();

    // One event for each change, whichever way it came: an edit of a part names its bytes, a
    // change of the whole list replaced everything there was.
    const bool whole = change.position < 0;
    const int64_t position = whole ? 0 : change.position;
    // The document already has its new size here, so the length of a replaced list has to come
    // from the size remembered at the last change.
    const int64_t removed = whole ? m_reportedSize : change.removedBytes;
    // The noted text is passed on only if it was taken for exactly this stretch. A change made
    // without keepRemoved, such as an undo, is reported with its lengths and no removed text.
    const bool known = m_removedFrom == position && m_removedLength == removed;
    KeywordEditorAccessible::notifyTextChanged(this, position, removed,
                                               known ? m_removed : std::string_view(),
                                               whole ? m_document->size() : change.addedBytes);
    m_reportedSize = m_document->size();
    // The note serves one change; left in place, it could be taken for the text of a later change
    // with the same position and length.
    m_removedFrom = -1;
    m_removed.clear();
    // A caret the change pulled back into the list (Clear) moved without a key.
    if (m_cursor.position() != caret || m_cursor.anchor() != anchor)
        selectionChanged();
}

// Notes the text a coming change will remove, for documentChanged to report. The full length is
// kept, but at most EventTextLimit + 1 bytes are copied, so deleting a huge selection makes no
// huge copy.
void KeywordEditor::keepRemoved(int64_t from, int64_t to)
{
    from = std::clamp<int64_t>(from, 0, m_document->size());
    // Clamping to from, not to 0, keeps the length from going negative when the ends come in the
    // wrong order.
    to = std::clamp<int64_t>(to, from, m_document->size());
    m_removedFrom = from;
    m_removedLength = to - from;
    m_removed.assign(m_document->text(
        from, from + std::min(to - from, KeywordEditorAccessible::EventTextLimit + 1)));
}

void KeywordEditor::setSelection(int64_t anchor, int64_t position)
{
    m_cursor.setSelection(anchor, position);
    caretMoved();
}

void KeywordEditor::selectAll()
{
    // As in every Qt text box, the view stays where it is.
    m_cursor.selectAll();
    // These are the steps of caretMoved without ensureCaretVisible, which would scroll the view to
    // the caret.
    m_goalX = -1;
    restartBlink();
    selectionChanged();
    offerSelection();
}

void KeywordEditor::selectionChanged()
{
    viewport()->update();
    // Qt's accessibility events take int positions, so those of a list past 2 GiB are capped at
    // INT32_MAX. The events are built only while an assistive program is listening.
    if (QAccessible::isActive()) {
        QAccessibleTextCursorEvent caret(this,
                                         int(std::min<int64_t>(m_cursor.position(), INT32_MAX)));
        QAccessible::updateAccessibility(&caret);
        QAccessibleTextSelectionEvent selection(this,
                                                int(std::min<int64_t>(selectionStart(), INT32_MAX)),
                                                int(std::min<int64_t>(selectionEnd(), INT32_MAX)));
        QAccessible::updateAccessibility(&selection);
    }
}

void KeywordEditor::setWrapsLines(bool wrap)
{
    m_layout.setWraps(wrap);
    // Wrapped rows have nothing to scroll sideways to, and view() and positionAt then take the
    // left edge as 0 whatever the bar says.
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    remeasure();
}

void KeywordEditor::remeasure()
{
    // Rows are laid out before the bars are set, since the ranges depend on the row count and the
    // widest line.
    layoutRows();
    updateScrollBars();
    viewport()->update();
}

void KeywordEditor::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    // Repainted because scene() leaves the caret out of a read-only list.
    viewport()->update();
}

// The common end of an edit. It runs after the document's callback, so the caret is scrolled to in
// the new rows, and it emits textChanged last, when the modified flag and the view are already
// settled for whoever listens.
void KeywordEditor::edited()
{
    m_modified = true;
    ensureCaretVisible();
    restartBlink();
    selectionChanged();
    Q_EMIT textChanged();
}

// Replaces the selection, or inserts at the caret when there is none. Typing, pasting and deleting
// all come through here; a deletion is an insertion of no bytes over a selection. Without a
// selection, empty bytes change nothing and emit nothing.
void KeywordEditor::insertBytes(std::string_view bytes, bool typing)
{
    if (m_readOnly || (!hasSelection() && bytes.empty()))
        return;
    const int64_t from = selectionStart();
    // The layout hears of the place and keepRemoved copies the old text before the cursor changes
    // the document; afterwards it would be too late for both.
    m_layout.editAt(from);
    keepRemoved(from, selectionEnd());
    m_cursor.insert(bytes, typing);
    // Cleared here as well, in case the insertion changed nothing and the callback did not use up
    // the note.
    m_removedFrom = -1;
    m_goalX = -1;
    edited();
}

void KeywordEditor::insertPlainText(const QString &text)
{
    insertBytes(EncodeEditorText(text));
}

void KeywordEditor::insertTyped(const QString &text)
{
    std::size_t replaced = 0;
    insertBytes(EncodeEditorText(text, &replaced), true);
    // In a read-only list nothing was inserted, so there is nothing to explain even if the text
    // had such characters.
    if (replaced == 0 || m_readOnly)
        return;
    // A short note where the user looks, not a box that would stop the typing.
    const QRect caret = caretRect(m_cursor.position());
    // The rectangle was taken after the insertion, so the note hangs below the new caret position;
    // it goes after 3 seconds.
    QToolTip::showText(viewport()->mapToGlobal(caret.bottomLeft()),
                       replaced == 1 ? tr("This character has no Windows-1251 form: "
                                          "\"?\" was typed instead.")
                                     : tr("These characters have no Windows-1251 form: "
                                          "\"?\" was typed instead."),
                       viewport(), caret, 3000);
}

QString KeywordEditor::toPlainText() const
{
    return DecodeEditorText(m_document->text(0, m_document->size()));
}

void KeywordEditor::setPlainText(const QString &text)
{
    // Replaces the whole list even when it is read-only, which stops only the user's edits. The
    // modified flag is cleared before textChanged, so a listener sees the list as unmodified.
    m_document->setText(EncodeEditorText(text));
    setCursorPosition(0);
    m_modified = false;
    Q_EMIT textChanged();
}

// Returns whether there was something to delete and it was allowed.
bool KeywordEditor::deleteSelection()
{
    if (m_readOnly || !hasSelection())
        return false;
    insertBytes({});
    return true;
}

void KeywordEditor::copy() const
{
    // As the window's Copy gives it: trimmed, with CR LF.
    if (hasSelection())
        CopyToClipboard(*m_document, selectionStart(), selectionEnd());
}

void KeywordEditor::cut()
{
    if (m_readOnly || !hasSelection())
        return;
    // The copy comes first, since the deletion takes away the selection it reads. A read-only list
    // is not even copied from here; copy() does that.
    copy();
    deleteSelection();
}

void KeywordEditor::paste()
{
    if (m_readOnly)
        return;
    // A long list takes a while to convert and lay out, as with the window's Paste button.
    HourglassCursor hourglass;
    // Counts the characters that became "?", for the warning at the end.
    std::size_t replaced = 0;
    std::optional<std::string> text;
    try {
        // Nothing else edits the list while the paste waits on the clipboard's holder.
        const QScopedValueRollback locked(m_readOnly, true);
        text = ReadClipboardText(QClipboard::Clipboard, replaced);
    } catch (const SelectionReadCancelled &) {
        return; // the user's own choice: the list stays as it was
    } catch (const std::exception &e) {
        QMessageBox::critical(this, tr("Error"), QString::fromUtf8(e.what()));
        return;
    }
    if (!text)
        return;
    // The lock ended with the try block. Were it still held here, insertBytes would see a
    // read-only list and drop the text.
    insertBytes(*text);
    if (replaced > 0)
        WarnLostCharacters(this, replaced);
}

void KeywordEditor::undo()
{
    // Only a step that was really undone counts as an edit; the remembered column of vertical
    // moves no longer fits the changed text.
    if (!m_readOnly && m_cursor.undo()) {
        m_goalX = -1;
        edited();
    }
}

void KeywordEditor::redo()
{
    if (!m_readOnly && m_cursor.redo()) {
        m_goalX = -1;
        edited();
    }
}

// Marks the list as changed and drops the redo steps, but unlike edited() leaves the caret, the
// blinking and the scroll position alone.
void KeywordEditor::notifyChange()
{
    m_modified = true;
    m_document->dropRedo();
    Q_EMIT textChanged();
}

// Scrolls no further than needed. With 30 rows visible from row 10, row 45 moves the top to 16,
// which makes it the last visible row; a row above the view becomes the first.
void KeywordEditor::ensureVisible(int64_t position)
{
    const int64_t index = rowOf(position);
    QScrollBar *vertical = verticalScrollBar();
    const int rows = visibleRows();
    if (index < vertical->value())
        vertical->setValue(int(std::min<int64_t>(index, INT32_MAX)));
    else if (index >= vertical->value() + rows)
        vertical->setValue(int(std::min<int64_t>(index - rows + 1, INT32_MAX)));
    if (m_layout.wraps())
        return;

    // As little sideways as brings the position into view.
    const Row at = row(index);
    const qreal x = m_layout.xOf(at, position - m_document->lineStart(at.line));
    QScrollBar *horizontal = horizontalScrollBar();
    if (x < horizontal->value()) {
        // Rounded down, so that the pixel the position starts in is not cut off at the left edge.
        horizontal->setValue(int(std::floor(x)));
    } else if (x + 1 > horizontal->value() + textWidth()) {
        // One pixel is kept for the caret: with a text width of 400 and x at 450.3, the left edge
        // becomes 52 and the view ends at 452, just past the caret.
        const int left = int(std::min<qreal>(std::ceil(x + 1 - textWidth()), INT32_MAX));
        if (horizontal->maximum() < left)
            horizontal->setMaximum(left);
        // A scroll bar cuts values to its range, which is why the maximum is raised first when the
        // position lies beyond it.
        horizontal->setValue(left);
    }
}

void KeywordEditor::moveTo(int64_t position, bool extend, bool keepGoal)
{
    m_cursor.setPosition(position, extend);
    caretMoved(keepGoal);
}

void KeywordEditor::caretMoved(bool keepGoal)
{
    // Any move but a vertical one forgets the remembered x, so that the next Up or Down starts
    // from where the caret now stands.
    if (!keepGoal)
        m_goalX = -1;
    ensureCaretVisible();
    restartBlink();
    selectionChanged();
}

// Moves by rows while keeping to the x where the run of vertical moves began: from x 300 through a
// short row and on to a long one, the caret returns to 300. A negative m_goalX means that none is
// remembered.
void KeywordEditor::moveVertically(int64_t rows, bool extend)
{
    const int64_t position = m_cursor.position();
    const int64_t index = rowOf(position);
    const Row from = row(index);
    if (m_goalX < 0)
        m_goalX = m_layout.xOf(from, position - m_document->lineStart(from.line));
    // A page move past either end stops at the first or last row.
    const int64_t target = std::clamp<int64_t>(index + rows, 0, rowCount() - 1);
    // On the first row Up, and on the last Down, leave the caret where it is.
    if (target == index) {
        // Still goes through moveTo, so that extend is applied and the caret is brought into view.
        moveTo(position, extend, true);
        return;
    }
    const Row to = row(target);
    const int64_t column = m_layout.columnOnRow(to, m_layout.columnNear(to, m_goalX));
    moveTo(m_document->lineStart(to.line) + column, extend, true);
}

// Tries the bindings in order and acts on the first that fits. True means the key was used up,
// even if a read-only list ignored it; false leaves it to the base class.
bool KeywordEditor::handleKey(QKeyEvent *event)
{
    const auto matches = [event](QKeySequence::StandardKey key) {
        return event->matches(key);
    };
    const auto vertical = [this](int64_t rows, bool extend) {
        moveVertically(rows, extend);
    };
    const auto move = [this](KeywordCursor::Move to, bool extend) {
        m_cursor.move(to, extend);
        caretMoved();
    };
    const auto remove = [this](KeywordCursor::Erase what) {
        if (m_readOnly)
            return;
        // Without a selection, what the key removes is selected first and goes as one does.
        if (!hasSelection()) {
            // At the edge of the text there may be nothing to erase; the selection is then empty
            // and deleteSelection does nothing.
            const auto [anchor, position] = m_cursor.erasedBy(what);
            setSelection(anchor, position);
        }
        deleteSelection();
    };
    using Move = KeywordCursor::Move;
    using Erase = KeywordCursor::Erase;

    if (matches(QKeySequence::MoveToNextChar) || matches(QKeySequence::SelectNextChar)) {
        move(Move::NextCharacter, matches(QKeySequence::SelectNextChar));
    } else if (matches(QKeySequence::MoveToPreviousChar) ||
               matches(QKeySequence::SelectPreviousChar)) {
        move(Move::PreviousCharacter, matches(QKeySequence::SelectPreviousChar));
    } else if (matches(QKeySequence::MoveToNextWord) || matches(QKeySequence::SelectNextWord)) {
        move(Move::NextWord, matches(QKeySequence::SelectNextWord));
    } else if (matches(QKeySequence::MoveToPreviousWord) ||
               matches(QKeySequence::SelectPreviousWord)) {
        move(Move::PreviousWord, matches(QKeySequence::SelectPreviousWord));
    } else if (matches(QKeySequence::MoveToNextLine) || matches(QKeySequence::SelectNextLine)) {
        vertical(1, matches(QKeySequence::SelectNextLine));
    } else if (matches(QKeySequence::MoveToPreviousLine) ||
               matches(QKeySequence::SelectPreviousLine)) {
        vertical(-1, matches(QKeySequence::SelectPreviousLine));
    } else if (matches(QKeySequence::MoveToNextPage) || matches(QKeySequence::SelectNextPage)) {
        // The view moves a page first and the caret then as many rows, so the caret keeps its
        // height on the screen and ensureVisible has no need to scroll again.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleRows());
        vertical(visibleRows(), matches(QKeySequence::SelectNextPage));
    } else if (matches(QKeySequence::MoveToPreviousPage) ||
               matches(QKeySequence::SelectPreviousPage)) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleRows());
        vertical(-visibleRows(), matches(QKeySequence::SelectPreviousPage));
    } else if (matches(QKeySequence::MoveToStartOfLine) ||
               matches(QKeySequence::SelectStartOfLine) ||
               matches(QKeySequence::MoveToStartOfBlock) ||
               matches(QKeySequence::SelectStartOfBlock)) {
        // Shift is read from the event because four bindings, plain and selecting, share this
        // branch.
        move(Move::StartOfLine, event->modifiers() & Qt::ShiftModifier);
    } else if (matches(QKeySequence::MoveToEndOfLine) || matches(QKeySequence::SelectEndOfLine) ||
               matches(QKeySequence::MoveToEndOfBlock) || matches(QKeySequence::SelectEndOfBlock)) {
        move(Move::EndOfLine, event->modifiers() & Qt::ShiftModifier);
    } else if (matches(QKeySequence::MoveToStartOfDocument) ||
               matches(QKeySequence::SelectStartOfDocument)) {
        move(Move::StartOfDocument, matches(QKeySequence::SelectStartOfDocument));
    } else if (matches(QKeySequence::MoveToEndOfDocument) ||
               matches(QKeySequence::SelectEndOfDocument)) {
        move(Move::EndOfDocument, matches(QKeySequence::SelectEndOfDocument));
    } else if (matches(QKeySequence::SelectAll)) {
        selectAll();
    } else if (matches(QKeySequence::Copy)) {
        copy();
    } else if (matches(QKeySequence::Cut)) {
        cut();
    } else if (matches(QKeySequence::Paste)) {
        paste();
    } else if (IsRedo(event)) {
        redo();
    } else if (matches(QKeySequence::Undo)) {
        undo();
    } else if (matches(QKeySequence::DeleteStartOfWord)) {
        remove(Erase::PreviousWord);
    } else if (matches(QKeySequence::DeleteEndOfWord)) {
        remove(Erase::NextWord);
    } else if (matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        // Takes the Delete key with whatever modifiers are left over, so the bindings for cutting
        // and for deleting a word have to be tested before it.
        remove(Erase::NextCharacter);
    } else if (event->key() == Qt::Key_Backspace &&
               !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        remove(Erase::PreviousCharacter);
    } else if (matches(QKeySequence::InsertParagraphSeparator) ||
               matches(QKeySequence::InsertLineSeparator)) {
        insertBytes("\n", true);
    } else if ((event->key() == Qt::Key_Tab || event->key() == Qt::Key_Backtab) &&
               event->modifiers() & Qt::ControlModifier) {
        // Tab is text here; Ctrl+Tab and Ctrl+Shift+Tab leave the list, as in Qt's text boxes.
        QAbstractScrollArea::focusNextPrevChild(event->key() == Qt::Key_Tab &&
                                                !(event->modifiers() & Qt::ShiftModifier));
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & ~Qt::KeypadModifier)) {
        insertBytes("\t", true);
    } else {
        const QString text = event->text();
        // Keys that carry no printable text are turned down: Escape, for one, comes with a control
        // character and goes on to the base class. With Ctrl or Alt held, even a letter is not
        // typed.
        if (text.isEmpty() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier) ||
            std::any_of(text.begin(), text.end(),
                        [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; }))
            return false;
        insertTyped(text);
    }
    return true;
}

bool KeywordEditor::event(QEvent *event)
{
    // Qt asks with this event before it fires a shortcut; accepting it makes the key arrive as an
    // ordinary key press instead. Printable keys are claimed too, so a one-letter shortcut of the
    // window does not swallow typing.
    if (event->type() == QEvent::ShortcutOverride) {
        // The editor's own keys win over the window's shortcuts while it has the focus.
        auto *key = static_cast<QKeyEvent *>(event);
        const QKeySequence::StandardKey own[] = {QKeySequence::Copy,
                                                 QKeySequence::Cut,
                                                 QKeySequence::Paste,
                                                 QKeySequence::Undo,
                                                 QKeySequence::Redo,
                                                 QKeySequence::SelectAll,
                                                 QKeySequence::DeleteStartOfWord,
                                                 QKeySequence::DeleteEndOfWord,
                                                 QKeySequence::MoveToStartOfDocument,
                                                 QKeySequence::MoveToEndOfDocument,
                                                 QKeySequence::SelectStartOfDocument,
                                                 QKeySequence::SelectEndOfDocument,
                                                 QKeySequence::MoveToNextWord,
                                                 QKeySequence::MoveToPreviousWord,
                                                 QKeySequence::SelectNextWord,
                                                 QKeySequence::SelectPreviousWord};
        if (IsRedo(key) ||
            std::any_of(std::begin(own), std::end(own),
                        [key](QKeySequence::StandardKey k) { return key->matches(k); }) ||
            (!key->text().isEmpty() &&
             !(key->modifiers() & (Qt::ControlModifier | Qt::AltModifier)))) {
            event->accept();
            return true;
        }
    }
    return QAbstractScrollArea::event(event);
}

// Qt asks here before it delivers a Tab key press, so refusing is what lets Tab reach handleKey as
// text. The Ctrl+Tab branch there calls the base class directly to get past this refusal.
bool KeywordEditor::focusNextPrevChild(bool next)
{
    // Tab is text here unless the owner wants it to move on.
    if (!m_tabChangesFocus && !m_readOnly)
        return false;
    return QAbstractScrollArea::focusNextPrevChild(next);
}

void KeywordEditor::keyPressEvent(QKeyEvent *event)
{
    if (handleKey(event))
        event->accept();
    else
        QAbstractScrollArea::keyPressEvent(event);
    // Shift with a movement key may have changed the selection, so it is offered again;
    // offerSelection does nothing when none exists.
    if (event->modifiers() & Qt::ShiftModifier)
        offerSelection();
}

void KeywordEditor::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    // Finished text goes in before the new composition is stored, so that the composition is shown
    // after it.
    if (!event->commitString().isEmpty())
        insertTyped(event->commitString());
    // What is being composed shows at the caret, not yet in the list.
    m_preedit = event->preeditString();
    // The caret stands at the end of the composed text unless an attribute places it elsewhere,
    // within the string's bounds.
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
    }
    if (!m_preedit.isEmpty())
        ensureCaretVisible();
    viewport()->update();
    // Tells the input method to ask again for the caret rectangle and the text, so that its
    // candidate window can follow.
    updateMicroFocus();
    event->accept();
}

// Positions are counted within the surrounding text, which starts up to 1024 bytes before the
// caret on its line. Each byte decodes to one character, so byte offsets serve as string offsets.
QVariant KeywordEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const int64_t position = m_cursor.position();
    const int64_t line = m_document->lineAt(position);
    const int64_t column = position - m_document->lineStart(line);
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle:
        return QRectF(caretRect(position));
    case Qt::ImFont:
        return font();
    case Qt::ImCursorPosition:
        // At column 3000 the surrounding text starts at 1976 and the caret is at 1024 in it; at
        // column 500 it starts at 0 and the caret is at 500.
        return int(std::min<int64_t>(column, 1024));
    case Qt::ImAnchorPosition: {
        // Within the surrounding text, the anchor as near as that text reaches.
        const int64_t from = std::max<int64_t>(0, column - 1024);
        // Negative when the anchor is on an earlier line, which the clamp turns into 0. With the
        // caret at column 3000 and the anchor at 3500, the answer is 3500 - 1976 = 1524.
        const int64_t anchor = m_cursor.anchor() - m_document->lineStart(line);
        return int(std::clamp<int64_t>(anchor - from, 0, 2048));
    }
    case Qt::ImSurroundingText: {
        // Only the text near the caret: a long line is not handed over whole.
        const std::string_view bytes = m_document->line(line);
        // The start never passes the line's end, since the caret is on this line; the length is
        // cut to what remains of it.
        const int64_t from = std::max<int64_t>(0, column - 1024);
        return DecodeEditorText(bytes.substr(
            std::size_t(from), std::size_t(std::min<int64_t>(2048, int64_t(bytes.size()) - from))));
    }
    case Qt::ImCurrentSelection: {
        // A selection of a whole long list is not handed over.
        if (selectionEnd() - selectionStart() > 4096)
            return QString();
        return DecodeEditorText(m_document->text(selectionStart(), selectionEnd()));
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
}

void KeywordEditor::extendSelectionTo(int64_t position)
{
    if (m_unit == Unit::Character) {
        moveTo(position, true);
        return;
    }
    // Whole words (or lines) on both sides: the one first picked stays selected.
    const auto [from, to] =
        m_unit == Unit::Word ? m_cursor.wordAt(position) : m_cursor.lineWithBreakAt(position);
    // With the word 10 to 15 picked first, a mouse in the word 2 to 6 selects from 15 back to 2,
    // and one in the word 20 to 25 selects from 10 to 25. The anchor changes ends so that the
    // first word stays covered.
    if (position < m_unitFrom)
        m_cursor.setSelection(m_unitTo, from);
    else
        m_cursor.setSelection(m_unitFrom, std::max(to, m_unitTo));
    caretMoved();
}

// Serves both mouse moves and the auto-scroll timer, which has no mouse position of its own and so
// uses the last one stored. Each call scrolls the view a little, so the same point then lies over
// other text. False means that nothing is being dragged.
bool KeywordEditor::followMouse()
{
    if (m_draggingSelection) {
        m_dropAt = positionAt(m_mousePoint);
        ensureVisible(m_dropAt);
        viewport()->update();
    } else if (m_selecting) {
        extendSelectionTo(positionAt(m_mousePoint));
    } else {
        return false;
    }
    return true;
}

void KeywordEditor::dropSelection(int64_t at, bool copy)
{
    // A move replaces the stretch from the selection to the drop point.
    if (!copy)
        keepRemoved(std::min(at, selectionStart()), std::max(at, selectionEnd()));
    // With 10 to 20 selected, a move to 50 rewrites 10 to 50 and a move to 5 rewrites 5 to 20;
    // that is the stretch noted above.
    const bool dropped = !m_readOnly && m_cursor.dropSelection(at, copy);
    m_removedFrom = -1;
    // A refused drop ends like a click: the caret goes to the point.
    if (!dropped) {
        moveTo(at, false);
        return;
    }
    m_goalX = -1;
    edited();
}

void KeywordEditor::mousePressEvent(QMouseEvent *event)
{
    if (event->button() == Qt::MiddleButton) {
        pastePrimary(event->position().toPoint());
        return;
    }
    if (event->button() != Qt::LeftButton) {
        QAbstractScrollArea::mousePressEvent(event);
        return;
    }
    const QPoint point = event->position().toPoint();
    m_pressPoint = m_mousePoint = point;
    const int64_t at = positionAt(point);
    // Qt has no triple-click event: a third press counts as one while the timer started by the
    // double click runs and the mouse has hardly moved.
    if (m_tripleClick.isActive() &&
        (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_tripleClick.stop();
        m_unit = Unit::Line;
        // The picked line is remembered as the unit, so that a drag from here goes on by whole
        // lines.
        std::tie(m_unitFrom, m_unitTo) = m_cursor.lineWithBreakAt(at);
        m_selecting = true;
        setSelection(m_unitFrom, m_unitTo);
        return;
    }
    m_tripleClick.stop();
    m_unit = Unit::Character;
    // The selection's end is not inside it: with 10 to 20 selected, a press at 20 starts a new
    // selection, while one at 19 may start a drag.
    if (!(event->modifiers() & Qt::ShiftModifier) && hasSelection() && at >= selectionStart() &&
        at < selectionEnd()) {
        // Perhaps the start of a drag of the selection; a click without one places the caret.
        m_pressedInSelection = true;
        return;
    }
    m_selecting = true;
    moveTo(at, event->modifiers() & Qt::ShiftModifier);
}

void KeywordEditor::mouseMoveEvent(QMouseEvent *event)
{
    if (!(event->buttons() & Qt::LeftButton))
        return;
    m_mousePoint = event->position().toPoint();
    if (m_pressedInSelection) {
        // Until the mouse has gone the system's drag distance, this may still be a click, and the
        // small movements of a hand change nothing.
        if (!m_draggingSelection &&
            (m_mousePoint - m_pressPoint).manhattanLength() >= QApplication::startDragDistance())
            m_draggingSelection = true;
        if (!m_draggingSelection)
            return;
    }
    if (!followMouse())
        return;
    // Past an edge the view keeps scrolling while the button is held, moved or not.
    if (viewport()->rect().contains(m_mousePoint))
        m_autoScroll.stop();
    else if (!m_autoScroll.isActive())
        m_autoScroll.start(AutoScrollInterval, this);
}

void KeywordEditor::mouseReleaseEvent(QMouseEvent *event)
{
    m_autoScroll.stop();
    if (event->button() == Qt::LeftButton && m_pressedInSelection) {
        const QPoint point = event->position().toPoint();
        // Ctrl is looked at when the button is released, not when the drag began: held then, it
        // copies the selection instead of moving it.
        if (m_draggingSelection)
            dropSelection(positionAt(point), event->modifiers() & Qt::ControlModifier);
        else
            moveTo(positionAt(point), false);
        // Cleared only after the drop has been carried out, together with the drop position, so
        // that the repaint shows no drop mark.
        m_pressedInSelection = false;
        m_draggingSelection = false;
        m_dropAt = -1;
        viewport()->update();
    }
    if (event->button() == Qt::LeftButton) {
        // A selection made with the mouse is offered once, on release, rather than at each step of
        // the drag.
        if (m_selecting)
            offerSelection();
        m_selecting = false;
    }
    QAbstractScrollArea::mouseReleaseEvent(event);
}

void KeywordEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const QPoint point = event->position().toPoint();
    // A double click on selected text picks a word; it must not go on as a drag of the old
    // selection.
    m_pressedInSelection = false;
    m_draggingSelection = false;
    m_unit = Unit::Word;
    std::tie(m_unitFrom, m_unitTo) = m_cursor.wordAt(positionAt(point));
    m_selecting = true;
    setSelection(m_unitFrom, m_unitTo);
    m_doubleClickPoint = point;
    // A press before this timer runs out is taken for the third click of a triple click.
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
    offerSelection();
}

void KeywordEditor::offerSelection() const
{
    // Systems without a primary selection, such as Windows, stop here.
    if (!hasSelection() || !QGuiApplication::clipboard()->supportsSelection())
        return;
    // What is selected when a program asks, as in every X11 text box.
    const QPointer<const KeywordEditor> editor(this);
    // The clipboard takes over the data object and can keep it longer than this editor lives,
    // hence the guarded pointer. The text is made only on request, so offering a huge selection
    // costs almost nothing.
    QGuiApplication::clipboard()->setMimeData(new KeywordMimeData([editor] {
                                                  if (!editor || !editor->hasSelection())
                                                      return QByteArray();
                                                  return DocumentUtf8(*editor->m_document,
                                                                      editor->selectionStart(),
                                                                      editor->selectionEnd());
                                              }),
                                              QClipboard::Selection);
}

void KeywordEditor::pastePrimary(QPoint at)
{
    if (m_readOnly || !QGuiApplication::clipboard()->supportsSelection())
        return;
    // As with Ctrl+V: the wait on the holder shows its own, the conversion and layout this one.
    HourglassCursor hourglass;
    std::size_t replaced = 0;
    std::optional<std::string> text;
    try {
        // Reading can let other events through, so the list is locked until the try block ends, as
        // in paste().
        const QScopedValueRollback locked(m_readOnly, true);
        text = ReadClipboardText(QClipboard::Selection, replaced);
    } catch (const SelectionHolderSilent &e) {
        // After seconds of the hourglass, silence would leave the user guessing.
        QMessageBox::critical(this, tr("Error"), QString::fromUtf8(e.what()));
        return;
    } catch (const std::exception &) {
        return; // a primary selection that broke off pastes nothing, as in other text boxes
    }
    if (!text)
        return;
    // The caret moves only once the text is there, so a failed read leaves the caret and selection
    // alone. Placing it also clears the selection, so the text is inserted at the click and
    // replaces nothing.
    setCursorPosition(positionAt(at));
    insertBytes(*text);
    if (replaced > 0)
        WarnLostCharacters(this, replaced);
}

namespace {

// The local file a drag from another program carries, if any.
QString DroppedFile(const QMimeData *data)
{
    // The first local file counts; further files and web addresses are passed over.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

} // namespace

void KeywordEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // A file replaces the list; text from another program goes in where it is dropped. Neither
    // while the list may not change.
    const QMimeData *data = event->mimeData();
    if (!m_readOnly && (!DroppedFile(data).isEmpty() || data->hasText()))
        event->acceptProposedAction();
}

void KeywordEditor::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Asked again on each move, because the list can become locked while the drag is over it.
    if (!m_readOnly && (!DroppedFile(data).isEmpty() || data->hasText()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KeywordEditor::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    if (m_readOnly)
        return;
    // Files are looked at before text, since a drag of a file can carry its name or address as
    // text too. The file is not read here; the signal leaves that to its receiver.
    if (const QString file = DroppedFile(data); !file.isEmpty()) {
        event->acceptProposedAction();
        Q_EMIT fileDropped(file);
        return;
    }
    if (!data->hasText())
        return;
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
    // Placing the caret drops the old selection, so the text goes in at the drop point instead of
    // replacing it.
    setCursorPosition(positionAt(event->position().toPoint()));
    insertPlainText(data->text());
}

void KeywordEditor::focusInEvent(QFocusEvent *event)
{
    restartBlink();
    viewport()->update();
    QAbstractScrollArea::focusInEvent(event);
}

void KeywordEditor::focusOutEvent(QFocusEvent *event)
{
    // Without the focus no caret blinks, and a drag under way is given up: a button released later
    // finds the flags cleared and neither drops nor moves anything.
    m_blink.stop();
    m_autoScroll.stop();
    m_selecting = false;
    m_pressedInSelection = false;
    m_draggingSelection = false;
    m_dropAt = -1;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

void KeywordEditor::restartBlink()
{
    // The caret starts out shown, so it stays visible while it is moving or text is being typed.
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
    // The flash time covers a whole cycle, shown and hidden: 1000 ms makes the caret change every
    // 500 ms. Where the system turns blinking off with 0 or less, the caret stays shown.
    if (hasFocus() && flash > 0)
        m_blink.start(flash / 2, this);
    else
        m_blink.stop();
}

void KeywordEditor::timerEvent(QTimerEvent *event)
{
    if (event->timerId() == m_blink.timerId()) {
        m_caretShown = !m_caretShown;
        viewport()->update();
        return;
    }
    if (event->timerId() == m_tripleClick.timerId()) {
        // The timer would otherwise repeat; one shot is enough to end the wait for a third click.
        m_tripleClick.stop();
        return;
    }
    if (event->timerId() == m_autoScroll.timerId()) {
        // Stops itself once neither a selection nor a drag is in progress.
        if (!followMouse())
            m_autoScroll.stop();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void KeywordEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        // The renderer needs the new font before the rows are laid out again from its measures.
        m_renderer.setFont(font());
        remeasure();
    }
    QAbstractScrollArea::changeEvent(event);
}

void KeywordEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    // Only wrapped rows depend on the width; without wrapping just the page sizes and ranges of
    // the bars change.
    if (m_layout.wraps())
        layoutRows();
    updateScrollBars();
}

void KeywordEditor::scrollContentsBy(int, int)
{
    // The whole viewport is drawn again at the new scroll values, instead of moving the pixels
    // already there.
    viewport()->update();
}

void KeywordEditor::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    // The view and scene are put together afresh for each paint, so a change only has to ask for
    // an update; the event's rectangle tells the renderer which part is needed.
    m_renderer.paint(painter, event->rect(), palette(), view(), scene());
}
