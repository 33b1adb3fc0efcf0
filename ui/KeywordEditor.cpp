/*
 * Draws and edits a KeywordDocument of single-byte text, where a position is a byte offset and a
 * column is a byte offset within its line. Keys, mouse, input method, clipboard and drops become
 * either caret moves, through moveTo and setSelection, or edits through insertBytes. The
 * document's listener keeps the longest width, the caret and the scroll bars in step with the
 * text. The horizontal scroll bar counts bytes, not pixels, so painting, hit testing and caret
 * placement all measure from the first visible column with the same advances and tab stops.
 */
#include "ui/KeywordEditor.h"

#include "text/Cp1251.h"
#include "ui/ClipboardText.h"
#include "ui/uRichViewHelper.h"

#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
#include <QInputMethodEvent>
#include <QKeyEvent>
#include <QMimeData>
#include <QPainter>
#include <QScrollBar>
#include <QStyleHints>
#include <QUrl>

#include <algorithm>
#include <cmath>
#include <optional>

namespace {

// Pixels left free beside the text. Figures from columnX leave it out, so painting adds it and hit
// testing subtracts it.
constexpr int Margin = 4;
// A line is looked at no further than this many bytes past what fits, so that bytes that
// draw with no width cannot make the painter walk a whole long line.
constexpr int64_t SliceSlack = 256;

bool IsBlank(char byte)
{
    return byte == ' ' || byte == '\t';
}

// Ctrl+Y and Ctrl+Shift+Z both redo, whatever the platform's own binding is.
bool IsRedo(const QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return event->matches(QKeySequence::Redo) ||
        (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
        (event->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
}

bool IsWordByte(char byte)
{
    // Built once, on the first call. Bytes are judged by their decoded character, so Cyrillic
    // letters count as word bytes too.
    static const auto table = [] {
        std::array<bool, 256> words {};
        for (int b = 0; b < 256; ++b) {
            const QChar ch(Cp1251ToUnicode(static_cast<unsigned char>(b)));
            words[std::size_t(b)] = ch.isLetterOrNumber() || ch == u'_';
        }
        return words;
    }();
    // The cast matters where char is signed: byte 0xC0 would otherwise index at -64.
    return table[static_cast<unsigned char>(byte)];
}

} // namespace

KeywordEditor::KeywordEditor(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_document(std::make_unique<KeywordDocument>())
{
    setFocusPolicy(Qt::StrongFocus);
    setAttribute(Qt::WA_InputMethodEnabled);
    viewport()->setCursor(Qt::IBeamCursor);
    // paintEvent fills the background itself.
    viewport()->setAutoFillBackground(false);
    setAcceptDrops(true);
    viewport()->setAcceptDrops(true);
    setHorizontalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    setVerticalScrollBarPolicy(Qt::ScrollBarAsNeeded);
    // The callback holds a bare this, so the document must not call it once the editor is gone.
    m_document->setListener(
        [this](const KeywordDocument::Change &change) { documentChanged(change); });
    // This must come first: updateScrollBars divides by the line height and average advance set
    // here.
    measureFont();
    updateScrollBars();
}

KeywordEditor::~KeywordEditor() = default;

// Caches the figures that layout takes from the font: an advance for each of the 256 byte values,
// the tab width and the line height. It has to run again whenever the font changes.
void KeywordEditor::measureFont()
{
    m_drawFont = font();
    // Without kerning a run of text is exactly as wide as its characters' advances, which is
    // what lets the editor measure only the bytes it shows.
    m_drawFont.setKerning(false);
    const QFontMetricsF metrics(m_drawFont);
    qreal sum = 0;
    for (int b = 0; b < 256; ++b) {
        m_advances[std::size_t(b)] =
            metrics.horizontalAdvance(QChar(Cp1251ToUnicode(static_cast<unsigned char>(b))));
        if (b >= 0x20 && b < 0x7F)
            sum += m_advances[std::size_t(b)];
    }
    // The average covers the 95 printable ASCII characters, 0x20 to 0x7E. The floor of 1 here, and
    // on the tab width and line height, keeps later divisions from meeting zero.
    m_averageAdvance = std::max<qreal>(1, sum / (0x7F - 0x20));
    m_tabWidth = std::max<qreal>(1, metrics.horizontalAdvance(QLatin1Char(' ')) * 8);
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
}

// Gives the first multiple of the tab width strictly beyond x: with 64-pixel tabs, 0 and 63 go to
// 64, and 64 goes to 128. Stops are counted from the first visible column, where x is 0, not from
// the line's start.
qreal KeywordEditor::tabStop(qreal x) const
{
    return (std::floor(x / m_tabWidth) + 1) * m_tabWidth;
}

// Sums advances from the first visible column up to the given one. A result of -1 means the column
// is scrolled off to the left; a column past the line's end is measured as the end.
qreal KeywordEditor::columnX(int64_t line, int64_t column) const
{
    const std::string_view bytes = m_document->line(line);
    const int64_t first = horizontalScrollBar()->value();
    if (column < first)
        return -1;
    qreal x = 0;
    const int64_t last = std::min<int64_t>(column, int64_t(bytes.size()));
    // Past the view's right edge the exact figure does not matter: stop there.
    const qreal beyond = viewport()->width() + m_tabWidth;
    for (int64_t i = first; i < last && x <= beyond; ++i) {
        const char byte = bytes[std::size_t(i)];
        x = byte == '\t' ? tabStop(x) : x + advance(static_cast<unsigned char>(byte));
    }
    return x;
}

// Counts whole rows only, but at least one, so that a page move still moves in a tiny view.
int KeywordEditor::visibleLines() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

// Finds the line from the row, then walks its bytes from the first visible column until the point
// lies left of a character's middle. A point left of the text gives the first visible column, and
// one past a line's end gives that end.
int64_t KeywordEditor::positionAt(QPoint point) const
{
    // Above the view is the line before it, so that a drag upwards scrolls.
    const int row =
        point.y() >= 0 ? point.y() / m_lineHeight : -1 - (-point.y() - 1) / m_lineHeight;
    // With 20-pixel lines, a y of -1 to -20 is row -1 and -21 is row -2; plain division would put
    // -1 in row 0. The clamp then keeps the line inside the document.
    const int64_t line =
        std::clamp<int64_t>(verticalScrollBar()->value() + row, 0, m_document->lineCount() - 1);
    const std::string_view bytes = m_document->line(line);
    const int64_t first = horizontalScrollBar()->value();
    const qreal target = point.x() - Margin;
    // A line shorter than the scroll offset starts at its own end, so the loop below does not run.
    int64_t column = std::min<int64_t>(first, int64_t(bytes.size()));
    const int64_t limit =
        std::min<int64_t>(int64_t(bytes.size()), first + viewport()->width() + SliceSlack);
    qreal x = 0;
    while (column < limit) {
        const char byte = bytes[std::size_t(column)];
        const qreal next =
            byte == '\t' ? tabStop(x) : x + advance(static_cast<unsigned char>(byte));
        // For a character spanning 10 to 18, a target of 13 stays before it and 14 goes past it.
        if (target < (x + next) / 2)
            break;
        x = next;
        ++column;
    }
    return m_document->lineStart(line) + column;
}

void KeywordEditor::updateScrollBars()
{
    const int lines = visibleLines();
    QScrollBar *vertical = verticalScrollBar();
    // With 100 lines and 30 visible the maximum is 70, which puts the last line on the bottom row.
    // A document that fits gives 0.
    vertical->setRange(0, int(std::clamp<int64_t>(m_document->lineCount() - lines, 0, INT32_MAX)));
    vertical->setPageStep(lines);
    vertical->setSingleStep(1);
    const int columns = std::max(1, int((viewport()->width() - 2 * Margin) / m_averageAdvance));
    QScrollBar *horizontal = horizontalScrollBar();
    // The extra column leaves room for the caret after the longest line. Characters wider than
    // average can need more, so ensureCaretVisible raises the maximum when it has to.
    horizontal->setRange(0, int(std::clamp<int64_t>(m_longest - columns + 1, 0, INT32_MAX)));
    horizontal->setPageStep(columns);
    horizontal->setSingleStep(1);
}

// Runs as the document's listener. It does not emit textChanged; edited, setPlainText and
// notifyChange do that.
void KeywordEditor::documentChanged(const KeywordDocument::Change &change)
{
    if (change.first == 0 && change.added == m_document->lineCount()) {
        m_longest = m_document->longestLine();
    } else {
        // The width only grows between full loads: finding a new longest line after a deletion
        // would cost a pass over every line at every keystroke.
        for (int64_t i = change.first; i < change.first + change.added; ++i)
            m_longest = std::max(m_longest, m_document->lineEnd(i) - m_document->lineStart(i));
    }
    // After a shortening the old offsets could lie past the end, while painting and the caret code
    // look them up unchecked.
    m_anchor = std::min(m_anchor, m_document->size());
    m_position = std::min(m_position, m_document->size());
    updateScrollBars();
    viewport()->update();
}

// Clamps both ends into the text. The anchor may lie after the position, which is where the caret
// is drawn. Resetting the goal column makes the next vertical move start from the caret's new
// column.
void KeywordEditor::setSelection(int64_t anchor, int64_t position)
{
    m_anchor = std::clamp<int64_t>(anchor, 0, m_document->size());
    m_position = std::clamp<int64_t>(position, 0, m_document->size());
    m_goalColumn = -1;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
}

void KeywordEditor::selectAll()
{
    // The caret lands at the end of the text, so the view scrolls there.
    setSelection(0, m_document->size());
    offerSelection();
}

// A read-only editor still selects and copies, but shows no caret. The editing methods test the
// flag themselves; setPlainText does not, so the owner can still load text.
void KeywordEditor::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

// Shared end of insertBytes and historyStepped. The caret must be set before the call, since the
// view scrolls to it.
void KeywordEditor::edited()
{
    m_modified = true;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
    Q_EMIT textChanged();
}

// Typing, pasting, dropping and deleting all change the text here. The bytes replace the
// selection, so an empty string deletes it, and without a selection they go in at the caret. When
// read only, or with nothing to remove or insert, it returns without a signal.
void KeywordEditor::insertBytes(std::string_view bytes, bool typing)
{
    if (m_readOnly)
        return;
    const int64_t from = selectionStart();
    const int64_t to = selectionEnd();
    if (from == to && bytes.empty())
        return;
    const int64_t end = m_document->replace(from, to, bytes, typing);
    // The listener may clamp both offsets during a change, so they are set afterwards from the
    // position that replace returned.
    m_anchor = m_position = end;
    m_goalColumn = -1;
    edited();
}

void KeywordEditor::insertPlainText(const QString &text)
{
    insertBytes(EncodeEditorText(text));
}

QString KeywordEditor::toPlainText() const
{
    // One byte becomes one UTF-16 unit, so the length is known beforehand and the string is filled
    // in place.
    QString text(qsizetype(m_document->size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (int64_t i = 0; i < m_document->size(); ++i)
        *out++ = QChar(Cp1251ToUnicode(static_cast<unsigned char>(m_document->at(i))));
    return text;
}

void KeywordEditor::setPlainText(const QString &text)
{
    m_document->setText(EncodeEditorText(text));
    setCursorPosition(0);
    // Cleared before the signal, so that a slot which asks finds the loaded text unmodified.
    m_modified = false;
    Q_EMIT textChanged();
}

// Replaces the selection with nothing, so a deletion takes the same path as typing. It returns
// false when read only or when nothing is selected.
bool KeywordEditor::deleteSelection()
{
    if (m_readOnly || !hasSelection())
        return false;
    insertBytes({});
    return true;
}

void KeywordEditor::copy() const
{
    // An empty selection leaves the clipboard as it was.
    if (!hasSelection())
        return;
    const int64_t from = selectionStart();
    const int64_t to = selectionEnd();
    QString text(qsizetype(to - from), Qt::Uninitialized);
    QChar *out = text.data();
    for (int64_t i = from; i < to; ++i)
        *out++ = QChar(Cp1251ToUnicode(static_cast<unsigned char>(m_document->at(i))));
    QGuiApplication::clipboard()->setText(text);
}

void KeywordEditor::cut()
{
    if (m_readOnly || !hasSelection())
        return;
    // The copy must come first, since the deletion removes the selection it reads.
    copy();
    deleteSelection();
}

void KeywordEditor::paste()
{
    if (m_readOnly)
        return;
    const QMimeData *data = QGuiApplication::clipboard()->mimeData();
    if (!data || !data->hasText())
        return;
    QString text = data->text();
    // The plain-text format ends at its first NUL.
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0)
        text.truncate(end);
    std::size_t replaced = 0;
    const std::string bytes = EncodeEditorText(text, &replaced);
    // Letting go of the UTF-16 text before the insert can lower the peak memory of a large paste.
    text = QString();
    insertBytes(bytes);
    if (replaced > 0)
        WarnLostCharacters(this, replaced);
}

void KeywordEditor::undo()
{
    if (!m_readOnly)
        historyStepped(m_document->undo());
}

void KeywordEditor::redo()
{
    if (!m_readOnly)
        historyStepped(m_document->redo());
}

// Shared end of undo and redo, where at becomes the caret's position. A negative value is taken as
// no step made, and then neither the modified flag nor the signal is touched.
void KeywordEditor::historyStepped(int64_t at)
{
    if (at < 0)
        return;
    m_anchor = m_position = at;
    m_goalColumn = -1;
    edited();
}

// Marks and signals a change without editing the text or moving the caret. It also drops the redo
// steps, so that redo has nothing to replay afterwards.
void KeywordEditor::notifyChange()
{
    m_modified = true;
    m_document->dropRedo();
    Q_EMIT textChanged();
}

// Vertically this scrolls by the least needed. Horizontally it moves only when the caret is out of
// view, and then further than needed, so that typing on does not scroll at each key.
void KeywordEditor::ensureCaretVisible()
{
    const int64_t line = m_document->lineAt(m_position);
    const int64_t column = m_position - m_document->lineStart(line);
    QScrollBar *vertical = verticalScrollBar();
    const int lines = visibleLines();
    if (line < vertical->value())
        vertical->setValue(int(line));
    else if (line >= vertical->value() + lines)
        vertical->setValue(int(line - lines + 1));

    QScrollBar *horizontal = horizontalScrollBar();
    const qreal width = viewport()->width() - 2 * Margin;
    if (column < horizontal->value()) {
        // Leaves up to four columns of context to the left of the caret.
        horizontal->setValue(int(std::max<int64_t>(0, column - 4)));
        return;
    }
    if (columnX(line, column) <= width)
        return;
    // Bring the caret to about three quarters of the width, walking back only over what shows.
    const std::string_view bytes = m_document->line(line);
    int64_t first = column;
    qreal x = 0;
    while (first > 0 && x < width * 0.75) {
        const char byte = bytes[std::size_t(first - 1)];
        // A tab counts at its full width, because where the stops fall depends on the first
        // column, which is still being sought. The caret can thus end up further left than
        // planned, not further right.
        x += byte == '\t' ? m_tabWidth : advance(static_cast<unsigned char>(byte));
        --first;
    }
    // The range rests on the average advance, so a line of wide characters can need a start beyond
    // it, and setValue would cut that back.
    if (horizontal->maximum() < first)
        horizontal->setMaximum(int(std::min<int64_t>(first, INT32_MAX)));
    horizontal->setValue(int(std::min<int64_t>(first, INT32_MAX)));
}

// Clamps the position, so callers may pass -1 or one past the end. With extend the anchor stays
// and the selection grows or shrinks; keepGoal lets vertical moves remember their column across
// shorter lines.
void KeywordEditor::moveTo(int64_t position, bool extend, bool keepGoal)
{
    m_position = std::clamp<int64_t>(position, 0, m_document->size());
    if (!extend)
        m_anchor = m_position;
    if (!keepGoal)
        m_goalColumn = -1;
    ensureCaretVisible();
    restartBlink();
    viewport()->update();
}

// Passes a run of word bytes or one other byte, then the blanks after it. In "foo  bar", with two
// spaces, 0 goes to 5; in "a,b", 0 goes to 1 and then to 2.
int64_t KeywordEditor::nextWord(int64_t position) const
{
    const int64_t line = m_document->lineAt(position);
    const int64_t end = m_document->lineEnd(line);
    // A line break is one byte, so one step from a line's end reaches the next line's start.
    if (position >= end)
        return std::min(position + 1, m_document->size());
    if (IsWordByte(m_document->at(position))) {
        while (position < end && IsWordByte(m_document->at(position)))
            ++position;
    } else if (!IsBlank(m_document->at(position))) {
        ++position;
    }
    while (position < end && IsBlank(m_document->at(position)))
        ++position;
    return position;
}

// Skips the blanks before the position first, then a run of word bytes or one other byte: in "foo
// bar", with two spaces, 5 goes to 0. From a line's start it steps back over the line break.
int64_t KeywordEditor::previousWord(int64_t position) const
{
    const int64_t start = m_document->lineStart(m_document->lineAt(position));
    if (position <= start)
        return std::max<int64_t>(position - 1, 0);
    while (position > start && IsBlank(m_document->at(position - 1)))
        --position;
    if (position > start && IsWordByte(m_document->at(position - 1))) {
        while (position > start && IsWordByte(m_document->at(position - 1)))
            --position;
    } else if (position > start) {
        --position;
    }
    return position;
}

// Tries the bindings first and takes the key's text as typing only at the end. It returns false
// for a key it has no use for, which keyPressEvent passes on; an edit that read-only mode blocks
// still counts as handled.
bool KeywordEditor::handleKey(QKeyEvent *event)
{
    const auto matches = [event](QKeySequence::StandardKey key) {
        return event->matches(key);
    };
    const int64_t line = m_document->lineAt(m_position);
    const int64_t start = m_document->lineStart(line);
    // The goal column is taken on the first step and kept until another move resets it: from
    // column 40, a line of 10 puts the caret at 10, and the next long line brings it back to 40.
    // Up from the first line goes to the start of the text, and down from the last to its end.
    const auto vertical = [&](int64_t lines, bool extend) {
        if (m_goalColumn < 0)
            m_goalColumn = m_position - start;
        const int64_t target = std::clamp<int64_t>(line + lines, 0, m_document->lineCount() - 1);
        const int64_t length = m_document->lineEnd(target) - m_document->lineStart(target);
        if (lines < 0 && line == 0)
            moveTo(0, extend);
        else if (lines > 0 && line == m_document->lineCount() - 1)
            moveTo(m_document->size(), extend);
        else
            moveTo(m_document->lineStart(target) + std::min(m_goalColumn, length), extend, true);
    };
    // Deletes the selection or, without one, the given range by selecting it first. An empty
    // range, as with Backspace at the start of the text, deletes nothing.
    const auto remove = [this](int64_t from, int64_t to) {
        // Tested before setSelection, or a read-only editor would show the range as selected.
        if (m_readOnly)
            return;
        if (!hasSelection())
            setSelection(from, to);
        deleteSelection();
    };

    if (matches(QKeySequence::MoveToNextChar) || matches(QKeySequence::SelectNextChar)) {
        const bool extend = matches(QKeySequence::SelectNextChar);
        // Without extending, the arrow only collapses a selection to its edge on that side.
        moveTo(!extend && hasSelection() ? selectionEnd() : m_position + 1, extend);
    } else if (matches(QKeySequence::MoveToPreviousChar) ||
               matches(QKeySequence::SelectPreviousChar)) {
        const bool extend = matches(QKeySequence::SelectPreviousChar);
        moveTo(!extend && hasSelection() ? selectionStart() : m_position - 1, extend);
    } else if (matches(QKeySequence::MoveToNextWord) || matches(QKeySequence::SelectNextWord)) {
        moveTo(nextWord(m_position), matches(QKeySequence::SelectNextWord));
    } else if (matches(QKeySequence::MoveToPreviousWord) ||
               matches(QKeySequence::SelectPreviousWord)) {
        moveTo(previousWord(m_position), matches(QKeySequence::SelectPreviousWord));
    } else if (matches(QKeySequence::MoveToNextLine) || matches(QKeySequence::SelectNextLine)) {
        vertical(1, matches(QKeySequence::SelectNextLine));
    } else if (matches(QKeySequence::MoveToPreviousLine) ||
               matches(QKeySequence::SelectPreviousLine)) {
        vertical(-1, matches(QKeySequence::SelectPreviousLine));
    } else if (matches(QKeySequence::MoveToNextPage) || matches(QKeySequence::SelectNextPage)) {
        // The view scrolls by a page before the caret moves as far, so the caret tends to keep its
        // row on screen.
        verticalScrollBar()->setValue(verticalScrollBar()->value() + visibleLines());
        vertical(visibleLines(), matches(QKeySequence::SelectNextPage));
    } else if (matches(QKeySequence::MoveToPreviousPage) ||
               matches(QKeySequence::SelectPreviousPage)) {
        verticalScrollBar()->setValue(verticalScrollBar()->value() - visibleLines());
        vertical(-visibleLines(), matches(QKeySequence::SelectPreviousPage));
    } else if (matches(QKeySequence::MoveToStartOfLine) ||
               matches(QKeySequence::SelectStartOfLine) ||
               matches(QKeySequence::MoveToStartOfBlock) ||
               matches(QKeySequence::SelectStartOfBlock)) {
        // Line and block bindings share this branch, so Shift decides whether to extend, not the
        // binding that matched.
        moveTo(start, event->modifiers() & Qt::ShiftModifier);
    } else if (matches(QKeySequence::MoveToEndOfLine) || matches(QKeySequence::SelectEndOfLine) ||
               matches(QKeySequence::MoveToEndOfBlock) || matches(QKeySequence::SelectEndOfBlock)) {
        moveTo(m_document->lineEnd(line), event->modifiers() & Qt::ShiftModifier);
    } else if (matches(QKeySequence::MoveToStartOfDocument) ||
               matches(QKeySequence::SelectStartOfDocument)) {
        moveTo(0, matches(QKeySequence::SelectStartOfDocument));
    } else if (matches(QKeySequence::MoveToEndOfDocument) ||
               matches(QKeySequence::SelectEndOfDocument)) {
        moveTo(m_document->size(), matches(QKeySequence::SelectEndOfDocument));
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
        remove(previousWord(m_position), m_position);
    } else if (matches(QKeySequence::DeleteEndOfWord)) {
        remove(m_position, nextWord(m_position));
    } else if (matches(QKeySequence::Delete) || event->key() == Qt::Key_Delete) {
        // Key_Delete is taken here with any modifiers, since bindings that may combine it, such as
        // cut or delete word, were tried above.
        remove(m_position, std::min(m_position + 1, m_document->size()));
    } else if (event->key() == Qt::Key_Backspace &&
               !(event->modifiers() & ~(Qt::ShiftModifier | Qt::KeypadModifier))) {
        remove(std::max<int64_t>(m_position - 1, 0), m_position);
    } else if (matches(QKeySequence::InsertParagraphSeparator) ||
               matches(QKeySequence::InsertLineSeparator)) {
        insertBytes("\n", true);
    } else if (event->key() == Qt::Key_Tab && !(event->modifiers() & ~Qt::KeypadModifier)) {
        insertBytes("\t", true);
    } else {
        // What remains is typing. Ctrl or Alt combinations and control characters, such as Escape
        // at 0x1B, are turned away.
        const QString text = event->text();
        if (text.isEmpty() || event->modifiers() & (Qt::ControlModifier | Qt::AltModifier) ||
            std::any_of(text.begin(), text.end(),
                        [](QChar ch) { return ch.unicode() < 0x20 || ch.unicode() == 0x7F; }))
            return false;
        insertBytes(EncodeEditorText(text), true);
    }
    return true;
}

// Accepting ShortcutOverride makes Qt send the key on as an ordinary key press instead of firing a
// shortcut, so it reaches handleKey. Keys that give text without Ctrl or Alt are claimed as well,
// so that a single-letter shortcut cannot take typing. A new Ctrl or Alt binding in handleKey
// needs an entry here if a window shortcut may share it.
bool KeywordEditor::event(QEvent *event)
{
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

// When this returns false, Qt hands the Tab to keyPressEvent and handleKey inserts it. A read-only
// editor cannot use a Tab, so there the focus moves on.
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
    // A key with Shift may have extended the selection, so it is offered again.
    if (event->modifiers() & Qt::ShiftModifier)
        offerSelection();
}

void KeywordEditor::inputMethodEvent(QInputMethodEvent *event)
{
    // Only committed text is used; text still being composed is not shown.
    if (!event->commitString().isEmpty())
        insertBytes(EncodeEditorText(event->commitString()), true);
    event->accept();
}

QVariant KeywordEditor::inputMethodQuery(Qt::InputMethodQuery query) const
{
    const int64_t line = m_document->lineAt(m_position);
    const int64_t column = m_position - m_document->lineStart(line);
    switch (query) {
    case Qt::ImEnabled:
        return !m_readOnly;
    case Qt::ImCursorRectangle: {
        const int row = int(line - verticalScrollBar()->value());
        // columnX gives -1 for a caret scrolled off to the left; the rectangle then stays at the
        // text's edge.
        const qreal x = Margin + std::max<qreal>(0, columnX(line, column));
        return QRectF(x, row * m_lineHeight, 1, m_lineHeight);
    }
    case Qt::ImFont:
        return font();
    // Counted from the start of the text handed out below, so the two must agree: at column 3000
    // that text starts at 1976 and the caret is 1024 into it; at column 500 it starts at 0.
    case Qt::ImCursorPosition:
        return int(std::min<int64_t>(column, 1024));
    case Qt::ImSurroundingText: {
        // Only the text near the caret: a long line is not handed over whole.
        const std::string_view bytes = m_document->line(line);
        const int64_t from = std::max<int64_t>(0, column - 1024);
        return DecodeEditorText(bytes.substr(
            std::size_t(from), std::size_t(std::min<int64_t>(2048, int64_t(bytes.size()) - from))));
    }
    default:
        return QAbstractScrollArea::inputMethodQuery(query);
    }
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
    // The press sets the anchor, unless Shift keeps the old one; the drag then moves only the
    // position.
    m_dragging = true;
    moveTo(positionAt(event->position().toPoint()), event->modifiers() & Qt::ShiftModifier);
}

void KeywordEditor::mouseMoveEvent(QMouseEvent *event)
{
    // A point above or below the view gives a line there, and moveTo scrolls to it, so dragging
    // out of the view scrolls.
    if (m_dragging && (event->buttons() & Qt::LeftButton))
        moveTo(positionAt(event->position().toPoint()), true);
}

void KeywordEditor::mouseReleaseEvent(QMouseEvent *event)
{
    // Offered once, at the end of the drag, because each offer converts the whole selection.
    if (m_dragging)
        offerSelection();
    m_dragging = false;
    QAbstractScrollArea::mouseReleaseEvent(event);
}

// Selects the run of word bytes around the click, within its line. With no word byte on either
// side, from and to stay equal and only the caret is placed.
void KeywordEditor::mouseDoubleClickEvent(QMouseEvent *event)
{
    if (event->button() != Qt::LeftButton)
        return;
    const int64_t at = positionAt(event->position().toPoint());
    const int64_t line = m_document->lineAt(at);
    const int64_t start = m_document->lineStart(line);
    const int64_t end = m_document->lineEnd(line);
    int64_t from = at;
    int64_t to = at;
    while (from > start && IsWordByte(m_document->at(from - 1)))
        --from;
    while (to < end && IsWordByte(m_document->at(to)))
        ++to;
    setSelection(from, to);
    offerSelection();
}

// Feeds the primary selection, which X11 users paste with the middle button. Where the platform
// has none, nothing happens.
void KeywordEditor::offerSelection() const
{
    if (hasSelection() && QGuiApplication::clipboard()->supportsSelection())
        PutOnClipboard(DocumentUtf8(*m_document, selectionStart(), selectionEnd()),
                       QClipboard::Selection);
}

// The text is read before the caret moves, so a failed read leaves the caret and selection as they
// were.
void KeywordEditor::pastePrimary(QPoint at)
{
    if (m_readOnly || !QGuiApplication::clipboard()->supportsSelection())
        return;
    std::size_t replaced = 0;
    std::optional<std::string> text;
    try {
        text = ReadClipboardText(QClipboard::Selection, replaced);
    } catch (const std::exception &) {
        return; // a primary selection that broke off pastes nothing, as in other text boxes
    }
    if (!text)
        return;
    setCursorPosition(positionAt(at));
    insertBytes(*text);
    if (replaced > 0)
        WarnLostCharacters(this, replaced);
}

namespace {

// The local file a drag from another program carries, if any.
QString DroppedFile(const QMimeData *data)
{
    // The first local file wins; other links are passed over, and an empty string means there is
    // none.
    for (const QUrl &url : data->urls()) {
        if (url.isLocalFile())
            return url.toLocalFile();
    }
    return {};
}

} // namespace

void KeywordEditor::dragEnterEvent(QDragEnterEvent *event)
{
    // A file replaces the list; text from another program goes in where it is dropped.
    const QMimeData *data = event->mimeData();
    // A file is welcome even when read only, since the editor merely passes its name on.
    if (!DroppedFile(data).isEmpty() || (!m_readOnly && data->hasText()))
        event->acceptProposedAction();
}

void KeywordEditor::dragMoveEvent(QDragMoveEvent *event)
{
    const QMimeData *data = event->mimeData();
    // The same test as in dragEnterEvent; the two must stay alike, and dropEvent must handle what
    // they accept.
    if (!DroppedFile(data).isEmpty() || (!m_readOnly && data->hasText()))
        event->acceptProposedAction();
    else
        event->ignore();
}

void KeywordEditor::dropEvent(QDropEvent *event)
{
    const QMimeData *data = event->mimeData();
    // Files are tested first, because QMimeData also reports URLs as text and the path would
    // otherwise be inserted.
    if (const QString file = DroppedFile(data); !file.isEmpty()) {
        event->acceptProposedAction();
        Q_EMIT fileDropped(file);
        return;
    }
    if (m_readOnly || !data->hasText())
        return;
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
    // The caret goes to the drop point first, since insertPlainText writes there.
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
    m_blink.stop();
    // The button's release may not arrive once the focus is gone, and a later move would go on
    // selecting.
    m_dragging = false;
    viewport()->update();
    QAbstractScrollArea::focusOutEvent(event);
}

// Shows the caret at once and starts the period anew, so it stays solid while the user types. The
// flash time spans on and off together, so 1000 ms toggles every 500; at zero or below the caret
// does not blink.
void KeywordEditor::restartBlink()
{
    m_caretShown = true;
    const int flash = QApplication::cursorFlashTime();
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
    QAbstractScrollArea::timerEvent(event);
}

void KeywordEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        measureFont();
        updateScrollBars();
        viewport()->update();
    }
    QAbstractScrollArea::changeEvent(event);
}

void KeywordEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    updateScrollBars();
}

// Shifting the pixels already drawn would not do: tab stops count from the first visible column,
// so a horizontal scroll can change the gaps.
void KeywordEditor::scrollContentsBy(int, int)
{
    viewport()->update();
}

// Cuts each visible row into runs of one colour and draws them from the document's bytes. The
// caret comes last, on top of the text.
void KeywordEditor::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.fillRect(event->rect(), colours.base());
    painter.setFont(m_drawFont);

