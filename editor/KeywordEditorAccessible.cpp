#include "editor/KeywordEditorAccessible.h"

#include "editor/EditorText.h"
#include "editor/KeywordEditor.h"

#include <algorithm>
#include <cmath>
#include <cstdint>

namespace {

int Clamp(int64_t offset)
{
    return int(std::min<int64_t>(offset, INT32_MAX));
}

} // namespace

KeywordEditorAccessible::KeywordEditorAccessible(KeywordEditor *editor)
    : QAccessibleWidget(editor, QAccessible::EditableText)
{ }

KeywordEditor *KeywordEditorAccessible::editor() const
{
    return static_cast<KeywordEditor *>(widget());
}

void *KeywordEditorAccessible::interface_cast(QAccessible::InterfaceType type)
{
    if (type == QAccessible::TextInterface)
        return static_cast<QAccessibleTextInterface *>(this);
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
    if (kind == QAccessible::Value)
        return editor()->toPlainText();
    return QAccessibleWidget::text(kind);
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
    editor()->setSelection(startOffset, endOffset);
}

void KeywordEditorAccessible::removeSelection(int index)
{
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

QString KeywordEditorAccessible::text(int startOffset, int endOffset) const
{
    const KeywordDocument *document = editor()->document();
    const int64_t from = std::clamp<int64_t>(startOffset, 0, document->size());
    const int64_t to = std::clamp<int64_t>(endOffset, from, document->size());
    return DecodeEditorText(document->text(from, to));
}

QString KeywordEditorAccessible::textAtOffset(int offset, QAccessible::TextBoundaryType boundary,
                                              int *startOffset, int *endOffset) const
{
    if (boundary != QAccessible::LineBoundary)
        return QAccessibleTextInterface::textAtOffset(offset, boundary, startOffset, endOffset);
    const KeywordDocument *document = editor()->document();
    const int64_t line = document->lineAt(std::clamp<int64_t>(offset, 0, document->size()));
    *startOffset = Clamp(document->lineStart(line));
    *endOffset = Clamp(line + 1 < document->lineCount() ? document->lineStart(line + 1)
                                                        : document->lineEnd(line));
    return text(*startOffset, *endOffset);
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
    int width = 1;
    if (offset >= 0 && offset < document->size() && document->at(offset) != '\n')
        width = std::max(
            1, int(std::ceil(edit->advance(static_cast<unsigned char>(document->at(offset))))));
    return QRect(edit->viewport()->mapToGlobal(caret.topLeft()), QSize(width, caret.height()));
}

int KeywordEditorAccessible::offsetAtPoint(const QPoint &point) const
{
    const KeywordEditor *edit = editor();
    const QPoint local = edit->viewport()->mapFromGlobal(point);
    if (!edit->viewport()->rect().contains(local))
        return -1;
    return Clamp(edit->positionAt(local));
}

void KeywordEditorAccessible::scrollToSubstring(int startIndex, int endIndex)
{
    editor()->ensureVisible(endIndex);
    editor()->ensureVisible(startIndex);
}

QString KeywordEditorAccessible::attributes(int offset, int *startOffset, int *endOffset) const
{
    *startOffset = *endOffset = offset;
    return QString();
}

QAccessibleInterface *CreateKeywordEditorAccessible(const QString &className, QObject *object)
{
    if (className == QLatin1String("KeywordEditor"))
        if (auto *editor = qobject_cast<KeywordEditor *>(object))
            return new KeywordEditorAccessible(editor);
    return nullptr;
}
