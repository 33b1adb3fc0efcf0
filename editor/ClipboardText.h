#pragma once

#include "editor/X11Selection.h"

#include <QByteArray>
#include <QByteArrayView>
#include <QClipboard>
#include <QMimeData>

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>

class KeywordDocument;

// The keyword text on the clipboard (or the primary selection) as Windows-1251 bytes, up to
// its first NUL, converted from whatever text form its holder offers (UTF-8 when it can)
// without a QString of the whole text; nothing when there is no text: nobody holds it, the
// holder offers no text or refuses to send it, or the text is empty. A character outside the
// code page, and a byte that begins no character, becomes '?'; replaced receives their number.
// A transfer that breaks off, or whose holder stops answering (SelectionHolderSilent), throws
// std::runtime_error; one the user ends throws SelectionReadCancelled.
std::optional<std::string> ReadClipboardText(QClipboard::Mode mode, std::size_t &replaced);

// UTF-8 bytes as Windows-1251, up to the first NUL, '?' for what the code page lacks; the
// bytes are converted where they lie and keep their buffer.
std::string Cp1251FromUtf8(std::string &&utf8, std::size_t &replaced);
// The same from bytes held elsewhere, written once into a new string.
std::string Cp1251FromUtf8(QByteArrayView utf8, std::size_t &replaced);

// The document's positions from..to as GetEditorText would give them (trimmed, lines joined
// by CR LF), but encoded as UTF-8 straight from the document's lines.
QByteArray DocumentUtf8(const KeywordDocument &document, int64_t from, int64_t to);

// Keyword text offered to other programs as UTF-8 bytes, made only when a program asks for
// them; the text as a QString only when someone asks for that form.
class KeywordMimeData : public QMimeData
{
    Q_OBJECT

public:
    explicit KeywordMimeData(std::function<QByteArray()> produce);

    QStringList formats() const override;
    bool hasFormat(const QString &mimeType) const override;

protected:
    QVariant retrieveData(const QString &mimeType, QMetaType type) const override;

private:
    std::function<QByteArray()> m_produce;
};

// Puts the document's positions from..to on the clipboard (or the primary selection) as they
// are now, trimmed and with CR LF as DocumentUtf8 gives them; false, with the clipboard left
// as it was, when nothing is left. The window holds the clipboard at once: the range is only
// copied as Windows-1251 bytes, and their UTF-8 is made when a program first asks, then kept
// for the next one.
bool CopyToClipboard(const KeywordDocument &document, int64_t from, int64_t to,
                     QClipboard::Mode mode = QClipboard::Clipboard);
