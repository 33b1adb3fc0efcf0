#pragma once

#include <QByteArray>
#include <QClipboard>
#include <QMimeData>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

class KeywordDocument;

// The keyword text on the clipboard (or the primary selection) as Windows-1251 bytes, up to
// its first NUL, converted from the UTF-8 the holder offers without a QString of the whole
// text; nothing when no text is offered. A character outside the code page, and a byte of
// invalid UTF-8, becomes '?'; replaced receives their number. A transfer that breaks off
// throws std::runtime_error.
std::optional<std::string> ReadClipboardText(QClipboard::Mode mode, std::size_t &replaced);

// UTF-8 bytes as Windows-1251, up to the first NUL, '?' for what the code page lacks; the
// bytes are converted in place and then released.
std::string Cp1251FromUtf8(QByteArray &&utf8, std::size_t &replaced);

// The document's positions from..to as GetEditorText would give them (trimmed, lines joined
// by CR LF), but encoded as UTF-8 straight from the document's lines.
QByteArray DocumentUtf8(const KeywordDocument &document, int64_t from, int64_t to);

// Windows-1251 text as UTF-8.
QByteArray Utf8FromCp1251(std::string_view cp1251);

// Keyword text offered to other programs: UTF-8 bytes as they are, the text as a QString
// only when someone asks for that form.
class KeywordMimeData : public QMimeData
{
    Q_OBJECT

public:
    explicit KeywordMimeData(QByteArray utf8);
    // Bytes made only when a program asks for them, each time: the primary selection is offered
    // again at every Shift+key, and making the bytes of a selection of millions of lines at
    // each offer would be a pass over all of them per keystroke.
    explicit KeywordMimeData(std::function<QByteArray()> produce);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    QByteArray m_utf8;
    std::function<QByteArray()> m_produce;
};

// Puts UTF-8 text on the clipboard (or the primary selection).
void PutOnClipboard(QByteArray utf8, QClipboard::Mode mode = QClipboard::Clipboard);
