#pragma once

#include <QObject>
#include <QStringView>
#include <Qt>

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

class QPlainTextEdit;
class QTextDocument;

// The editor's document (or its selection) as trimmed Windows-1251 bytes, lines joined by CR LF.
std::string GetEditorText(QPlainTextEdit *editor, bool selectionOnly);
// Replaces the editor's document by the text's lines; raises exactly one change event.
void SetEditorText(QPlainTextEdit *editor, const std::string &text);
// Puts a run's selection into the editor: the same as SetEditorText with the lines of
// exportedText (split at CR LF, lone CR or lone LF, up to the first byte 0) numbered in
// keptLines, in that order, each followed by CR LF.
void KeepEditorLines(QPlainTextEdit *editor, std::string_view exportedText,
                     const std::vector<int32_t> &keptLines);

// Removes every line and empties the undo and redo history, without a change event.
void ClearDocument(QPlainTextEdit *editor);
// Lays the document out again and repaints the editor.
void Reformat(QPlainTextEdit *editor);
// Raises the editor's change event once, as an edit by the user would.
void NotifyChange(QPlainTextEdit *editor);
// Deletes the selection as one undoable step; nothing when there is none or the editor is
// read-only.
void DeleteSelection(QPlainTextEdit *editor);

// Encodes editor text as Windows-1251 bytes: a character outside the code page (a surrogate
// pair counting as one) becomes '?'; replaced, when given, receives their number.
std::string EncodeEditorText(QStringView text, std::size_t *replaced = nullptr);
// Decodes Windows-1251 bytes for the widgets; every byte has its character.
QString DecodeEditorText(std::string_view bytes);

// The keyword count of an editor's whole document, kept line by line as the document changes,
// so that an edit costs in proportion to the lines it touched rather than the document's size.
// After every change it equals CountWords(GetEditorText(editor, false), "\r\n"): the lines of
// the trimmed text that hold at least one byte other than CR and LF.
class EditorKeywordCounter : public QObject
{
public:
    explicit EditorKeywordCounter(QPlainTextEdit *editor);

    int32_t count();

private:
    // What the count needs of one paragraph's exported bytes: its pieces between line breaks
    // (a soft line break, CR or LF inside the paragraph breaks it too), and how many of them,
    // at its start and at its end, hold nothing but bytes up to 0x20 and so vanish when the
    // whole text is trimmed. A paragraph with nothing to keep has leading == pieces.
    struct Line
    {
        int32_t pieces = 0;
        int32_t leading = 0;
        int32_t trailing = 0;
    };

    void contentsChange(int position, int removed, int added);
    void rebuild();
    // Summaries of the paragraphs first..last of the document, in order.
    std::vector<Line> summarize(int first, int last) const;

    QTextDocument *m_document;
    std::vector<Line> m_lines;
    int64_t m_pieces = 0;
};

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
