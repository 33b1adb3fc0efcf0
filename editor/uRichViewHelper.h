#pragma once

#include "text/CaseMapping.h"

#include <cstdint>
#include <string>
#include <vector>

class KeywordEditor;

// The editor's document (or its selection) as trimmed Windows-1251 bytes, lines joined by CR LF.
std::string GetEditorText(KeywordEditor *editor, bool selectionOnly);
// Replaces the editor's document by the text's lines as one undoable step; raises exactly one
// change event.
void SetEditorText(KeywordEditor *editor, const std::string &text);
// The same, loading the text in its own buffer so that a long list is not held twice.
void SetEditorText(KeywordEditor *editor, std::string &&text);
// Changes the letter case of the editor's document in place as one undoable step, with the
// result of converting GetEditorText() and loading it back by SetEditorText().
void ChangeEditorCase(KeywordEditor *editor, CaseChange kind);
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