    const int64_t top = verticalScrollBar()->value();
    const int64_t first = horizontalScrollBar()->value();
    // The extra row covers a line partly visible at the bottom; near the end the remaining lines
    // set the limit.
    const int64_t lines = std::min<int64_t>(m_document->lineCount() - top, visibleLines() + 1);
    const qreal width = viewport()->width() - Margin;
    const int64_t selectionFrom = selectionStart();
    const int64_t selectionTo = selectionEnd();
    const bool active = hasFocus();
    const QColor text = colours.color(QPalette::Text);
    const QColor selectedText =
        colours.color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    const QBrush selectedBack =
        colours.brush(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);

    QString run;
    for (int64_t row = 0; row < lines; ++row) {
        const int64_t line = top + row;
        const std::string_view bytes = m_document->line(line);
        const int64_t start = m_document->lineStart(line);
        const int y = int(row) * m_lineHeight;
        const int baseline = y + m_ascent;
        const int64_t limit =
            std::min<int64_t>(int64_t(bytes.size()), first + viewport()->width() + SliceSlack);
        qreal x = 0;
        int64_t column = first;
        // Draws the bytes from..to of the line as one run starting at x.
        const auto draw = [&](int64_t from, int64_t to, qreal left, qreal right, bool selected) {
            if (selected)
                painter.fillRect(QRectF(Margin + left, y, right - left, m_lineHeight),
                                 selectedBack);
            run.resize(0);
            for (int64_t i = from; i < to; ++i) {
                const char byte = bytes[std::size_t(i)];
                if (byte != '\t')
                    run += QChar(Cp1251ToUnicode(static_cast<unsigned char>(byte)));
            }
            // A tab is a run by itself, so its text is empty and only its selection background is
            // painted.
            if (run.isEmpty())
                return;
            painter.setPen(selected ? selectedText : text);
            painter.drawText(QPointF(Margin + left, baseline), run);
        };
        while (column < limit && x < width) {
            // The selection includes its first position but not its last, so an empty one marks
            // nothing.
            const bool selected = start + column >= selectionFrom && start + column < selectionTo;
            const int64_t runStart = column;
            const qreal left = x;
            // A run ends at a TAB, where the selection starts or ends, or where the view ends.
            do {
                // Taking a byte before testing makes the outer loop advance each time. "ab", a tab
                // and "cd" give three runs; selecting only the b splits the first in two.
                const char byte = bytes[std::size_t(column)];
                x = byte == '\t' ? tabStop(x) : x + advance(static_cast<unsigned char>(byte));
                ++column;
            } while (column < limit && x < width && bytes[std::size_t(column - 1)] != '\t' &&
                     bytes[std::size_t(column)] != '\t' &&
                     (start + column >= selectionFrom && start + column < selectionTo) == selected);
            draw(runStart, column, left, x, selected);
        }
        // A selected line break shows as a little room after the line.
        const int64_t end = start + int64_t(bytes.size());
        // end is the position of the line break itself, and column shows whether drawing reached
        // it. On the last line end equals the text's size, which selectionTo cannot exceed, so no
        // mark appears there.
        if (end >= selectionFrom && end < selectionTo && x < width &&
            column >= int64_t(bytes.size()))
            painter.fillRect(QRectF(Margin + x, y, m_averageAdvance, m_lineHeight), selectedBack);
    }

    const int64_t caretLine = m_document->lineAt(m_position);
    if (m_caretShown && active && !m_readOnly && caretLine >= top && caretLine < top + lines) {
        const qreal x = columnX(caretLine, m_position - m_document->lineStart(caretLine));
        // Leaves out a caret scrolled off to the left, where x is -1, or lying past the right
        // edge.
        if (x >= 0 && x <= width)
            painter.fillRect(QRectF(Margin + x, (caretLine - top) * m_lineHeight, 1, m_lineHeight),
                             text);
    }
}
