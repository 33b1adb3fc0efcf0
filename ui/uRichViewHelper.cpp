#include "ui/uRichViewHelper.h"

#include "text/Cp1251.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextBlock>
#include <QTextCursor>
#include <QTextDocument>

#include <algorithm>
#include <string_view>

namespace {

constexpr char16_t ParagraphSeparator = u'\u2029';
constexpr char16_t LineSeparator = u'\u2028';
constexpr char16_t ObjectReplacement = u'\uFFFC';

// Every byte up to 0x20 is trimmed from both ends of the editor text; the characters that
// export as such bytes are exactly U+0000..U+0020.
bool IsBlank(char16_t unit)
{
    return unit <= 0x20;
}

std::u16string_view Utf16(QStringView text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

// The editor's text as trimmed Windows-1251 bytes: paragraph and soft line breaks become
// CR LF, embedded objects add nothing. Only the part between the first and the last
// character that survives the trimming is converted.
std::string ExportTrimmed(QStringView content)
{
    const char16_t *units = reinterpret_cast<const char16_t *>(content.utf16());
    const auto kept = [](char16_t unit) {
        return !IsBlank(unit) && unit != ParagraphSeparator && unit != LineSeparator &&
            unit != ObjectReplacement;
    };
    qsizetype begin = 0;
    qsizetype end = content.size();
    while (begin < end && !kept(units[begin]))
        ++begin;
    while (end > begin && !kept(units[end - 1]))
        --end;

    std::size_t breaks = 0;
    for (qsizetype i = begin; i < end; ++i)
        breaks += units[i] == ParagraphSeparator || units[i] == LineSeparator;
    std::string bytes;
    bytes.reserve(std::size_t(end - begin) + breaks);
    qsizetype runStart = begin;
    for (qsizetype i = begin; i < end; ++i) {
        const char16_t unit = units[i];
        if (unit == ParagraphSeparator || unit == LineSeparator || unit == ObjectReplacement) {
            AppendCp1251(bytes, Utf16(content.sliced(runStart, i - runStart)));
            if (unit != ObjectReplacement)
                bytes += "\r\n";
            runStart = i + 1;
        }
    }
    AppendCp1251(bytes, Utf16(content.sliced(runStart, end - runStart)));
    return bytes;
}

// A long text is loaded in pieces of about this many bytes, so that it is never held in full
// a second time on its way into the document.
constexpr std::size_t LoadPieceBytes = std::size_t(1) << 20;

// Where the piece of text that starts at from ends: just after a CR LF that follows an
// ordinary byte, which is one whole line break wherever the reading began.
std::size_t PieceEnd(std::string_view text, std::size_t from)
{
    std::size_t at = from + LoadPieceBytes;
    while (at < text.size()) {
        at = text.find("\r\n", at);
        if (at == std::string_view::npos)
            break;
        if (text[at - 1] != '\r' && text[at - 1] != '\n')
            return at + 2;
        ++at;
    }
    return text.size();
}

// The lines of a keyword text, joined by '\n' for the editor: CR LF and LF CR pairs, lone
// CR, LF and FF each end a line; NUL becomes '?'; TAB and every other byte is text.
QString LinesForEditor(std::string_view text)
{
    QString lines(qsizetype(text.size()), Qt::Uninitialized);
    QChar *out = lines.data();
    const std::size_t size = text.size();
    for (std::size_t i = 0; i < size; ++i) {
        const auto byte = static_cast<unsigned char>(text[i]);
        if (byte == '\r' || byte == '\n') {
            *out++ = QLatin1Char('\n');
            const unsigned char partner = byte == '\r' ? '\n' : '\r';
            if (i + 1 < size && static_cast<unsigned char>(text[i + 1]) == partner)
                ++i;
        } else if (byte == '\f') {
            *out++ = QLatin1Char('\n');
        } else if (byte == 0) {
            *out++ = QLatin1Char('?');
        } else {
            *out++ = QChar(Cp1251ToUnicode(byte));
        }
    }
    lines.truncate(out - lines.constData());
    return lines;
}

// Paragraphs are read this many at a time: reading each on its own costs a call per
// paragraph, reading the whole document at once holds all of its text a second time.
constexpr int ParagraphsPerRead = 4096;

// Calls visit(text, position) for the paragraphs first..last in order, with each paragraph's
// text and the document position where it starts, until visit returns false.
template<typename Visit>
void ForEachParagraph(QTextDocument *document, int first, int last, Visit visit)
{
    QTextCursor cursor(document);
    QTextBlock block = document->findBlockByNumber(first);
    for (int from = first; from <= last && block.isValid();) {
        const int to = std::min(last, from + ParagraphsPerRead - 1);
        const QTextBlock end = document->findBlockByNumber(to);
        cursor.setPosition(block.position());
        cursor.setPosition(end.position() + end.length() - 1, QTextCursor::KeepAnchor);
        const QString content = cursor.selectedText();
        const QStringView all(content);
        qsizetype start = 0;
        int position = block.position();
        for (int i = from; i <= to; ++i) {
            qsizetype stop = all.indexOf(QChar(ParagraphSeparator), start);
            if (stop < 0)
                stop = all.size();
            if (!visit(all.sliced(start, stop - start), position))
                return;
            position += int(stop - start) + 1;
            start = std::min(stop + 1, all.size());
        }
        block = end.next();
        from = to + 1;
    }
}

// When the lines of text are the document's own paragraphs with some of them left out, in
// their order (what a cleaning run that removes keywords gives back), deletes the paragraphs
// left out instead of building the document again, which for a long list is many times
// faster. Returns false, with the document untouched, when the text is anything else; the
// result is then the same as loading the text into an empty document.
bool KeepOnlyLinesOf(QTextDocument *document, const std::string &text)
{
    if (text.empty())
        return false;
    // Only lines joined by CR LF qualify: any other line break or a NUL would load
    // differently from how it reads here.
    std::vector<std::string_view> lines;
    std::size_t from = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        const char byte = text[i];
        if (byte == '\r' && i + 1 < text.size() && text[i + 1] == '\n') {
            lines.emplace_back(text.data() + from, i - from);
            from = ++i + 1;
        } else if (byte == '\r' || byte == '\n' || byte == '\f' || byte == '\0') {
            return false;
        }
    }
    lines.emplace_back(text.data() + from, text.size() - from);

    const std::size_t paragraphs = std::size_t(document->blockCount());
    if (paragraphs < lines.size())
        return false;
    const auto sameText = [](QStringView paragraph, std::string_view line) {
        if (std::size_t(paragraph.size()) != line.size())
            return false;
        const char16_t *units = reinterpret_cast<const char16_t *>(paragraph.utf16());
        for (std::size_t i = 0; i < line.size(); ++i) {
            if (units[i] != Cp1251ToUnicode(static_cast<unsigned char>(line[i])))
                return false;
        }
        return true;
    };
    // Each line goes to the first paragraph after the previous line's that holds it.
    std::vector<int> starts;
    std::vector<bool> kept;
    starts.reserve(paragraphs + 1);
    kept.reserve(paragraphs);
    std::size_t matched = 0;
    std::size_t visited = 0;
    ForEachParagraph(document, 0, int(paragraphs) - 1, [&](QStringView paragraph, int position) {
        if (paragraphs - visited < lines.size() - matched)
            return false;
        const bool keep = matched < lines.size() && sameText(paragraph, lines[matched]);
        matched += keep;
        starts.push_back(position);
        kept.push_back(keep);
        ++visited;
        return true;
    });
    const int documentEnd = document->characterCount() - 1;
    if (matched != lines.size() || visited != paragraphs)
        return false;
    starts.push_back(documentEnd + 1);

    // From the last paragraph to the first, so that the positions ahead stay valid.
    document->setUndoRedoEnabled(false);
    QTextCursor cursor(document);
    cursor.beginEditBlock();
    for (std::size_t last = paragraphs; last-- > 0;) {
        if (kept[last])
            continue;
        std::size_t first = last;
        while (first > 0 && !kept[first - 1])
            --first;
        if (last + 1 < paragraphs) {
            cursor.setPosition(starts[first]);
            cursor.setPosition(starts[last + 1], QTextCursor::KeepAnchor);
        } else {
            // The run reaches the end: the break before it goes with it.
            cursor.setPosition(std::max(0, starts[first] - 1));
            cursor.setPosition(documentEnd, QTextCursor::KeepAnchor);
        }
        cursor.removeSelectedText();
        last = first;
    }
    cursor.endEditBlock();
    document->setUndoRedoEnabled(true);
    return true;
}

} // namespace

