/*
 * Keeps a caret and a selection as two byte offsets into a KeywordDocument and turns key and mouse
 * actions into edits of it. The setters clamp both offsets to 0..size(), which lets the moves
 * compute targets one past either end. Edits go through KeywordDocument::replace, which records
 * the undo step, and the offsets are then set to match the new text. An edit made elsewhere does
 * not move them, so fitDocument has to follow it before they are used again.
 */
#include "document/KeywordCursor.h"

#include <algorithm>
#include <array>
#include <string>

bool IsSpaceOrTab(char byte)
{
    return byte == ' ' || byte == '\t';
}

bool IsWordByte(char byte)
{
    // Built once, on the first call; after that a test is a single lookup.
    static const auto table = [] {
        std::array<bool, 256> words {};
        for (int b = '0'; b <= '9'; ++b)
            words[std::size_t(b)] = true;
        for (int b = 'A'; b <= 'Z'; ++b)
            words[std::size_t(b)] = words[std::size_t(b - 'A' + 'a')] = true;
        words['_'] = true;
        // The letters among the code page's signs: Ђ Ѓ ѓ Љ Њ Ќ Ћ Џ ђ љ њ ќ ћ џ Ў ў Ј Ґ Ё Є Ї
        // І і ґ µ ё є ј Ѕ ѕ ї.
        for (const int b : {0x80, 0x81, 0x83, 0x8A, 0x8C, 0x8D, 0x8E, 0x8F, 0x90, 0x9A, 0x9C,
                            0x9D, 0x9E, 0x9F, 0xA1, 0xA2, 0xA3, 0xA5, 0xA8, 0xAA, 0xAF, 0xB2,
                            0xB3, 0xB4, 0xB5, 0xB8, 0xBA, 0xBC, 0xBD, 0xBE, 0xBF})
            words[std::size_t(b)] = true;
        // А..я
        for (int b = 0xC0; b <= 0xFF; ++b)
            words[std::size_t(b)] = true;
        return words;
    }();
    // Where char is signed, 0xC0 is -64 and would index before the table without the cast.
    return table[static_cast<unsigned char>(byte)];
}

KeywordCursor::KeywordCursor(KeywordDocument &document)
    : m_document(&document)
{ }

void KeywordCursor::setSelection(int64_t anchor, int64_t position)
{
    m_anchor = std::clamp<int64_t>(anchor, 0, m_document->size());
    m_position = std::clamp<int64_t>(position, 0, m_document->size());
}

void KeywordCursor::setPosition(int64_t position, bool extend)
{
    m_position = std::clamp<int64_t>(position, 0, m_document->size());
    if (!extend)
        m_anchor = m_position;
}

void KeywordCursor::fitDocument()
{
    // Only the upper bound is checked, because neither offset is ever set below zero.
    m_anchor = std::min(m_anchor, m_document->size());
    m_position = std::min(m_position, m_document->size());
}

void KeywordCursor::move(Move move, bool extend)
{
    const auto line = [this] {
        return m_document->lineAt(m_position);
    };
    switch (move) {
    case Move::NextCharacter:
        // With 3..7 selected, a plain move goes to 7 wherever the caret stands. With extend it
        // steps on from the caret itself.
        setPosition(!extend && hasSelection() ? selectionEnd() : m_position + 1, extend);
        break;
    case Move::PreviousCharacter:
        setPosition(!extend && hasSelection() ? selectionStart() : m_position - 1, extend);
        break;
    case Move::NextWord:
        setPosition(nextWord(m_position), extend);
        break;
    case Move::PreviousWord:
        setPosition(previousWord(m_position), extend);
        break;
    case Move::StartOfLine:
        setPosition(m_document->lineStart(line()), extend);
        break;
    case Move::EndOfLine:
        setPosition(m_document->lineEnd(line()), extend);
        break;
    case Move::StartOfDocument:
        setPosition(0, extend);
        break;
    case Move::EndOfDocument:
        setPosition(m_document->size(), extend);
        break;
    }
}

int64_t KeywordCursor::nextWord(int64_t position) const
{
    // In "foo, bar" the stops from 0 are 3, 5 and 8: the comma is a step of its own and takes the
    // space after it along.
    const int64_t line = m_document->lineAt(position);
    const int64_t end = m_document->lineEnd(line);
    // At a line's end one step passes the break. On the last line the end is size(), and min keeps
    // the position there.
    if (position >= end)
        return std::min(position + 1, m_document->size());
    if (IsWordByte(m_document->at(position))) {
        while (position < end && IsWordByte(m_document->at(position)))
            ++position;
    } else if (!IsSpaceOrTab(m_document->at(position))) {
        ++position;
    }
    // A start on a blank matches neither branch above and skips only the blanks.
    while (position < end && IsSpaceOrTab(m_document->at(position)))
        ++position;
    return position;
}

