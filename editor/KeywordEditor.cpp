#include "editor/KeywordEditor.h"

#include "editor/ClipboardText.h"
#include "editor/EditorText.h"
#include "editor/HourglassCursor.h"
#include "editor/KeywordEditorAccessible.h"
#include "text/Cp1251.h"

#include <QAccessible>
#include <QApplication>
#include <QClipboard>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QFontMetricsF>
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
#include <array>
#include <cmath>
#include <cstring>
#include <exception>
#include <limits>
#include <optional>

namespace {

constexpr int Margin = 4;
// A line is looked at no further than this many bytes past what fits, so that bytes that
// draw with no width cannot make the painter walk a whole long line.
constexpr int64_t SliceSlack = 256;
// A long line keeps the x of every MarkStride-th column; lines up to MarkedLength bytes are
// walked from their start, and the marks of at most MarkedLines lines are kept.
constexpr int64_t MarkStride = 4096;
constexpr int64_t MarkedLength = 4 * MarkStride;
constexpr std::size_t MarkedLines = 64;
// How often a selection drawn past the view's edge scrolls on while the mouse is held still.
constexpr int AutoScrollInterval = 50;
constexpr qreal Unbounded = std::numeric_limits<qreal>::infinity();

// Ctrl+Y and Ctrl+Shift+Z both redo, whatever the platform's own binding is.
bool IsRedo(const QKeyEvent *event)
{
    const auto modifiers = event->modifiers() & ~Qt::KeypadModifier;
    return event->matches(QKeySequence::Redo) ||
        (event->key() == Qt::Key_Y && modifiers == Qt::ControlModifier) ||
        (event->key() == Qt::Key_Z && modifiers == (Qt::ControlModifier | Qt::ShiftModifier));
}

} // namespace

KeywordEditor::KeywordEditor(QWidget *parent)
    : QAbstractScrollArea(parent)
    , m_document(std::make_unique<KeywordDocument>())
    , m_cursor(*m_document)
    , m_layout(*m_document)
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
    m_document->setListener(
        [this](const KeywordDocument::Change &change) { documentChanged(change); });
    measureFont();
    updateScrollBars();
}

KeywordEditor::~KeywordEditor() = default;

void KeywordEditor::measureFont()
{
    m_drawFont = font();
    // Without kerning a run of text is exactly as wide as its characters' advances, which is
    // what lets the editor measure only the bytes it shows.
    m_drawFont.setKerning(false);
    const QFontMetricsF metrics(m_drawFont);
    std::array<double, 256> advances;
    for (int b = 0; b < 256; ++b)
        advances[std::size_t(b)] =
            metrics.horizontalAdvance(QChar(Cp1251ToUnicode(static_cast<unsigned char>(b))));
    m_layout.setAdvances(ByteAdvances(advances, metrics.horizontalAdvance(QLatin1Char(' ')) * 8));
    m_lineHeight = std::max(1, int(std::ceil(metrics.lineSpacing())));
    m_ascent = int(std::ceil(metrics.ascent()));
}

KeywordEditor::Spot KeywordEditor::spotBefore(const Row &row, int64_t column, qreal x) const
{
    const int64_t length = row.to - row.from;
    if (m_layout.wraps() || length <= MarkedLength)
        return {row.from, 0};
    auto found = m_marks.find(row.line);
    if (found == m_marks.end()) {
        if (m_marks.size() >= MarkedLines)
            m_marks.clear();
        found = m_marks.emplace(row.line, std::vector<qreal> {0}).first;
    }
    std::vector<qreal> &marks = found->second;
    const std::string_view bytes = m_document->line(row.line);
    const int64_t limit = std::min(column, length);
    while (int64_t(marks.size()) * MarkStride <= limit && marks.back() <= x) {
        qreal at = marks.back();
        const int64_t from = int64_t(marks.size() - 1) * MarkStride;
        for (int64_t i = from; i < from + MarkStride; ++i)
            at = step(bytes[std::size_t(i)], at);
        marks.push_back(at);
    }
    const auto last =
        marks.begin() + std::min<int64_t>(int64_t(marks.size()) - 1, limit / MarkStride);
    const auto mark = std::upper_bound(marks.begin(), last + 1, x) - 1;
    return {int64_t(mark - marks.begin()) * MarkStride, *mark};
}

qreal KeywordEditor::xOf(const Row &row, int64_t column) const
{
    column = std::clamp(column, row.from, row.to);
    const Spot spot = spotBefore(row, column, Unbounded);
    const std::string_view bytes = m_document->line(row.line);
    qreal x = spot.x;
    for (int64_t i = spot.column; i < column; ++i)
        x = step(bytes[std::size_t(i)], x);
    return x;
}