std::string GetEditorText(QPlainTextEdit *editor, bool selectionOnly)
{
    // toRawText keeps no-break spaces (byte 0xA0), which toPlainText would turn into spaces.
    const QString content =
        selectionOnly ? editor->textCursor().selectedText() : editor->document()->toRawText();
    return ExportTrimmed(content);
}

void SetEditorText(QPlainTextEdit *editor, const std::string &text)
{
    HourglassCursor hourglass;
    {
        // Loading is one step: the editor's own change events stay silent until the end.
        const QSignalBlocker silence(editor);
        QTextDocument *document = editor->document();
        if (!KeepOnlyLinesOf(document, text)) {
            ClearDocument(editor);
            // One edit block with no undo record: the document is built in one go, and its
            // layout is told of the new paragraphs once, at the end.
            document->setUndoRedoEnabled(false);
            {
                QTextCursor cursor(document);
                cursor.beginEditBlock();
                const std::string_view all(text);
                for (std::size_t from = 0; from < all.size();) {
                    const std::size_t to = PieceEnd(all, from);
                    cursor.insertText(LinesForEditor(all.substr(from, to - from)));
                    from = to;
                }
                cursor.endEditBlock();
            }
            document->setUndoRedoEnabled(true);
        }
        editor->setTextCursor(QTextCursor(document));
    }
    Reformat(editor);
    NotifyChange(editor);
}

