#pragma once

#include "document/KeywordDocument.h"

#include <algorithm>
#include <cstdint>
#include <string_view>
#include <utility>

// A space or a TAB: what separates the words of a line, and where a wrapped line may break.
bool IsSpaceOrTab(char byte);
// A Windows-1251 byte of a word: a letter (Latin, Cyrillic and the code page's other letters,
// µ included), a digit or '_'.
bool IsWordByte(char byte);

// The caret and the selection over a KeywordDocument, and the edits made at them, apart from
// any view: the selection runs from the anchor to the position, where the caret stands.
// Positions are those of the document. A move by words passes a run of word bytes (or one
// other byte that is no space or TAB) and the spaces and TABs after it, or before it going
// back; at a line's end (or start) it passes the line break.
class KeywordCursor
{
public:
    enum class Move {
        NextCharacter,
        PreviousCharacter,
        NextWord,
        PreviousWord,
        StartOfLine,
        EndOfLine,
        StartOfDocument,
        EndOfDocument,
    };
    // What a delete key removes when nothing is selected: the character or the word after or
    // before the caret.
    enum class Erase { NextCharacter, PreviousCharacter, NextWord, PreviousWord };

    explicit KeywordCursor(KeywordDocument &document);

    int64_t position() const { return m_position; }
    int64_t anchor() const { return m_anchor; }
    bool hasSelection() const { return m_anchor != m_position; }
    int64_t selectionStart() const { return std::min(m_anchor, m_position); }
    int64_t selectionEnd() const { return std::max(m_anchor, m_position); }

    // Selects anchor..position with the caret at position; both are kept within the document.
    void setSelection(int64_t anchor, int64_t position);
    // Moves the caret to a position, extending the selection or collapsing it there.
    void setPosition(int64_t position, bool extend = false);
    void selectAll() { setSelection(0, m_document->size()); }
    // Moves the caret as the keys do. Without extend, a move by a character out of a selection
    // stops at the selection's end in that direction.
    void move(Move move, bool extend = false);
    // Pulls anchor and position back into the document after a change made without the cursor.
    void fitDocument();

    // The word boundaries a move by words reaches from a position.
    int64_t nextWord(int64_t position) const;
    int64_t previousWord(int64_t position) const;
    // The word around a position within its line (empty when there is none), as a double-click
    // selects it.
    std::pair<int64_t, int64_t> wordAt(int64_t position) const;
    // A line with its break, as a triple-click selects it.
    std::pair<int64_t, int64_t> lineWithBreakAt(int64_t position) const;

    // Replaces the selection (or inserts at the caret) by a keyword text as one undoable step
    // and puts the caret after it; typed text joins the typing before it into one step. False,
    // with nothing done, for no text and no selection.
    bool insert(std::string_view bytes, bool typing = false);
    // Deletes the selection as one undoable step; false when there is none.
    bool deleteSelection();
    // What a delete key removes, as the anchor and the position that select it: the selection,
    // or without one the character or word after (or before) the caret.
    std::pair<int64_t, int64_t> erasedBy(Erase what) const;
    // Deletes what the key removes as one undoable step; false when that was nothing.
    bool erase(Erase what);
    // Moves (or with copy, copies) the selection to a position as one undoable step and selects
    // it there; false, with nothing done, without a selection or for a position within it.
    bool dropSelection(int64_t at, bool copy);
    // Take back or redo the last step and put the caret after the text it put back; false when
    // there was nothing to do.
    bool undo();
    bool redo();

private:
    bool historyStepped(int64_t at);

    KeywordDocument *m_document;
    int64_t m_anchor = 0;
    int64_t m_position = 0;
};
