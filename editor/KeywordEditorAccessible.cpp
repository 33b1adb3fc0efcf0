/*
 * Lets screen readers read, follow and edit a KeywordEditor through Qt's accessibility interfaces.
 * A character is one Windows-1251 byte, so a reader's offsets are document positions, resolved by
 * position() and held to the int range on the way out by Clamp(). Requests for the text around an
 * offset go from position() through itemAt() or its neighbours to report(), which decodes the
 * bytes, while edits asked for by a reader end in edit(). Text handed out is bounded, so that a
 * huge list is not converted or sent whole. Changes flow the other way through
 * notifyTextChanged(), which must run once the document already holds the new text.
 */
#include "editor/KeywordEditorAccessible.h"

#include "editor/EditorText.h"
#include "editor/KeywordEditor.h"
#include "text/Cp1251.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string_view>

namespace {

// Caps only the upper end: a negative offset, as of a missing item, passes through unchanged.
int Clamp(int64_t offset)
{
    return int(std::min<int64_t>(offset, INT32_MAX));
}

// At most limit bytes of a text: the lines that fit, or a first line longer than the limit cut.
std::string_view Bounded(std::string_view bytes, int64_t limit)
{
    if (int64_t(bytes.size()) <= limit)
        return bytes;
    // One byte past the limit is looked at, so that a break right there counts and lines that fill
    // the limit exactly are kept. With "ab\ncd\nef" and a limit of 5, the break found at 5 leaves
    // "ab\ncd"; with a limit of 4 the break at 2 leaves "ab".
    const std::string_view shown = bytes.substr(0, std::size_t(limit) + 1);
    const std::size_t cut = shown.rfind('\n');
    return shown.substr(0, cut == std::string_view::npos ? std::size_t(limit) : cut);
}

// The bytes of UTF-8 that the character of a Windows-1251 byte takes.
int Utf8Size(char byte)
{
    // Every Windows-1251 character lies in the Basic Multilingual Plane, so three bytes is the
    // most one can take: a Latin letter takes 1, a Cyrillic one 2, the euro sign 3.
    const char16_t ch = Cp1251ToUnicode(static_cast<unsigned char>(byte));
    return ch < 0x80 ? 1 : ch < 0x800 ? 2 : 3;
}

// How many bytes from the start of a text fit in limit bytes of UTF-8.
std::size_t FittingLength(std::string_view bytes, int64_t limit)
{
    // At three bytes a character at most, a text this short fits whatever it holds, and need not
    // be counted.
    if (int64_t(bytes.size()) <= limit / 3)
        return bytes.size();
    int64_t used = 0;
    for (std::size_t i = 0; i < bytes.size(); ++i) {
        used += Utf8Size(bytes[i]);
        // The character that would pass the limit is left out whole: two Cyrillic letters against
        // a limit of 3 count 2, then 4, and the result is 1.
        if (used > limit)
            return i;
    }
    return bytes.size();
}

} // namespace

KeywordEditorAccessible::KeywordEditorAccessible(KeywordEditor *editor)
    : QAccessibleWidget(editor, QAccessible::EditableText)
{ }

void KeywordEditorAccessible::setMessageLimit(int64_t bytes)
{
    // A reader must get at least one character of any kind to read on.
    m_messageLimit = std::max<int64_t>(bytes, 3);
}

KeywordEditor *KeywordEditorAccessible::editor() const
{
    // The cast holds because the constructor takes nothing but a KeywordEditor.
    return static_cast<KeywordEditor *>(widget());
}

void *KeywordEditorAccessible::interface_cast(QAccessible::InterfaceType type)
{
    // Each interface is a separate base at its own address within the object, so the pointer must
    // be cast to that very base before it becomes a void pointer.
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
    if (type == QAccessible::EditableTextInterface)
        return static_cast<QAccessibleEditableTextInterface *>(this);
    return QAccessibleWidget::interface_cast(type);
}

QAccessible::State KeywordEditorAccessible::state() const
{
    QAccessible::State state = QAccessibleWidget::state();
    state.editable = !editor()->isReadOnly();
    state.readOnly = editor()->isReadOnly();
    state.multiLine = true;
    state.selectableText = true;
    return state;
}

QString KeywordEditorAccessible::text(QAccessible::Text kind) const
{
    if (kind != QAccessible::Value)
        return QAccessibleWidget::text(kind);
    // Reads one byte more than the limit, which is how Bounded() can tell a longer list from one
    // that just fits.
    const KeywordDocument *document = editor()->document();
    return DecodeEditorText(
        Bounded(document->text(0, std::min(document->size(), ValueLimit + 1)), ValueLimit));
}

