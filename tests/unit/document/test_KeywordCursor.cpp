/*
 * Drives a KeywordCursor over a KeywordDocument and checks the text, both ends of the selection
 * and the undo steps. Offsets count bytes from 0 and lie between characters, so a caret may stand
 * at the document's size. The cursor edits the document through its own methods, but when the
 * document is set anew behind its back it must be fitted to it. Tables cover the single moves and
 * deletes, and a last test plays random edits against a list of the texts seen so far.
 */
#include "document/KeywordCursor.h"

#include <gtest/gtest.h>

#include <ostream>
#include <random>
#include <string>
#include <vector>

namespace {

// Makes a copy, so that a text kept by a test stays as it was when the document is edited later.
std::string Text(const KeywordDocument &document)
{
    return std::string(document.text(0, document.size()));
}

using Span = std::pair<int64_t, int64_t>;
using Move = KeywordCursor::Move;
using Erase = KeywordCursor::Erase;

// The anchor is the end of the selection that stays and the position is the caret. They are equal
// when nothing is selected, and the anchor may be the greater one.
struct MoveCase
{
    const char *name;
    std::string text;
    int64_t anchor;
    int64_t position;
    Move move;
    bool extend;
    int64_t expectedAnchor;
    int64_t expectedPosition;
};

// GoogleTest finds this by its name and prints the case's name with it instead of the struct's
// bytes.
void PrintTo(const MoveCase &c, std::ostream *out)
{
    *out << c.name;
}

class Moves : public testing::TestWithParam<MoveCase>
{
};

TEST_P(Moves, TakeTheCaretWhereTheKeysDo)
{
    const MoveCase &c = GetParam();
    KeywordDocument document;
    document.setText(c.text);
    KeywordCursor cursor(document);
    cursor.setSelection(c.anchor, c.position);
    // Extending moves the position and leaves the anchor: in "foo bar" the next word from 0 gives
    // 0 and 4. Without it both ends go to the new place, so in "foo  bar" the caret passes three
    // letters and two spaces, and both are 5.
    cursor.move(c.move, c.extend);
    EXPECT_EQ(cursor.anchor(), c.expectedAnchor);
    EXPECT_EQ(cursor.position(), c.expectedPosition);
}

// "\xEA\xEB\xFE\xF7" is "ключ", 0xB9 is "№" (a sign), 0xB5 is "µ" (a letter).
INSTANTIATE_TEST_SUITE_P(
    KeywordCursor, Moves,
    testing::Values(
        MoveCase {"WordThenItsSpaces", "foo  bar", 0, 0, Move::NextWord, false, 5, 5},
        MoveCase {"WordThenItsTabs", "foo\t \tbar", 0, 0, Move::NextWord, false, 6, 6},
        MoveCase {"PunctuationIsAStopOfItsOwn", "a,,b", 1, 1, Move::NextWord, false, 2, 2},
        MoveCase {"PunctuationThenSpaces", "a- b", 1, 1, Move::NextWord, false, 3, 3},
        MoveCase {"DigitsAndUnderscoreAreWord", "a_1 b", 0, 0, Move::NextWord, false, 4, 4},
        MoveCase {"CyrillicWordEndsAtASign", "\xEA\xEB\xFE\xF7\xB9\xB5", 0, 0, Move::NextWord,
                  false, 4, 4},
        MoveCase {"MicroSignIsALetter", "\xB9\xB5x y", 1, 1, Move::NextWord, false, 4, 4},
        MoveCase {"NextWordAtALineEndCrossesTheBreak", "ab\ncd", 2, 2, Move::NextWord, false, 3, 3},
        MoveCase {"PreviousWordPassesSpacesFirst", "foo  bar", 5, 5, Move::PreviousWord, false, 0,
                  0},
        MoveCase {"PreviousWordFromAWordsEnd", "foo  bar", 8, 8, Move::PreviousWord, false, 5, 5},
        MoveCase {"PreviousWordOverPunctuation", "a ,, b", 4, 4, Move::PreviousWord, false, 3, 3},
        MoveCase {"PreviousWordAtALineStartCrossesTheBreak", "ab\ncd", 3, 3, Move::PreviousWord,
                  false, 2, 2},
        MoveCase {"SelectNextWord", "foo bar", 0, 0, Move::NextWord, true, 0, 4},
        MoveCase {"StartOfLine", "ab\ncde\nf", 5, 5, Move::StartOfLine, false, 3, 3},
        MoveCase {"EndOfLine", "ab\ncde\nf", 4, 4, Move::EndOfLine, false, 6, 6},
        MoveCase {"SelectToEndOfLine", "ab\ncde\nf", 4, 4, Move::EndOfLine, true, 4, 6},
        MoveCase {"StartOfDocument", "ab\ncd", 4, 4, Move::StartOfDocument, false, 0, 0},
        MoveCase {"SelectToEndOfDocument", "ab\ncd", 1, 1, Move::EndOfDocument, true, 1, 5},
        MoveCase {"RightCollapsesASelectionAtItsEnd", "abcdef", 4, 1, Move::NextCharacter, false, 4,
                  4},
        MoveCase {"LeftCollapsesASelectionAtItsStart", "abcdef", 1, 4, Move::PreviousCharacter,
                  false, 1, 1},
        MoveCase {"ShiftRightGrowsTheSelection", "abcdef", 1, 4, Move::NextCharacter, true, 1, 5},
        MoveCase {"RightStopsAtTheEnd", "ab", 2, 2, Move::NextCharacter, false, 2, 2},
        MoveCase {"LeftStopsAtTheStart", "ab", 0, 0, Move::PreviousCharacter, false, 0, 0}),
    [](const testing::TestParamInfo<MoveCase> &info) { return info.param.name; });

TEST(KeywordCursor, WordAndLineAroundAPosition)
{
    KeywordDocument document;
    document.setText("one two\n, three\nlast");
    const KeywordCursor cursor(document);
    // The word "two" fills 4 to 7. A position at its very end still belongs to it, as the next
    // line shows.
    EXPECT_EQ(cursor.wordAt(5), Span(4, 7));
    EXPECT_EQ(cursor.wordAt(7), Span(4, 7));
    // Between two bytes that are no word there is no word.
    EXPECT_EQ(cursor.wordAt(9), Span(9, 9));
    // The second line starts at 8 and its break is the byte at 15, so the span ends at 16. The
    // last line has no break and ends with the document at 20.
    EXPECT_EQ(cursor.lineWithBreakAt(10), Span(8, 16));
    EXPECT_EQ(cursor.lineWithBreakAt(18), Span(16, 20));
}

// The caret is where both ends of the selection must be afterwards, since no selection survives a
// delete.
struct EraseCase
{
    const char *name;
    std::string text;
    int64_t anchor;
    int64_t position;
    Erase erase;
    std::string expected;
    int64_t caret;
};

void PrintTo(const EraseCase &c, std::ostream *out)
{
    *out << c.name;
}

class Erases : public testing::TestWithParam<EraseCase>
{
};

TEST_P(Erases, RemoveWhatTheKeyNamesAsOneStep)
{
    const EraseCase &c = GetParam();
    KeywordDocument document;
    document.setText(c.text);
    KeywordCursor cursor(document);
    cursor.setSelection(c.anchor, c.position);
    // The return value tells whether the text changed, so a backspace at the start or a delete at
    // the end must give false.
    EXPECT_EQ(cursor.erase(c.erase), c.expected != c.text);
    EXPECT_EQ(Text(document), c.expected);
    EXPECT_EQ(cursor.position(), c.caret);
    EXPECT_FALSE(cursor.hasSelection());
    if (c.expected != c.text) {
        EXPECT_TRUE(cursor.undo());
        EXPECT_EQ(Text(document), c.text);
        // After one undo nothing is left to undo. This shows that the delete was a single step,
        // and also that setText adds none.
        EXPECT_FALSE(document.canUndo());
    }
}

// A delete by word takes the same stretch as the move by word: from 0 in "foo  bar" it removes 5
// bytes, and from 7 back in "foo bar" it removes 3 and leaves the space. With a selection the
// key's own direction and reach do not count.
INSTANTIATE_TEST_SUITE_P(
    KeywordCursor, Erases,
    testing::Values(
        EraseCase {"Backspace", "abc", 2, 2, Erase::PreviousCharacter, "ac", 1},
        EraseCase {"BackspaceJoinsLines", "ab\ncd", 3, 3, Erase::PreviousCharacter, "abcd", 2},
        EraseCase {"BackspaceAtTheStart", "ab", 0, 0, Erase::PreviousCharacter, "ab", 0},
        EraseCase {"Delete", "abc", 1, 1, Erase::NextCharacter, "ac", 1},
        EraseCase {"DeleteAtTheEnd", "ab", 2, 2, Erase::NextCharacter, "ab", 2},
        EraseCase {"DeleteWordAndItsSpaces", "foo  bar", 0, 0, Erase::NextWord, "bar", 0},
        EraseCase {"DeleteWordBack", "foo bar", 7, 7, Erase::PreviousWord, "foo ", 4},
        EraseCase {"ASelectionGoesWhateverTheKey", "abcdef", 4, 1, Erase::PreviousWord, "aef", 1}),
    [](const testing::TestParamInfo<EraseCase> &info) { return info.param.name; });

TEST(KeywordCursor, TypingJoinsOneStepAndUndoPutsTheCaretAfterWhatItRestored)
{
    KeywordDocument document;
    document.setText("abcd");
    KeywordCursor cursor(document);
    cursor.setPosition(4);
    for (const char *typed : {"x", "y", "z"})
        EXPECT_TRUE(cursor.insert(typed, true));
    EXPECT_EQ(Text(document), "abcdxyz");
    EXPECT_EQ(cursor.position(), 7);
    // Not typed: a step of its own, replacing the selection.
    cursor.setSelection(1, 3);
    // "bc" between 1 and 3 gives way to "Q", and the caret stands behind it at 2.
    EXPECT_TRUE(cursor.insert("Q"));
    EXPECT_EQ(Text(document), "aQdxyz");
    EXPECT_EQ(cursor.position(), 2);
    // With no text and no selection there is nothing to do. It must add no step either, or the
    // first undo below would only take that back.
    EXPECT_FALSE(cursor.insert(""));

    EXPECT_TRUE(cursor.undo());
    EXPECT_EQ(Text(document), "abcdxyz");
    // The undo brings "bc" back and puts both ends after it, at 3. The selection that was there
    // before the insert is not restored.
    EXPECT_EQ(cursor.anchor(), 3);
    EXPECT_EQ(cursor.position(), 3);
    // This one step takes back all three typed letters, so the next undo finds nothing.
    EXPECT_TRUE(cursor.undo());
    EXPECT_EQ(Text(document), "abcd");
    EXPECT_EQ(cursor.position(), 4);
    EXPECT_FALSE(cursor.undo());
    EXPECT_TRUE(cursor.redo());
    EXPECT_EQ(Text(document), "abcdxyz");
    EXPECT_EQ(cursor.position(), 7);
}

TEST(KeywordCursor, DroppedSelectionMovesOrCopiesAsOneStep)
{
    struct Case
    {
        const char *name;
        int64_t at;
        bool copy;
        std::string expected;
        // Where the dropped text starts in the result. The target counts in the text before the
        // move, so moving forward loses the length taken out in front of it: 7 less the 2 bytes of
        // "bc" is 5. Moving backward or copying takes nothing out before the target, and it stays
        // as given.
        int64_t anchor;
    } cases[] = {
        {"ForwardMove", 7, false, "a de bcfg", 5},
        {"BackwardMove", 0, false, "bca de fg", 0},
        {"Copy", 6, true, "abc debc fg", 6},
    };
    for (const Case &c : cases) {
        KeywordDocument document;
        document.setText("abc de fg");
        KeywordCursor cursor(document);
        // Selected backwards, with the caret in front, to show that a drop works from the
        // selection's bounds and not from its direction.
        cursor.setSelection(3, 1);
        EXPECT_TRUE(cursor.dropSelection(c.at, c.copy)) << c.name;
        EXPECT_EQ(Text(document), c.expected) << c.name;
        EXPECT_EQ(cursor.selectionStart(), c.anchor) << c.name;
        // The dropped text is left selected in its new place, 2 bytes long.
        EXPECT_EQ(cursor.selectionEnd(), c.anchor + 2) << c.name;
        EXPECT_TRUE(cursor.undo());
        EXPECT_EQ(Text(document), "abc de fg") << c.name;
    }
    KeywordDocument document;
    document.setText("abc");
    KeywordCursor cursor(document);
    cursor.setSelection(0, 2);
    // A move into the selection itself would change nothing, so it is turned down and leaves no
    // step to undo.
    EXPECT_FALSE(cursor.dropSelection(1, false));
    EXPECT_FALSE(document.canUndo());
}

TEST(KeywordCursor, StaysInsideADocumentThatShrank)
{
    KeywordDocument document;
    document.setText("a long line");
    KeywordCursor cursor(document);
    cursor.setSelection(4, 11);
    document.setText("ab");
    // Setting the text does not move the cursor, whose ends are still 4 and 11 in a document of 2
    // bytes. This call brings both back to its end.
    cursor.fitDocument();
    EXPECT_EQ(cursor.anchor(), 2);
    EXPECT_EQ(cursor.position(), 2);
    // Ends outside the document are drawn to its nearest edge, here 0 and 2, and not refused.
    cursor.setSelection(-5, 99);
    EXPECT_EQ(cursor.anchor(), 0);
    EXPECT_EQ(cursor.position(), 2);
}

// Random edits through the cursor (typing, deletes, multi-line inserts, moves, drags), with
// undos between them: undoing everything gives the text before the first edit and redoing
// everything the text after the last, and every undo or redo lands on a text the list had.
TEST(KeywordCursor, UndoAllAndRedoAllFollowRandomEdits)
{
    const std::string typed[] = {"a", "b", " ", "\t", ",", "\xE6", "\xB5"};
    const std::string pasted[] = {"x\ny", "\r\n", "p\rq r", "two words", "\n\n", "\f"};
    for (unsigned seed = 1; seed <= 20; ++seed) {
        std::mt19937 random(seed);
        // Both bounds are included. The standard leaves the distribution's method open, so a seed
        // repeats the same edits only with the same standard library.
        const auto pick = [&random](int64_t low, int64_t high) {
            return std::uniform_int_distribution<int64_t>(low, high)(random);
        };
        KeywordDocument document;
        document.setText("alpha beta\r\ngamma, delta\r\n\r\n\tepsilon");
        KeywordCursor cursor(document);
        // Holds the text after each edit that changed something, the starting text first, and
        // current is the index of the one the document shows now.
        std::vector<std::string> states {Text(document)};
        std::size_t current = 0;
        const auto edited = [&](bool changed) {
            if (!changed)
                return;
            // A new edit after some undos makes the undone texts unreachable, so they are dropped
            // first. With three texts and current at 1, the third goes and the new one takes its
            // place.
            states.resize(current + 1);
            states.push_back(Text(document));
            ++current;
        };
        // A state an undo (back) or redo reaches: some state of the list before (or after) the
        // current one, typing merged into one step skipping the ones between.
        const auto stepped = [&](bool back) {
            const std::string now = Text(document);
            if (back) {
                std::size_t i = current;
                // Steps back before it compares, so the search begins at the text before the
                // current one. If three typed letters became one step, an undo from index 3 skips
                // 2 and 1 and stops at 0. When none matches the loop ends at 0, and the assertion
                // after it fails.
                while (i > 0 && states[--i] != now) { }
                ASSERT_EQ(states[i], now) << "seed " << seed;
                current = i;
            } else {
                std::size_t i = current;
                // The same search forwards, ending at the last text when none matches.
                while (i + 1 < states.size() && states[++i] != now) { }
                ASSERT_EQ(states[i], now) << "seed " << seed;
                current = i;
            }
        };
        for (int round = 0; round < 300; ++round) {
            // Typing gets three of the ten values, so that runs of letters long enough to be
            // joined come up often.
            switch (pick(0, 9)) {
            case 0:
            case 1:
            case 2:
                edited(cursor.insert(typed[pick(0, 6)], true));
                break;
            case 3:
                edited(cursor.insert(pasted[pick(0, 5)]));
                break;
            case 4:
                // The cast needs the enum's four values to be 0 to 3, and the moves below rely on
                // 0 to 7 in the same way. A value added to either enum is not tried until its
                // range is widened.
                edited(cursor.erase(Erase(pick(0, 3))));
                break;
            case 5:
                cursor.move(Move(pick(0, 7)), pick(0, 1) == 1);
                break;
            case 6:
                // Either end may come out the greater, so backward selections get their share of
                // the edits.
                cursor.setSelection(pick(0, document.size()), pick(0, document.size()));
                break;
            case 7:
                // A drop that changes nothing, such as one into the selection itself, returns
                // false, and edited then records no text.
                edited(cursor.dropSelection(pick(0, document.size()), pick(0, 1) == 1));
                break;
            case 8:
                if (cursor.undo())
                    stepped(true);
                break;
            default:
                if (cursor.redo())
                    stepped(false);
                break;
            }
            // Checked after every round, whatever it did, because an undo or a delete can shorten
            // the document below where the caret was.
            ASSERT_LE(cursor.anchor(), document.size());
            ASSERT_LE(cursor.position(), document.size());
        }
        // One last edit discards anything that could still be redone. Without it the redo loop
        // below could run on past the text saved as the end, when the random rounds had stopped
        // after an undo.
        edited(cursor.insert("end", true));
        const std::string end = Text(document);
        while (cursor.undo())
            stepped(true);
        // Going back all the way must reach the very first text, however the edits were joined
        // into steps.
        EXPECT_EQ(Text(document), states.front()) << "seed " << seed;
        while (cursor.redo())
            stepped(false);
        EXPECT_EQ(Text(document), end) << "seed " << seed;
    }
}

} // namespace
