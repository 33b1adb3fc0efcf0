#pragma once

#include <QAccessibleWidget>

#include <cstdint>
#include <string_view>

class KeywordEditor;

// The keyword editor as screen readers see it: its text, caret and selection. An offset is a
// position of the document (one Windows-1251 byte is one character); offsets past 2 GiB
// cannot be told through this interface and stop at INT32_MAX. Every request is answered from
// the range of the document it names, so that a reader moving through ten million keywords
// never has the whole list decoded for one word. Edits made through it are undoable steps, as
// typing is, and a read-only editor refuses them.
class KeywordEditorAccessible : public QAccessibleWidget,
                                public QAccessibleTextInterface,
                                public QAccessibleEditableTextInterface
{
public:
    explicit KeywordEditorAccessible(KeywordEditor *editor);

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

    // Offsets are kept within the text; -1 as the end means the text's end.
    QString text(int startOffset, int endOffset) const override;
    // The items around an offset (-1 is the text's end, -2 the caret): a character; a word as
    // Ctrl+Right passes it (word bytes or one other byte, with the spaces after it, or a line
    // break); a line (also for a sentence or a paragraph) with its break. Found from the line
    // index and the bytes around the offset. No item before or after gives -1 for both ends.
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
    // The text a change event carries stops at a line break within this many characters. The
    // event's position is exact, but its text travels whole over the accessibility bus with
    // every change: a reader needs the words typed or the start of a pasted list, not ten
    // million lines, which it reads by ranges afterwards.
    static constexpr int64_t EventTextLimit = 4096;

    // Tells screen readers of one change of an editor's text, as one event: the characters
    // position..position+removed became position..position+added. removedText is what was
    // there when the editor knew it beforehand (else it is told as spaces, as Qt's own text
    // boxes do); both texts are cut to EventTextLimit.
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
    // Replaces the positions from..to (readers' offsets, kept within the text) by a text.
    void edit(int startOffset, int endOffset, const QString &text);
    // The offset a reader means: -1 is the end, -2 the caret; kept within the text.
    int64_t position(int offset) const;
    Span itemAt(int64_t position, QAccessible::TextBoundaryType boundary) const;
    Span itemBefore(int64_t position, QAccessible::TextBoundaryType boundary) const;
    Span itemAfter(int64_t position, QAccessible::TextBoundaryType boundary) const;
    QString report(Span span, int *startOffset, int *endOffset) const;
};

// The factory Qt asks for the accessible side of an object: a KeywordEditorAccessible for a
// keyword editor, none for anything else.
QAccessibleInterface *CreateKeywordEditorAccessible(const QString &className, QObject *object);
