#pragma once

#include "document/UndoHistory.h"
#include "text/CaseMapping.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

// The keyword list being edited: lines of Windows-1251 bytes, none holding CR, LF, FF or NUL.
// All lines live in one buffer, joined by '\n', with the offset of each line's start, so that
// ten million short lines cost the text plus eight bytes each. A position is an offset into
// that joined text; there is always at least one (possibly empty) line.
class KeywordDocument
{
public:
    // Lines first..first+removed-1 were replaced by first..first+added-1. An edit of a part
    // also tells its bytes: position..position+removedBytes became
    // position..position+addedBytes; a change of the whole list leaves position at -1.
    struct Change
    {
        int64_t first = 0;
        int64_t removed = 0;
        int64_t added = 0;
        int64_t position = -1;
        int64_t removedBytes = 0;
        int64_t addedBytes = 0;
    };
    using Listener = std::function<void(const Change &)>;

    KeywordDocument();

    // Called after every change of the content, with the lines it touched.
    void setListener(Listener listener);

    int64_t lineCount() const { return int64_t(m_starts.size()); }
    // The bytes of one line, without its break.
    std::string_view line(int64_t index) const;
    int64_t lineStart(int64_t index) const { return int64_t(m_starts[std::size_t(index)]); }
    int64_t lineEnd(int64_t index) const;
    // The line that holds a position.
    int64_t lineAt(int64_t position) const;
    // The joined text's length: the bytes of every line plus one per line break.
    int64_t size() const { return int64_t(m_text.size()); }
    // The byte at a position, '\n' at a line's end.
    char at(int64_t position) const { return m_text[std::size_t(position)]; }
    // The positions from..to of the joined text, valid until the next change.
    std::string_view text(int64_t from, int64_t to) const
    {
        return std::string_view(m_text).substr(std::size_t(from), std::size_t(to - from));
    }
    // The longest line's length in bytes.
    int64_t longestLine() const;

    // Replaces everything by the lines of a keyword text: CR LF and LF CR pairs, lone CR, LF
    // and FF each end a line, NUL becomes '?'; the undo history is emptied.
    void setText(std::string_view text);
    // The same, taking over the text's buffer: a long list is never held twice. A buffer with
    // more than an eighth of its size unused is copied to one that fits, with room for typing.
    void takeText(std::string &&text);
    // One empty line and no history.
    void clear();
    // Replaces everything by the lines of a keyword text (the rules of setText) as one undoable
    // step that keeps the history before it (also when the text stays the same, so that undo
    // takes back exactly this step). The old text is kept as it is, not copied.
    void replaceText(std::string &&text);
    // Changes the letter case of every line as one undoable step, with the result of exporting
    // the list (exportTrimmed()), converting it and loading it back: the blanks at both ends go,
    // every other byte keeps its place. The history keeps a bit for each byte, not the old list.
    void changeCase(CaseChange kind);
    // Replaces the positions from..to by a keyword text (read by the same line rules) as one
    // undoable step. A step that only adds typed text right after the previous such step joins
    // it, so that undo takes back a typed word, not a letter. A replacement that removes a large
    // part of the list (LargeEdit) is kept by the history as a whole-list step. Returns the end
    // of the new text.
    int64_t replace(int64_t from, int64_t to, std::string_view text, bool typing = false);
    // An edit removing at least this many bytes and at least half of the list, as an editor
    // paste over a selected list or Ctrl+A, Delete does, replaces a list a user may want back.
    // Below it a list is a few thousand keywords at most, which the floor keeps anyway; as a
    // protected step it would only take the protection from a larger list before it.
    static constexpr std::size_t LargeEdit = std::size_t(64) << 10;
    // Forgets the steps that could be redone, as any new edit does.
    void dropRedo();
    bool canUndo() const { return m_history.canUndo(); }
    bool canRedo() const { return m_history.canRedo(); }
    // Take back or redo the last step; the result is the position after its text, or -1 when
    // there is nothing to do.
    int64_t undo();
    int64_t redo();
    // The history's bound and what it dropped (see UndoHistory), measured against the list
    // shown.
    void setHistoryFloor(std::size_t bytes) { m_history.setFloor(bytes, m_text); }
    std::size_t historyBound() const { return m_history.bound(m_text); }
    // The steps undo can take back from here.
    std::size_t undoableSteps() const { return m_history.undoableSteps(); }
    // How many lists a user could want back the bound has made unreachable so far; the empty
    // list before the first load is not one.
    std::size_t droppedListSteps() const { return m_history.droppedListSteps(); }
    // The bytes the history holds, its bookkeeping included. A list keeps no more than an
    // eighth of its size unused, so that is close to its bytes.
    std::size_t historyBytes() const { return m_history.bytes(); }

    // The positions from..to as bytes, lines joined by CR LF, with every byte up to 0x20
    // removed from both ends.
    std::string exportTrimmed(int64_t from, int64_t to) const;
    std::string exportTrimmed() const { return exportTrimmed(0, size()); }

    // The text a cleaning run reads in place: everything but the bytes up to 0x20 at either end,
    // lines joined by '\n' (exportTrimmed() with LF for CR LF). Valid until the next change.
    std::string_view trimmedText() const;
    // Replaces everything by the keywords of trimmedText() that begin at the given offsets, each
    // followed by a line break, in the order given, as one undoable step. Returns false, with
    // nothing changed, when an offset is not where a line of trimmedText() begins.
    bool keepKeywords(const std::vector<int32_t> &starts);

    // The keywords of the list: the lines of the trimmed export that hold at least one byte.
    int64_t keywordCount() const;

    // A keyword text's lines joined by '\n', by the rules of setText.
    static std::string normalize(std::string_view text);

private:
    using Step = UndoHistory::Step;

    // Replaces the bytes from..to by already normalized text; keeps the index and counts.
    void splice(int64_t from, int64_t to, std::string_view text);
    void notify(const Change &change) const;
    // Replaces the text by a keyword text, keeping the history; before is the number of lines
    // the text replaces, and beforeBytes its bytes when the change is told as an edit of a part
    // (-1: as a change of the whole list).
    void load(std::string &&text, int64_t before, int64_t beforeBytes = -1);
    // Replaces the whole text as one step that keeps the old text; told as load() tells it.
    void replaceAll(std::string &&text, int64_t beforeBytes);
    // Makes the old text the step before the current one.
    void recordWhole(std::string &&previous);
    // Removes the bytes before from and after to, keeping the index and counts.
    void cutEnds(int64_t from, int64_t to);
    // Puts back the bytes cutEnds() removed, with their lines.
    void restoreEnds(const std::string &before, const std::string &after);
    // Takes back or does again a case change.
    void exchangeCase(Step &step, bool undo);
    // Shows the list a whole step holds and keeps the one shown until now in its place.
    void exchangeWhole(Step &step);
    // Rebuilds the line index and counts of a text already in lines.
    void reindex();

    std::string m_text;
    std::vector<uint64_t> m_starts;
    int64_t m_nonEmpty = 0;
    UndoHistory m_history;
    Listener m_listener;
};