int64_t KeywordEditor::columnNear(const Row &row, qreal x) const
{
    const Spot spot = spotBefore(row, row.to, x);
    const std::string_view bytes = m_document->line(row.line);
    int64_t column = spot.column;
    qreal at = spot.x;
    while (column < row.to) {
        const qreal next = step(bytes[std::size_t(column)], at);
        if (x < (at + next) / 2)
            break;
        at = next;
        ++column;
    }
    return column;
}

qreal KeywordEditor::lineWidth(int64_t line) const
{
    const std::string_view bytes = m_document->line(line);
    if (int64_t(bytes.size()) > MarkedLength || std::memchr(bytes.data(), '\t', bytes.size()))
        return xOf(row(line), int64_t(bytes.size()));
    // Without a TAB the width is the sum of the advances, summed four ways at once.
    qreal sums[4] = {0, 0, 0, 0};
    const std::array<double, 256> &advances = m_layout.advances().table();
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

void KeywordEditor::measureWidest(int64_t first, int64_t count)
{
    if (m_layout.wraps() || count <= 0)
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
    const ByteAdvances &advances = m_layout.advances();
    const int64_t shortest = int64_t(m_widest / advances.widest());
    const int64_t shortestWithTabs =
        int64_t(m_widest / std::max(advances.widest(), advances.tabWidth()));
    for (int64_t line = first; line < first + count; ++line) {
        const std::string_view bytes = m_document->line(line);
        const int64_t length = int64_t(bytes.size());
        if (length > shortest ||
            (length > shortestWithTabs && std::memchr(bytes.data(), '\t', bytes.size())))
            m_widest = std::max(m_widest, lineWidth(line));
    }
}

qreal KeywordEditor::textWidth() const
{
    return std::max(1, viewport()->width() - 2 * Margin);
}

int KeywordEditor::visibleRows() const
{
    return std::max(1, viewport()->height() / m_lineHeight);
}

int64_t KeywordEditor::positionAt(QPoint point) const
{
    // Above the view is the row before it, so that a drag upwards scrolls.
    const int offset =
        point.y() >= 0 ? point.y() / m_lineHeight : -1 - (-point.y() - 1) / m_lineHeight;
    const Row at =
        row(std::clamp<int64_t>(verticalScrollBar()->value() + offset, 0, rowCount() - 1));
    const qreal left = m_layout.wraps() ? 0 : horizontalScrollBar()->value();
    const int64_t column = m_layout.columnOnRow(at, columnNear(at, point.x() - Margin + left));
    return m_document->lineStart(at.line) + column;
}

QRect KeywordEditor::caretRect(int64_t position) const
{
    position = std::clamp<int64_t>(position, 0, m_document->size());
    const int64_t index = rowOf(position);
    const Row at = row(index);
    qreal x = xOf(at, position - m_document->lineStart(at.line));
    if (position == m_cursor.position() && !m_preedit.isEmpty())
        x += QFontMetricsF(m_drawFont).horizontalAdvance(m_preedit.left(m_preeditCursor));
    const qreal left = m_layout.wraps() ? 0 : horizontalScrollBar()->value();
    return QRect(int(std::floor(Margin + x - left)),
                 int(index - verticalScrollBar()->value()) * m_lineHeight, 1, m_lineHeight);
}

void KeywordEditor::updateScrollBars()
{
    const int rows = visibleRows();
    QScrollBar *vertical = verticalScrollBar();
    vertical->setRange(0, int(std::clamp<int64_t>(rowCount() - rows, 0, INT32_MAX)));
    vertical->setPageStep(rows);
    vertical->setSingleStep(1);
    QScrollBar *horizontal = horizontalScrollBar();
    const int page = int(textWidth());
    // Room for the caret after the widest line's end.
    const qreal end = m_layout.wraps() ? 0 : std::ceil(m_widest) + 1;
    horizontal->setRange(0, int(std::clamp<qreal>(end - page, 0, INT32_MAX)));
    horizontal->setPageStep(page);
    horizontal->setSingleStep(std::max(1, int(std::ceil(m_layout.advances().average()))));
}

void KeywordEditor::documentChanged(const KeywordDocument::Change &change)
{
    // Marks of lines after the change may now belong to other lines; the edited line keeps
    // those before the edit, so that typing far into a long line does not walk it again.
    std::vector<qreal> kept;
    if (change.first == m_editLine && change.removed == 1 && change.added == 1) {
        if (auto found = m_marks.find(m_editLine); found != m_marks.end()) {
            kept = std::move(found->second);
            kept.resize(
                std::min<std::size_t>(kept.size(), std::size_t(m_editColumn / MarkStride) + 1));
        }
    }
    const int64_t lastKept = change.removed == change.added ? change.first + change.added
                                                            : std::numeric_limits<int64_t>::max();
    for (auto i = m_marks.begin(); i != m_marks.end();)
        i = i->first >= change.first && i->first < lastKept ? m_marks.erase(i) : std::next(i);
    if (!kept.empty())
        m_marks.emplace(change.first, std::move(kept));
    m_editLine = -1;

    if (change.first == 0 && change.added == m_document->lineCount()) {
        m_widest = 0;
        measureWidest(0, change.added);
    } else {
        // The width only grows between full loads: finding the new widest line after a deletion
        // would cost a pass over every line at every keystroke.
        measureWidest(change.first, change.added);
    }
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
    const int64_t removed = whole ? m_reportedSize : change.removedBytes;
    const bool known = m_removedFrom == position && m_removedLength == removed;
    KeywordEditorAccessible::notifyTextChanged(this, position, removed,
                                               known ? m_removed : std::string_view(),
                                               whole ? m_document->size() : change.addedBytes);
    m_reportedSize = m_document->size();
    m_removedFrom = -1;
    m_removed.clear();
    // A caret the change pulled back into the list (Clear) moved without a key.
    if (m_cursor.position() != caret || m_cursor.anchor() != anchor)
        selectionChanged();
}

void KeywordEditor::keepRemoved(int64_t from, int64_t to)
{
    from = std::clamp<int64_t>(from, 0, m_document->size());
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
    m_goalX = -1;
    restartBlink();
    selectionChanged();
    offerSelection();
}

void KeywordEditor::selectionChanged()
{
    viewport()->update();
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
    setHorizontalScrollBarPolicy(wrap ? Qt::ScrollBarAlwaysOff : Qt::ScrollBarAsNeeded);
    remeasure();
}

void KeywordEditor::remeasure()
{
    m_marks.clear();
    m_widest = 0;
    measureWidest(0, m_document->lineCount());
    layoutRows();
    updateScrollBars();
    viewport()->update();
}

void KeywordEditor::setReadOnly(bool readOnly)
{
    m_readOnly = readOnly;
    setAttribute(Qt::WA_InputMethodEnabled, !readOnly);
    viewport()->update();
}

void KeywordEditor::edited()
{
    m_modified = true;
    ensureCaretVisible();
    restartBlink();
    selectionChanged();
    Q_EMIT textChanged();
}

void KeywordEditor::insertBytes(std::string_view bytes, bool typing)
{
    if (m_readOnly || (!hasSelection() && bytes.empty()))
        return;
    // The line being edited keeps its marks before the edit (see documentChanged).
    const int64_t from = selectionStart();
    m_editLine = m_document->lineAt(from);
    m_editColumn = from - m_document->lineStart(m_editLine);
    keepRemoved(from, selectionEnd());
    m_cursor.insert(bytes, typing);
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
    if (replaced == 0 || m_readOnly)
        return;
    // A short note where the user looks, not a box that would stop the typing.
    const QRect caret = caretRect(m_cursor.position());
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
    m_document->setText(EncodeEditorText(text));
    setCursorPosition(0);
    m_modified = false;
    Q_EMIT textChanged();
}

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
    copy();
    deleteSelection();
}