void KeywordEditorAccessible::setText(QAccessible::Text kind, const QString &text)
{
    if (kind != QAccessible::Value) {
        QAccessibleWidget::setText(kind, text);
        return;
    }
    // The range 0 to -1 is the whole document. Going through edit() respects the read-only state
    // and leaves a step to undo, where KeywordEditor::setPlainText() would empty the history.
    edit(0, -1, text);
}

// The one way in for a reader's changes: selects the range, then replaces it as typing over a
// selection would. Both offsets are resolved before the selection moves, since -2 means the caret.
// An end before the start counts as the start, so the text is inserted there and nothing is
// removed.
void KeywordEditorAccessible::edit(int startOffset, int endOffset, const QString &text)
{
    KeywordEditor *edit = editor();
    if (edit->isReadOnly())
        return;
    const int64_t from = position(startOffset);
    edit->m_cursor.setSelection(from, std::max(from, position(endOffset)));
    edit->insertBytes(EncodeEditorText(text));
}

void KeywordEditorAccessible::deleteText(int startOffset, int endOffset)
{
    edit(startOffset, endOffset, QString());
}

void KeywordEditorAccessible::insertText(int offset, const QString &text)
{
    // An empty range makes the replacement a plain insertion; an offset of -1 appends and -2
    // inserts at the caret.
    edit(offset, offset, text);
}

void KeywordEditorAccessible::replaceText(int startOffset, int endOffset, const QString &text)
{
    edit(startOffset, endOffset, text);
}

// Tells readers of a change already made at position. The added text is read back from the
// document, but the removed text is gone from there, so the caller passes what it kept; that may
// be shorter than removed, which alone gives the length.
void KeywordEditorAccessible::notifyTextChanged(KeywordEditor *editor, int64_t position,
                                                int64_t removed, std::string_view removedText,
                                                int64_t added)
{
    // Qt drops events while no reader listens: the texts are not even built then.
    if ((removed == 0 && added == 0) || !QAccessible::isActive())
        return;
    // There may be no interface, or one of another class; the cast then gives null and the default
    // limit is used. A third of that limit leaves room for three bytes of UTF-8 a character.
    const auto *accessible =
        dynamic_cast<KeywordEditorAccessible *>(QAccessible::queryAccessibleInterface(editor));
    const int64_t piece =
        std::min(EventPieceLimit, accessible ? accessible->pieceLength() : DefaultMessageLimit / 3);
    const KeywordDocument *document = editor->document();
    // A reader's offsets stop at INT32_MAX, and so do the lengths it is told.
    const int at = Clamp(position);
    // Keeps the end of the change within int as well as its start: at 2147483000, 1000 added bytes
    // are told as 647. A change starting at INT32_MAX or beyond comes to nothing and is not told.
    const int64_t removedLength = std::min<int64_t>(removed, INT32_MAX - at);
    const int64_t addedLength = std::min<int64_t>(added, INT32_MAX - at);
    if (removedLength == 0 && addedLength == 0)
        return;

    // Qt tells a reader the length of an event's text as the change's length, and sends the
    // text with it; the bus carries a string only up to its first NUL. So each text is its
    // start, decoded, then NULs to the real length: the length is told, and only the start
    // travels, never the list itself, converted or not.
    const int64_t shown = std::min(EventTextLimit, piece);
    const QString insertedStart = DecodeEditorText(
        Bounded(document->text(position, position + std::min(added, shown + 1)), shown));
    const QString removedStart = DecodeEditorText(Bounded(removedText, shown));
    const QChar untold(u'\0');
    QString nothing;
    // Builds the piece that begins from bytes into the change. The decoded start is no longer than
    // one piece, so it belongs wholly to the first; later pieces are only NULs.
    const auto pieceOf = [&](const QString &start, int64_t from, int64_t length) {
        if (from == 0) {
            QString text = start.left(qsizetype(length));
            text.resize(qsizetype(length), untold);
            return text;
        }
        // Every whole piece after the first is the same text, built once.
        if (nothing.size() != piece)
            nothing = QString(qsizetype(piece), untold);
        return length == piece ? nothing : QString(qsizetype(length), untold);
    };
    const auto send = [&](QAccessibleTextCursorEvent &&event) {
        // The caret's place after the whole change, not after the piece told.
        event.setCursorPosition(Clamp(position + added));
        QAccessible::updateAccessibility(&event);
    };
    // A change that fits one piece is one event, so that a replacement reaches the reader as an
    // update and not as a removal and an insertion.
    if (removedLength <= piece && addedLength <= piece) {
        const QString gone = pieceOf(removedStart, 0, removedLength);
        const QString inserted = pieceOf(insertedStart, 0, addedLength);
        if (removedLength == 0)
            send(QAccessibleTextInsertEvent(editor, at, inserted));
        else if (addedLength == 0)
            send(QAccessibleTextRemoveEvent(editor, at, gone));
        else
            send(QAccessibleTextUpdateEvent(editor, at, gone, inserted));
        return;
    }
    // Told in pieces; as Qt tells an update, the removal first.
    for (int64_t done = 0; done < removedLength; done += piece)
        send(QAccessibleTextRemoveEvent(
            editor, at, pieceOf(removedStart, done, std::min(piece, removedLength - done))));
    // Insertions step forward, while the removals above all stay at the same offset, because each
    // one draws the rest of the text back to it. With a piece of 1000, 2500 bytes added at 40 are
    // told as 1000 at 40, 1000 at 1040 and 500 at 2040.
    for (int64_t done = 0; done < addedLength; done += piece)
        send(QAccessibleTextInsertEvent(
            editor, at + int(done),
            pieceOf(insertedStart, done, std::min(piece, addedLength - done))));
}

