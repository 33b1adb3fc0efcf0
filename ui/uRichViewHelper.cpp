#include "ui/uRichViewHelper.h"

#include "text/Cp1251.h"

#include <QApplication>
#include <QGuiApplication>
#include <QPlainTextEdit>
#include <QSignalBlocker>
#include <QTextCursor>
#include <QTextDocument>

namespace {

constexpr char16_t ParagraphSeparator = u'\u2029';
constexpr char16_t LineSeparator = u'\u2028';
constexpr char16_t ObjectReplacement = u'\uFFFC';

// The editor's text as Windows-1251 bytes: paragraph and soft line breaks become CR LF,
// embedded objects add nothing.
std::string ExportPlainText(const QString &content)
{
    std::u16string text;
    text.reserve(std::size_t(content.size()));
    for (const QChar ch : content) {
        const char16_t unit = ch.unicode();
        if (unit == ParagraphSeparator || unit == LineSeparator)
            text += u"\r\n";
        else if (unit != ObjectReplacement)
            text += unit;
    }
    return EncodeCp1251(text);
}

std::string Trimmed(const std::string &bytes)
{
    const auto isBlank = [](char ch) { return static_cast<unsigned char>(ch) <= 0x20; };
    std::size_t begin = 0;
    std::size_t end = bytes.size();
    while (begin < end && isBlank(bytes[begin]))
        ++begin;
    while (end > begin && isBlank(bytes[end - 1]))
        --end;
    return bytes.substr(begin, end - begin);
}

// The lines of a keyword text, joined by '\n' for the editor: CR LF and LF CR pairs, lone
// CR, LF and FF each end a line; NUL becomes '?'; TAB and every other byte is text.
QString LinesForEditor(const std::string &text)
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

} // namespace

std::string GetEditorText(QPlainTextEdit *editor, bool selectionOnly)
{
    // toRawText keeps no-break spaces (byte 0xA0), which toPlainText would turn into spaces.
    const QString content = selectionOnly ? editor->textCursor().selectedText()
                                          : editor->document()->toRawText();
    return Trimmed(ExportPlainText(content));
}

void SetEditorText(QPlainTextEdit *editor, const std::string &text)
{
    HourglassCursor hourglass;
    const QString lines = LinesForEditor(text);
    ClearDocument(editor);
    {
        // Loading is one step: the editor's own change events stay silent until the end.
        const QSignalBlocker silence(editor);
        editor->setPlainText(lines);
    }
    Reformat(editor);
    NotifyChange(editor);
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