void KeywordEditor::paste()
{
    if (m_readOnly)
        return;
    // A long list takes a while to convert and lay out, as with the window's Paste button.
    HourglassCursor hourglass;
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
    insertBytes(*text);
    if (replaced > 0)
        WarnLostCharacters(this, replaced);
}

void KeywordEditor::undo()
{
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

void KeywordEditor::notifyChange()
{
    m_modified = true;
    m_document->dropRedo();
    Q_EMIT textChanged();
}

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
    const qreal x = xOf(at, position - m_document->lineStart(at.line));
    QScrollBar *horizontal = horizontalScrollBar();
    if (x < horizontal->value()) {
        horizontal->setValue(int(std::floor(x)));
    } else if (x + 1 > horizontal->value() + textWidth()) {
        const int left = int(std::min<qreal>(std::ceil(x + 1 - textWidth()), INT32_MAX));
        if (horizontal->maximum() < left)
            horizontal->setMaximum(left);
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
    if (!keepGoal)
        m_goalX = -1;
    ensureCaretVisible();
    restartBlink();
    selectionChanged();
}

void KeywordEditor::moveVertically(int64_t rows, bool extend)
{
    const int64_t position = m_cursor.position();
    const int64_t index = rowOf(position);
    const Row from = row(index);
    if (m_goalX < 0)
        m_goalX = xOf(from, position - m_document->lineStart(from.line));
    const int64_t target = std::clamp<int64_t>(index + rows, 0, rowCount() - 1);
    // On the first row Up, and on the last Down, leave the caret where it is.
    if (target == index) {
        moveTo(position, extend, true);
        return;
    }
    const Row to = row(target);
    const int64_t column = m_layout.columnOnRow(to, columnNear(to, m_goalX));
    moveTo(m_document->lineStart(to.line) + column, extend, true);
}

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
    if (event->modifiers() & Qt::ShiftModifier)
        offerSelection();
}