void KeywordEditorAccessible::selection(int index, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = 0;
    if (index == 0 && editor()->hasSelection()) {
        *startOffset = Clamp(editor()->selectionStart());
        *endOffset = Clamp(editor()->selectionEnd());
    }
}

int KeywordEditorAccessible::selectionCount() const
{
    return editor()->hasSelection() ? 1 : 0;
}

void KeywordEditorAccessible::addSelection(int startOffset, int endOffset)
{
    // The editor holds a single selection, so adding one replaces what was selected.
    editor()->setSelection(startOffset, endOffset);
}

void KeywordEditorAccessible::removeSelection(int index)
{
    // Collapses the selection onto the caret; the text stays.
    if (index == 0)
        editor()->setCursorPosition(editor()->cursorPosition());
}

void KeywordEditorAccessible::setSelection(int index, int startOffset, int endOffset)
{
    if (index == 0)
        editor()->setSelection(startOffset, endOffset);
}

int KeywordEditorAccessible::cursorPosition() const
{
    return Clamp(editor()->cursorPosition());
}

void KeywordEditorAccessible::setCursorPosition(int position)
{
    editor()->setCursorPosition(position);
}

// May return less than was asked for: the reader sees from the length where to read on. Here only
// an end of -1 is special, and an end before the start gives an empty text.
QString KeywordEditorAccessible::text(int startOffset, int endOffset) const
{
    const KeywordDocument *document = editor()->document();
    const int64_t from = std::clamp<int64_t>(startOffset, 0, document->size());
    const int64_t to =
        endOffset == -1 ? document->size() : std::clamp<int64_t>(endOffset, from, document->size());
    const std::string_view range = document->text(from, to);
    // With a limit of 300, a range of 200 Cyrillic letters at two bytes each comes back as its
    // first 150.
    return DecodeEditorText(range.substr(0, FittingLength(range, m_messageLimit)));
}

// Turns a reader's offset into a document position: -1 is the end of the text, -2 the caret, and
// anything else is held within the document.
int64_t KeywordEditorAccessible::position(int offset) const
{
    const KeywordEditor *edit = editor();
    if (offset == -1)
        return edit->document()->size();
    if (offset == -2)
        return edit->cursorPosition();
    return std::clamp<int64_t>(offset, 0, edit->document()->size());
}

KeywordEditorAccessible::Span
KeywordEditorAccessible::itemAt(int64_t position, QAccessible::TextBoundaryType boundary) const
{
    const Span item = wholeItemAt(position, boundary);
    const int64_t piece = pieceLength();
    if (item.end - item.start <= piece)
        return item;
    // Pieces are counted from the item's start, so neighbouring requests meet without gaps or
    // overlaps. With a piece of 1000 and an item 500..3200, position 2700 is 2200 within and gets
    // 2500..3200. A position at the item's end counts as its last byte, or it could begin an empty
    // piece.
    const int64_t within = std::clamp(position, item.start, item.end - 1) - item.start;
    const int64_t start = item.start + within / piece * piece;
    return {start, std::min(item.end, start + piece)};
}

