/*
 * Moves text between the keyword editor and its callers, and sets the pointer shape of the whole
 * application. Both SetEditorText overloads go through LoadEditor, which silences the editor while
 * the document is replaced and raises one change event afterwards. KeepEditorKeywords takes
 * offsets instead of text, and the Windows-1251 conversions at the end serve text going to and
 * from widgets.
 */
#include "ui/uRichViewHelper.h"

#include "text/Cp1251.h"
#include "ui/KeywordEditor.h"

#include <QGuiApplication>
#include <QMessageBox>
#include <QSignalBlocker>

#include <stdexcept>

namespace {

// Views the same UTF-16 units without copying, so the result is valid only while the storage
// behind text lives.
std::u16string_view Utf16(QStringView text)
{
    return {reinterpret_cast<const char16_t *>(text.utf16()), std::size_t(text.size())};
}

} // namespace

std::string GetEditorText(KeywordEditor *editor, bool selectionOnly)
{
    const KeywordDocument *document = editor->document();
    return selectionOnly ? document->exportTrimmed(editor->selectionStart(), editor->selectionEnd())
                         : document->exportTrimmed();
}

namespace {

template<typename Load>
void LoadEditor(KeywordEditor *editor, Load load)
{
    // Declared outside the inner block so that the pointer stays through the repaint and the
    // change event too.
    HourglassCursor hourglass;
    {
        // Loading is one step, undone as one: the editor's own change events stay silent
        // until the end.
        const QSignalBlocker silence(editor);
        load(editor->document());
        editor->setCursorPosition(0);
    }
    Reformat(editor);
    // Has to come after the block above: while the blocker lives, signals emitted by the editor
    // are dropped.
    NotifyChange(editor);
}

} // namespace

void SetEditorText(KeywordEditor *editor, const std::string &text)
{
    LoadEditor(editor,
               [&text](KeywordDocument *document) { document->replaceText(std::string(text)); });
}

void SetEditorText(KeywordEditor *editor, std::string &&text)
{
    // A named rvalue reference is an lvalue, so without std::move in the lambda the whole text
    // would be copied.
    LoadEditor(editor,
               [&text](KeywordDocument *document) { document->replaceText(std::move(text)); });
}

void KeepEditorKeywords(KeywordEditor *editor, const std::vector<int32_t> &starts)
{
    HourglassCursor hourglass;
    // The starts come from a run over this very document, so they always fit; a mismatch is a
    // fault of the caller, not something to repair.
    if (!editor->document()->keepKeywords(starts))
        throw std::logic_error("The kept keywords do not belong to the editor's text");
    editor->setCursorPosition(0);
    Reformat(editor);
    NotifyChange(editor);
}

void ClearDocument(KeywordEditor *editor)
{
    const QSignalBlocker silence(editor);
    editor->document()->replaceText(std::string());
}

void Reformat(KeywordEditor *editor)
{
    editor->viewport()->update();
}

void NotifyChange(KeywordEditor *editor)
{
    editor->notifyChange();
}

void DeleteSelection(KeywordEditor *editor)
{
    editor->deleteSelection();
}

void WarnLostCharacters(QWidget *parent, std::size_t replaced)
{
    // Zero is not filtered out and would read "0 characters of the pasted text", so callers check
    // the count first.
    const QString message = replaced == 1
        ? QStringLiteral("1 character of the pasted text could not be kept and was "
                         "replaced by \"?\".")
        : QStringLiteral("%1 characters of the pasted text could not be kept and were "
                         "replaced by \"?\".")
              .arg(replaced);
    QMessageBox::warning(parent, QStringLiteral("Warning"), message);
}

void SetApplicationCursor(Qt::CursorShape shape)
{
    // The window works with one pointer shape for the whole application, not a stack of them.
    while (QGuiApplication::overrideCursor())
        QGuiApplication::restoreOverrideCursor();
    // The arrow sets no override, so each widget shows its own cursor again, such as the text beam
    // in an edit box.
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
    // One byte gives exactly one UTF-16 unit, so the size is final and the loop overwrites every
    // uninitialised unit.
    QString text(qsizetype(bytes.size()), Qt::Uninitialized);
    QChar *out = text.data();
    // Where char is signed, byte 0xC0 reads as -64; the cast makes it 192 before the lookup.
    for (const char byte : bytes)
        *out++ = QChar(Cp1251ToUnicode(static_cast<unsigned char>(byte)));
    return text;
}