void KeywordEditor::inputMethodEvent(QInputMethodEvent *event)
{
    if (m_readOnly) {
        event->ignore();
        return;
    }
    if (!event->commitString().isEmpty())
        insertTyped(event->commitString());
    // What is being composed shows at the caret, not yet in the list.
    m_preedit = event->preeditString();
    m_preeditCursor = int(m_preedit.size());
    for (const QInputMethodEvent::Attribute &attribute : event->attributes()) {
        if (attribute.type == QInputMethodEvent::Cursor)
            m_preeditCursor = std::clamp(attribute.start, 0, int(m_preedit.size()));
    }
    if (!m_preedit.isEmpty())
        ensureCaretVisible();
    viewport()->update();
    updateMicroFocus();
    event->accept();
}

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
        return int(std::min<int64_t>(column, 1024));
    case Qt::ImAnchorPosition: {
        // Within the surrounding text, the anchor as near as that text reaches.
        const int64_t from = std::max<int64_t>(0, column - 1024);
        const int64_t anchor = m_cursor.anchor() - m_document->lineStart(line);
        return int(std::clamp<int64_t>(anchor - from, 0, 2048));
    }
    case Qt::ImSurroundingText: {
        // Only the text near the caret: a long line is not handed over whole.
        const std::string_view bytes = m_document->line(line);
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
    if (position < m_unitFrom)
        m_cursor.setSelection(m_unitTo, from);
    else
        m_cursor.setSelection(m_unitFrom, std::max(to, m_unitTo));
    caretMoved();
}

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
    const bool dropped = !m_readOnly && m_cursor.dropSelection(at, copy);
    m_removedFrom = -1;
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
    if (m_tripleClick.isActive() &&
        (point - m_doubleClickPoint).manhattanLength() < QApplication::startDragDistance()) {
        m_tripleClick.stop();
        m_unit = Unit::Line;
        std::tie(m_unitFrom, m_unitTo) = m_cursor.lineWithBreakAt(at);
        m_selecting = true;
        setSelection(m_unitFrom, m_unitTo);
        return;
    }
    m_tripleClick.stop();
    m_unit = Unit::Character;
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
        if (m_draggingSelection)
            dropSelection(positionAt(point), event->modifiers() & Qt::ControlModifier);
        else
            moveTo(positionAt(point), false);
        m_pressedInSelection = false;
        m_draggingSelection = false;
        m_dropAt = -1;
        viewport()->update();
    }
    if (event->button() == Qt::LeftButton) {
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
    m_pressedInSelection = false;
    m_draggingSelection = false;
    m_unit = Unit::Word;
    std::tie(m_unitFrom, m_unitTo) = m_cursor.wordAt(positionAt(point));
    m_selecting = true;
    setSelection(m_unitFrom, m_unitTo);
    m_doubleClickPoint = point;
    m_tripleClick.start(QApplication::doubleClickInterval(), this);
    offerSelection();
}

void KeywordEditor::offerSelection() const
{
    if (!hasSelection() || !QGuiApplication::clipboard()->supportsSelection())
        return;
    // What is selected when a program asks, as in every X11 text box.
    const QPointer<const KeywordEditor> editor(this);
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
    setCursorPosition(positionAt(at));
    insertBytes(*text);
    if (replaced > 0)
        WarnLostCharacters(this, replaced);
}