KeywordEditorAccessible::Span
KeywordEditorAccessible::wholeItemAt(int64_t position, QAccessible::TextBoundaryType boundary) const
{
    const KeywordEditor *edit = editor();
    const int64_t size = edit->document()->size();
    switch (boundary) {
    case QAccessible::CharBoundary:
        // At the end of the document this is an empty span.
        return {position, std::min(position + 1, size)};
    case QAccessible::WordBoundary: {
        // The stretch a Ctrl+Right from within it passes, so that a reader's words are the
        // caret's; every position of the stretch leads to its end.
        const int64_t end = edit->m_cursor.nextWord(position);
        return {end > position ? edit->m_cursor.previousWord(end) : position, end};
    }
    case QAccessible::SentenceBoundary:
    case QAccessible::ParagraphBoundary:
    case QAccessible::LineBoundary: {
        // A keyword is its own sentence and paragraph.
        const auto [start, end] = edit->m_cursor.lineWithBreakAt(position);
        return {start, end};
    }
    // Without a boundary the item is the whole document, which itemAt() then hands out in pieces.
    case QAccessible::NoBoundary:
        break;
    }
    return {0, size};
}

KeywordEditorAccessible::Span
KeywordEditorAccessible::itemBefore(int64_t position, QAccessible::TextBoundaryType boundary) const
{
    const Span at = itemAt(position, boundary);
    // The byte before an item belongs to the previous one, be that a word, a line or an earlier
    // piece of the same long item.
    return at.start > 0 ? itemAt(at.start - 1, boundary) : Span();
}

KeywordEditorAccessible::Span
KeywordEditorAccessible::itemAfter(int64_t position, QAccessible::TextBoundaryType boundary) const
{
    const KeywordDocument *document = editor()->document();
    const Span at = itemAt(position, boundary);
    // After a line that ends with a break comes a line, even the empty one at the end.
    const bool lines = boundary != QAccessible::CharBoundary &&
        boundary != QAccessible::WordBoundary && boundary != QAccessible::NoBoundary;
    const bool follows = at.end < document->size() ||
        (lines && at.end > at.start && document->at(at.end - 1) == '\n');
    return follows ? itemAt(at.end, boundary) : Span();
}

QString KeywordEditorAccessible::report(Span span, int *startOffset, int *endOffset) const
{
    *startOffset = Clamp(span.start);
    *endOffset = Clamp(span.end);
    // A negative start means there is no such item; the offsets are still set, so the reader sees
    // that too. Otherwise the span needs no further cut, as itemAt() has limited it to a piece.
    if (span.start < 0)
        return QString();
    return DecodeEditorText(editor()->document()->text(span.start, span.end));
}

QString KeywordEditorAccessible::textBeforeOffset(int offset,
                                                  QAccessible::TextBoundaryType boundary,
                                                  int *startOffset, int *endOffset) const
{
    return report(itemBefore(position(offset), boundary), startOffset, endOffset);
}

QString KeywordEditorAccessible::textAfterOffset(int offset, QAccessible::TextBoundaryType boundary,
                                                 int *startOffset, int *endOffset) const
{
    return report(itemAfter(position(offset), boundary), startOffset, endOffset);
}

QString KeywordEditorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                              int *startOffset, int *endOffset) const
{
    return report(itemAt(position(offset), boundary), startOffset, endOffset);
}

int KeywordEditorAccessible::characterCount() const
{
    return Clamp(editor()->document()->size());
}

QRect KeywordEditorAccessible::characterRect(int offset) const
{
    const KeywordEditor *edit = editor();
    const QRect caret = edit->caretRect(offset);
    const KeywordDocument *document = edit->document();
    // A line break and the end of the text have no glyph to measure and get one pixel, so that the
    // rectangle is not empty.
    int width = 1;
    if (offset >= 0 && offset < document->size() && document->at(offset) != '\n')
        width = std::max(
            1, int(std::ceil(edit->advance(static_cast<unsigned char>(document->at(offset))))));
    return QRect(edit->viewport()->mapToGlobal(caret.topLeft()), QSize(width, caret.height()));
}

int KeywordEditorAccessible::offsetAtPoint(const QPoint &point) const
{
    const KeywordEditor *edit = editor();
    // Readers give and expect screen coordinates, while the editor works in those of its viewport.
    const QPoint local = edit->viewport()->mapFromGlobal(point);
    if (!edit->viewport()->rect().contains(local))
        return -1;
    return Clamp(edit->positionAt(local));
}

void KeywordEditorAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    // The start is brought into view last, so that it is what shows when the range is larger than
    // the viewport.
    editor()->ensureVisible(position(endIndex));
    editor()->ensureVisible(position(startIndex));
}

QString KeywordEditorAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}

// A factory for Qt, which asks with the names of an object's class and its base classes; null
// leaves the object to other factories. Qt keeps the interface returned and deletes it.
QAccessibleInterface *CreateKeywordEditorAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("KeywordEditor"))
        if (auto *editor = qobject_cast<KeywordEditor *>(object))
            return new KeywordEditorAccessible(editor);
    return nullptr;
}