void KeepEditorLines(QPlainTextEdit *editor, std::string_view exportedText,
                     const std::vector<int32_t> &keptLines)
{
    exportedText = exportedText.substr(0, exportedText.find('\0'));
    std::vector<std::string_view> lines;
    for (std::size_t pos = 0; pos < exportedText.size();) {
        const std::size_t end =
            std::min(exportedText.find_first_of("\r\n", pos), exportedText.size());
        lines.push_back(exportedText.substr(pos, end - pos));
        pos = end;
        if (pos < exportedText.size() && exportedText[pos] == '\r')
            ++pos;
        if (pos < exportedText.size() && exportedText[pos] == '\n')
            ++pos;
    }
    std::size_t length = 0;
    for (const int32_t line : keptLines)
        length += lines.at(std::size_t(line)).size() + 2;
    std::string text;
    text.reserve(length);
    for (const int32_t line : keptLines) {
        text.append(lines[std::size_t(line)]);
        text.append("\r\n");
    }
    SetEditorText(editor, text);
}

void ClearDocument(QPlainTextEdit *editor)
{
    const QSignalBlocker silence(editor);
    // clear() also empties the undo and redo history.
    editor->clear();
}

void Reformat(QPlainTextEdit *editor)
{
    editor->viewport()->update();
}

void NotifyChange(QPlainTextEdit *editor)
{
    editor->document()->setModified(true);
    Q_EMIT editor->textChanged();
}

void DeleteSelection(QPlainTextEdit *editor)
{
    if (editor->isReadOnly())
        return;
    QTextCursor cursor = editor->textCursor();
    if (!cursor.hasSelection())
        return;
    cursor.removeSelectedText();
    editor->setTextCursor(cursor);
}

void SetApplicationCursor(Qt::CursorShape shape)
{
    // The window works with one pointer shape for the whole application, not a stack of them.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    if (shape != Qt::ArrowCursor)
        QGuiApplication::setOverrideCursor(QCursor(shape));
}

HourglassCursor::HourglassCursor()
{
    SetApplicationCursor(Qt::WaitCursor);
}

HourglassCursor::~HourglassCursor()
{
    SetApplicationCursor(Qt::ArrowCursor);
}

std::string EncodeEditorText(QStringView text, std::size_t *replaced)
{
    return EncodeCp1251(Utf16(text), replaced);
}

QString DecodeEditorText(std::string_view bytes)
{
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    for (const char byte : bytes)
        *out++ = QChar(Cp1251ToUnicode(static_cast<unsigned char>(byte)));
    return text;
}