namespace {

// The local file a drag from another program carries, if any.
QString DroppedFile(const QMimeData *data)
{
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
    if (const QString file = DroppedFile(data); !file.isEmpty()) {
        event->acceptProposedAction();
        Q_EMIT fileDropped(file);
        return;
    }
    if (!data->hasText())
        return;
    event->acceptProposedAction();
    setFocus(Qt::MouseFocusReason);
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
    if (event->timerId() == m_tripleClick.timerId()) {
        m_tripleClick.stop();
        return;
    }
    if (event->timerId() == m_autoScroll.timerId()) {
        if (!followMouse())
            m_autoScroll.stop();
        return;
    }
    QAbstractScrollArea::timerEvent(event);
}

void KeywordEditor::changeEvent(QEvent *event)
{
    if (event->type() == QEvent::FontChange) {
        measureFont();
        remeasure();
    }
    QAbstractScrollArea::changeEvent(event);
}

void KeywordEditor::resizeEvent(QResizeEvent *event)
{
    QAbstractScrollArea::resizeEvent(event);
    if (m_layout.wraps())
        layoutRows();
    updateScrollBars();
}

void KeywordEditor::scrollContentsBy(int, int)
{
    viewport()->update();
}

void KeywordEditor::paintEvent(QPaintEvent *event)
{
    QPainter painter(viewport());
    const QPalette &colours = palette();
    painter.fillRect(event->rect(), colours.base());
    painter.setFont(m_drawFont);

    const int64_t top = verticalScrollBar()->value();
    // Everything is placed by its x from the row's start, less what is scrolled off the left.
    const qreal offset = m_layout.wraps() ? 0 : horizontalScrollBar()->value();
    const qreal right = offset + viewport()->width() - Margin;
    const int64_t rows = std::min<int64_t>(rowCount() - top, visibleRows() + 1);
    const int64_t selectionFrom = selectionStart();
    const int64_t selectionTo = selectionEnd();
    const bool active = hasFocus();
    const QColor text = colours.color(QPalette::Text);
    const QColor selectedText =
        colours.color(active ? QPalette::Active : QPalette::Inactive, QPalette::HighlightedText);
    const QBrush selectedBack =
        colours.brush(active ? QPalette::Active : QPalette::Inactive, QPalette::Highlight);
    const int64_t caret = m_cursor.position();
    const int64_t caretRow = rowOf(caret);
    const int64_t caretColumn = caret - m_document->lineStart(m_document->lineAt(caret));
    const qreal preeditWidth =
        m_preedit.isEmpty() ? 0 : QFontMetricsF(m_drawFont).horizontalAdvance(m_preedit);

    QString run;
    for (int64_t index = top; index < top + rows; ++index) {
        const Row at = row(index);
        const std::string_view bytes = m_document->line(at.line);
        const int64_t start = m_document->lineStart(at.line);
        const int y = int(index - top) * m_lineHeight;
        const int baseline = y + m_ascent;
        // The text being composed sits at the caret and pushes the rest of the row right.
        int64_t preeditAt = index == caretRow && preeditWidth > 0 ? caretColumn : -1;
        const auto drawPreedit = [&](qreal x) {
            const QPointF origin(Margin + x - offset, baseline);
            painter.setPen(text);
            painter.drawText(origin, m_preedit);
            painter.drawLine(QPointF(origin.x(), baseline + 1),
                             QPointF(origin.x() + preeditWidth, baseline + 1));
            preeditAt = -1;
        };
        // The first byte that reaches into the view; the bytes left of it are not looked at.
        const Spot spot = spotBefore(at, at.to, offset);
        int64_t column = spot.column;
        qreal x = spot.x;
        while (column < at.to && step(bytes[std::size_t(column)], x) <= offset &&
               column != preeditAt) {
            x = step(bytes[std::size_t(column)], x);
            ++column;
        }
        const int64_t limit = std::min<int64_t>(at.to, column + viewport()->width() + SliceSlack);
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
                x = step(bytes[std::size_t(column)], x);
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
            painter.fillRect(
                QRectF(Margin + x - offset, y, m_layout.advances().average(), m_lineHeight),
                selectedBack);
    }

    const qreal width = viewport()->width() - Margin;
    if (m_caretShown && active && !m_readOnly && caretRow >= top && caretRow < top + rows) {
        const QRect shape = caretRect(caret);
        if (shape.x() >= 0 && shape.x() <= width)
            painter.fillRect(shape, text);
    }
    // Where a dragged selection would land.
    if (m_draggingSelection && m_dropAt >= 0) {
        const QRect drop = caretRect(m_dropAt);
        if (drop.x() >= 0 && drop.x() <= width)
            painter.fillRect(drop, text);
    }
}
