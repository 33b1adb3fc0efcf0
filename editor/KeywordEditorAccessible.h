#pragma once

#include <QAccessibleWidget>

#include <algorithm>
#include <cstdint>
#include <string_view>

class KeywordEditor;

// The keyword editor as screen readers see it: its text, caret and selection. An offset is a
// position of the document (one Windows-1251 byte is one character); offsets past 2 GiB
// cannot be told through this interface and stop at INT32_MAX. Every request is answered from
// the range of the document it names, so that a reader moving through ten million keywords
// never has the whole list decoded for one word. No answer is longer than one message of the
// accessibility bus may be (messageLimit()): a longer range is answered with its start, and the
// reader reads on from where the answer ends. Edits made through it are undoable steps, as
// typing is, and a read-only editor refuses every one of them.
class KeywordEditorAccessible : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface
{
public:
    explicit KeywordEditorAccessible(KeywordEditor *editor);

    // The most UTF-8 bytes one answer carries. D-Bus refuses a message of more than 128 MiB,
    // and the bus drops a program that sends one for good: a quarter of that leaves room for
    // the message's other fields and for the copies a reader makes.
    static constexpr int64_t DefaultMessageLimit = int64_t(32) << 20;
    int64_t messageLimit() const { return m_messageLimit; }
    // A smaller limit shows the cut on a short text.
    void setMessageLimit(int64_t bytes);

    void *interface_cast(QAccessible::InterfaceType type) override;
    QAccessible::State state() const override;
    QString text(QAccessible::Text kind) const override;
    // The value replaces the whole list as one undoable step.
    void setText(QAccessible::Text kind, const QString &text) override;

    // Offsets are kept within the text, as for reading.
    void deleteText(int startOffset, int endOffset) override;
    void insertText(int offset, const QString &text) override;
    void replaceText(int startOffset, int endOffset, const QString &text) override;

    void selection(int index, int *startOffset, int *endOffset) const override;
    int selectionCount() const override;
    void addSelection(int startOffset, int endOffset) override;
    void removeSelection(int index) override;
    void setSelection(int index, int startOffset, int endOffset) override;

    int cursorPosition() const override;
    void setCursorPosition(int position) override;

    // Offsets are kept within the text; -1 as the end means the text's end. A range longer than
    // messageLimit() bytes of UTF-8 gives the start that fits.
    QString text(int startOffset, int endOffset) const override;
    // The items around an offset (-1 is the text's end, -2 the caret): a character; a word as
    // Ctrl+Right passes it (word bytes or one other byte, with the spaces after it, or a line
    // break); a line (also for a sentence or a paragraph) with its break. Found from the line
    // index and the bytes around the offset. No item before or after gives -1 for both ends.
    // An item too long for one answer is told in pieces of pieceLength() characters from its
    // start, each an item of its own, so that a reader going item by item still passes it all.
    QString textBeforeOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                             int *endOffset) const override;
    QString textAfterOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                            int *endOffset) const override;
    QString textAtOffset(int offset, QAccessible::TextBoundaryType boundary, int *startOffset,
                         int *endOffset) const override;
    int characterCount() const override;
    QRect characterRect(int offset) const override;
    int offsetAtPoint(const QPoint &point) const override;
    void scrollToSubstring(int startIndex, int endIndex) override;
    QString attributes(int offset, int *startOffset, int *endOffset) const override;

    // The accessible value of a longer list stops at a line break within this many characters:
    // the text interface reads all of it, and a value is sent whole with every request for it.
    static constexpr int64_t ValueLimit = int64_t(1) << 16;
    // A change event shows the text itself only up to a line break within this many
    // characters. A reader needs the words typed or the start of a pasted list, and the true
    // extent of the change, not ten million lines decoded and sent over the bus with every
    // change: it reads those by ranges afterwards.
    static constexpr int64_t EventTextLimit = 4096;
    // The most characters one change event's text counts. Its NULs do not travel, but they are
    // two bytes each here and one more in the UTF-8 that Qt makes of the text: pieces of this
    // size are made and freed in memory the allocator has at hand, and a change of the whole
    // list is told in a small fraction of the time one text of its length would take.
    static constexpr int64_t EventPieceLimit = int64_t(1) << 20;

    // Tells screen readers of one change of an editor's text: the characters
    // position..position+removed became position..position+added, told with their real
    // lengths. Each event's text shows the start of what went (removedText, when the editor
    // knew it beforehand) or came, and is NUL past it, which the bus does not carry. One event
    // tells the change unless a text is longer than EventPieceLimit (or an answer): then the
    // removal goes in pieces at the position, and the insertion in pieces one after the other.
    static void notifyTextChanged(KeywordEditor *editor, int64_t position, int64_t removed,
                                  std::string_view removedText, int64_t added);

private:
    // An item of the text, as positions of the document; none has both at -1.
    struct Span
    {
        int64_t start = -1;
        int64_t end = -1;
    };

    KeywordEditor *editor() const;
    // The most characters of an item or of a change event's text: any character of the code
    // page is at most three bytes of UTF-8, so an item fits one answer.
    int64_t pieceLength() const { return std::max<int64_t>(1, m_messageLimit / 3); }
    // Replaces the positions from..to (readers' offsets, kept within the text) by a text.
    void edit(int startOffset, int endOffset, const QString &text);
    // The offset a reader means: -1 is the end, -2 the caret; kept within the text.
    int64_t position(int offset) const;
    // The whole item at a position, however long; itemAt gives the piece of it to tell.
    Span wholeItemAt(int64_t position, QAccessible::TextBoundaryType boundary) const;
    Span itemAt(int64_t position, QAccessible::TextBoundaryType boundary) const;
    Span itemBefore(int64_t position, QAccessible::TextBoundaryType boundary) const;
    Span itemAfter(int64_t position, QAccessible::TextBoundaryType boundary) const;
    QString report(Span span, int *startOffset, int *endOffset) const;

    int64_t m_messageLimit = DefaultMessageLimit;
};

// The factory Qt asks for the accessible side of an object: a KeywordEditorAccessible for a
// keyword editor, none for anything else.
QAccessibleInterface *CreateKeywordEditorAccessible(const QString &className, QObject *object);