int64_t KeywordCursor::previousWord(int64_t position) const
{
    const int64_t start = m_document->lineStart(m_document->lineAt(position));
    if (position <= start)
        return std::max<int64_t>(position - 1, 0);
    // Blanks go first here, the reverse of nextWord, so that the stop is at the front of a word.
    // In "foo, bar" the stops from 8 are 5, 3 and 0.
    while (position > start && IsSpaceOrTab(m_document->at(position - 1)))
        --position;
    if (position > start && IsWordByte(m_document->at(position - 1))) {
        while (position > start && IsWordByte(m_document->at(position - 1)))
            --position;
    } else if (position > start) {
        // When only blanks lay before the position, it is already at the line's start and this
        // step is not taken.
        --position;
    }
    return position;
}

std::pair<int64_t, int64_t> KeywordCursor::wordAt(int64_t position) const
{
    const int64_t line = m_document->lineAt(position);
    const int64_t start = m_document->lineStart(line);
    const int64_t end = m_document->lineEnd(line);
    int64_t from = position;
    int64_t to = position;
    // Looking both ways finds the word from either edge: in "foo bar" position 3 gives 0..3.
    while (from > start && IsWordByte(m_document->at(from - 1)))
        --from;
    while (to < end && IsWordByte(m_document->at(to)))
        ++to;
    return {from, to};
}

std::pair<int64_t, int64_t> KeywordCursor::lineWithBreakAt(int64_t position) const
{
    const int64_t line = m_document->lineAt(position);
    // In "ab\ncd" the first line gives 0..3 with its break; the last has none and gives 3..5.
    const int64_t end = line + 1 < m_document->lineCount() ? m_document->lineStart(line + 1)
                                                           : m_document->lineEnd(line);
    return {m_document->lineStart(line), end};
}

bool KeywordCursor::insert(std::string_view bytes, bool typing)
{
    const int64_t from = selectionStart();
    const int64_t to = selectionEnd();
    if (from == to && bytes.empty())
        return false;
    // The returned offset is used, not from + bytes.size(), because replace normalizes line breaks
    // first: "a\r\nb" is four bytes but adds three.
    m_anchor = m_position = m_document->replace(from, to, bytes, typing);
    return true;
}

bool KeywordCursor::deleteSelection()
{
    return hasSelection() && insert({});
}

std::pair<int64_t, int64_t> KeywordCursor::erasedBy(Erase what) const
{
    // The pair keeps its direction, so the anchor may be the larger of the two.
    if (hasSelection())
        return {m_anchor, m_position};
    switch (what) {
    case Erase::NextCharacter:
        return {m_position, std::min(m_position + 1, m_document->size())};
    case Erase::PreviousCharacter:
        return {std::max<int64_t>(m_position - 1, 0), m_position};
    case Erase::NextWord:
        return {m_position, nextWord(m_position)};
    case Erase::PreviousWord:
        return {previousWord(m_position), m_position};
    }
    return {m_anchor, m_position};
}

bool KeywordCursor::erase(Erase what)
{
    // At the document's end NextCharacter gives an empty pair. Selecting it leaves nothing to
    // delete, and the result is false.
    const auto [anchor, position] = erasedBy(what);
    setSelection(anchor, position);
    return deleteSelection();
}

bool KeywordCursor::dropSelection(int64_t at, bool copy)
{
    const int64_t from = selectionStart();
    const int64_t to = selectionEnd();
    at = std::clamp<int64_t>(at, 0, m_document->size());
    // Both edges count as within the selection, since a move to either would change nothing.
    if (from == to || (at >= from && at <= to))
        return false;
    const auto bytes = [this](int64_t first, int64_t last) {
        // A copy is taken because the pieces are joined into new text before replace changes the
        // document.
        return std::string(m_document->text(first, last));
    };
    const std::string moved = bytes(from, to);
    const int64_t length = to - from;
    // A move replaces the stretch from the selection to the drop point by that stretch with
    // the selection put at its other end: one step for undo, as the user did one thing.
    if (copy) {
        m_document->replace(at, at, moved);
        m_anchor = at;
    } else if (at > to) {
        // In "abcdef" with 1..3 dropped at 5, the range 1..5 becomes "de" + "bc", giving "adebcf".
        // The anchor is 5 - 2 = 3, as the removed text shifted the drop point back.
        m_document->replace(from, at, bytes(to, at) + moved);
        m_anchor = at - length;
    } else {
        // Going back, 3..5 of "abcdef" dropped at 1 replaces 1..5 by "de" + "bc". The drop point
        // lies before the change and stays valid.
        m_document->replace(at, to, moved + bytes(at, from));
        m_anchor = at;
    }
    m_position = m_anchor + length;
    return true;
}

bool KeywordCursor::undo()
{
    return historyStepped(m_document->undo());
}

bool KeywordCursor::redo()
{
    return historyStepped(m_document->redo());
}

bool KeywordCursor::historyStepped(int64_t at)
{
    // A negative offset means the history had no step, and the selection is kept. Steps that
    // replaced the whole list or changed its case return 0, which puts the caret at the start.
    if (at < 0)
        return false;
    m_anchor = m_position = at;
    return true;
}
