#pragma once

#include <Qt>

#include <string>

class QPlainTextEdit;

// The editor's document (or its selection) as trimmed Windows-1251 bytes, lines joined by CR LF.
std::string GetEditorText(QPlainTextEdit *editor, bool selectionOnly);
// Replaces the editor's document by the text's lines; raises exactly one change event.
void SetEditorText(QPlainTextEdit *editor, const std::string &text);

// Removes every line and empties the undo and redo history, without a change event.
void ClearDocument(QPlainTextEdit *editor);
// Lays the document out again and repaints the editor.
void Reformat(QPlainTextEdit *editor);
// Raises the editor's change event once, as an edit by the user would.
void NotifyChange(QPlainTextEdit *editor);
// Deletes the selection as one undoable step; nothing when there is none or the editor is
// read-only.
void DeleteSelection(QPlainTextEdit *editor);

// Sets the one application-wide pointer shape; Qt::ArrowCursor is the default pointer.
void SetApplicationCursor(Qt::CursorShape shape);

// Shows the hourglass pointer while it lives and restores the default pointer on every path.
class HourglassCursor
{
public:
    HourglassCursor();
    ~HourglassCursor();
    HourglassCursor(const HourglassCursor &) = delete;
    HourglassCursor &operator=(const HourglassCursor &) = delete;
};