namespace {

// A paragraph's share of the count, from its text as the export writes it.
template<typename Line>
Line SummarizeLine(QStringView text)
{
    Line line;
    bool inPiece = false;
    bool pieceKept = false;
    bool seenKept = false;
    const auto endPiece = [&] {
        if (!inPiece)
            return;
        inPiece = false;
        if (pieceKept) {
            if (!seenKept)
                line.leading = line.pieces - 1;
            seenKept = true;
            line.trailing = 0;
        } else if (seenKept) {
            ++line.trailing;
        }
    };
    for (const QChar ch : text) {
        const char16_t unit = ch.unicode();
        if (unit == u'\r' || unit == u'\n' || unit == LineSeparator) {
            endPiece();
        } else if (unit != ObjectReplacement) {
            if (!inPiece) {
                inPiece = true;
                pieceKept = false;
                ++line.pieces;
            }
            pieceKept = pieceKept || !IsBlank(unit);
        }
    }
    endPiece();
    if (!seenKept)
        line.leading = line.trailing = line.pieces;
    return line;
}

} // namespace

EditorKeywordCounter::EditorKeywordCounter(QPlainTextEdit *editor)
    : QObject(editor)
    , m_document(editor->document())
{
    connect(m_document, &QTextDocument::contentsChange, this,
            &EditorKeywordCounter::contentsChange);
    rebuild();
}

std::vector<EditorKeywordCounter::Line> EditorKeywordCounter::summarize(int first, int last) const
{
    std::vector<Line> lines;
    if (last < first)
        return lines;
    lines.reserve(std::size_t(last - first + 1));
    ForEachParagraph(m_document, first, last, [&lines](QStringView paragraph, int) {
        lines.push_back(SummarizeLine<Line>(paragraph));
        return true;
    });
    return lines;
}

void EditorKeywordCounter::rebuild()
{
    m_lines = summarize(0, m_document->blockCount() - 1);
    m_pieces = 0;
    for (const Line &line : m_lines)
        m_pieces += line.pieces;
}

void EditorKeywordCounter::contentsChange(int position, int /*removed*/, int added)
{
    // The paragraphs from the one where the change starts to the one where it ends are new;
    // those after it are the old ones, moved by the difference in the paragraph count.
    const int oldCount = int(m_lines.size());
    const int newCount = m_document->blockCount();
    QTextBlock firstBlock = m_document->findBlock(position);
    if (!firstBlock.isValid())
        firstBlock = m_document->lastBlock();
    QTextBlock lastBlock = m_document->findBlock(position + added);
    if (!lastBlock.isValid())
        lastBlock = m_document->lastBlock();
    const int first = firstBlock.blockNumber();
    const int lastNew = lastBlock.blockNumber();
    const int lastOld = lastNew - (newCount - oldCount);
    if (first < 0 || first > lastNew || lastOld < first - 1 || lastOld >= oldCount ||
        lastNew - first >= newCount / 2) {
        rebuild();
        return;
    }
    std::vector<Line> fresh = summarize(first, lastNew);
    const auto begin = m_lines.begin() + first;
    const auto end = m_lines.begin() + (lastOld + 1);
    for (auto it = begin; it != end; ++it)
        m_pieces -= it->pieces;
    for (const Line &line : fresh)
        m_pieces += line.pieces;
    const std::size_t common = std::min(std::size_t(end - begin), fresh.size());
    std::copy(fresh.begin(), fresh.begin() + common, begin);
    if (fresh.size() > common)
        m_lines.insert(begin + common, fresh.begin() + common, fresh.end());
    else
        m_lines.erase(begin + common, end);
}

int32_t EditorKeywordCounter::count()
{
    // A change that was not announced (the document's signals blocked) shows in the
    // paragraph count; start again from the document then.
    if (int(m_lines.size()) != m_document->blockCount())
        rebuild();
    const auto empty = [](const Line &line) {
        return line.leading == line.pieces;
    };
    std::size_t first = 0;
    int64_t outside = 0;
    while (first < m_lines.size() && empty(m_lines[first]))
        outside += m_lines[first++].pieces;
    if (first == m_lines.size())
        return 0;
    std::size_t last = m_lines.size() - 1;
    while (empty(m_lines[last]))
        outside += m_lines[last--].pieces;
    return int32_t(m_pieces - outside - m_lines[first].leading - m_lines[last].trailing);
}
