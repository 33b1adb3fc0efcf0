#include "editor/uRichViewHelper.h"
#include "editor/HourglassCursor.h"

#include "editor/KeywordEditor.h"

#include <QSignalBlocker>

#include <stdexcept>

std::string GetEditorText(KeywordEditor *editor, bool selectionOnly)
{
    const KeywordDocument *document = editor->document();
    return selectionOnly ? document->exportTrimmed(editor->selectionStart(), editor->selectionEnd())
                         : document->exportTrimmed();
}

namespace {

template<typename Load>
void LoadEditor(KeywordEditor *editor, Load load)
{
    HourglassCursor hourglass;
    {
        // Loading is one step, undone as one: the editor's own change events stay silent
        // until the end.
        const QSignalBlocker silence(editor);
        load(editor->document());
        editor->setCursorPosition(0);
    }
    Reformat(editor);
    NotifyChange(editor);
}

} // namespace

void SetEditorText(KeywordEditor *editor, const std::string &text)
{
    LoadEditor(editor,
               [&text](KeywordDocument *document) { document->replaceText(std::string(text)); });
}

void SetEditorText(KeywordEditor *editor, std::string &&text)
{
    LoadEditor(editor,
               [&text](KeywordDocument *document) { document->replaceText(std::move(text)); });
}

void ChangeEditorCase(KeywordEditor *editor, CaseChange kind)
{
    LoadEditor(editor, [kind](KeywordDocument *document) { document->changeCase(kind); });
}

void KeepEditorKeywords(KeywordEditor *editor, const std::vector<int32_t> &starts)
{
    HourglassCursor hourglass;
    // The starts come from a run over this very document, so they always fit; a mismatch is a
    // fault of the caller, not something to repair.
    if (!editor->document()->keepKeywords(starts))
        throw std::logic_error("The kept keywords do not belong to the editor's text");
    editor->setCursorPosition(0);
    Reformat(editor);
    NotifyChange(editor);
}

void ClearDocument(KeywordEditor *editor)
{
    const QSignalBlocker silence(editor);
    editor->document()->replaceText(std::string());
}

void Reformat(KeywordEditor *editor)
{
    editor->viewport()->update();
}

void NotifyChange(KeywordEditor *editor)
{
    editor->notifyChange();
}

void DeleteSelection(KeywordEditor *editor)
{
    editor->deleteSelection();
}
