#pragma once

#include <QStringView>
#include <Qt>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class KeywordEditor;
class QWidget;

// The editor's document (or its selection) as trimmed Windows-1251 bytes, lines joined by CR LF.
std::string GetEditorText(KeywordEditor *editor, bool selectionOnly);
// Replaces the editor's document by the text's lines as one undoable step; raises exactly one
// change event.
void SetEditorText(KeywordEditor *editor, const std::string &text);
// The same, loading the text in its own buffer so that a long list is not held twice.
void SetEditorText(KeywordEditor *editor, std::string &&text);
// Replaces the editor's document by the keywords of its trimmedText() that begin at the given
// offsets (a cleaning run's result over the document unchanged since), in that order, each
// followed by a line break; costs in proportion to the kept text, without reading the rest.
void KeepEditorKeywords(KeywordEditor *editor, const std::vector<int32_t> &starts);

// Removes every line as one undoable step, without a change event.
void ClearDocument(KeywordEditor *editor);
// Repaints the editor; its layout follows the document by itself.
void Reformat(KeywordEditor *editor);
// Raises the editor's change event once, as an edit by the user would.
void NotifyChange(KeywordEditor *editor);
// Deletes the selection as one undoable step; nothing when there is none or the editor is
// read-only.
void DeleteSelection(KeywordEditor *editor);

// Encodes editor text as Windows-1251 bytes: a character outside the code page (a surrogate
// pair counting as one) becomes '?'; replaced, when given, receives their number.
std::string EncodeEditorText(QStringView text, std::size_t *replaced = nullptr);
// Decodes Windows-1251 bytes for the widgets; every byte has its character.
QString DecodeEditorText(std::string_view bytes);
// Tells the user that this many characters of a text they gave were replaced by "?".
void WarnLostCharacters(QWidget *parent, std::size_t replaced);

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
