#include "editor/ClipboardText.h"

#include "document/KeywordDocument.h"
#include "editor/EditorText.h"
#include "editor/X11Selection.h"
#include "text/Encoding.h"
#include "text/Trim.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <utility>

namespace {

const QString Utf8Format = QStringLiteral("text/plain;charset=utf-8");
const QString PlainFormat = QStringLiteral("text/plain");

} // namespace

std::string Cp1251FromUtf8(QByteArray &&utf8, std::size_t &replaced)
{
    replaced = 0;
    // The plain-text format ends at its first NUL.
    std::size_t size = std::size_t(utf8.size());
    if (const void *nul = std::memchr(utf8.constData(), 0, size))
        size = std::size_t(static_cast<const char *>(nul) - utf8.constData());
    // Windows-1251 is never longer than its UTF-8: the bytes are converted where they lie.
    const DecodeResult decoded =
        DecodeToCp1251(utf8.constData(), size, utf8.data(), TextEncoding::Utf8, Faults::Replace);
    replaced = decoded.replaced;
    std::string text(utf8.constData(), decoded.written);
    utf8 = QByteArray();
    return text;
}

std::optional<std::string> ReadClipboardText(QClipboard::Mode mode, std::size_t &replaced)
{
    replaced = 0;
    QByteArray utf8;
    switch (ReadX11Selection(mode, utf8)) {
    case SelectionRead::Text:
        return Cp1251FromUtf8(std::move(utf8), replaced);
    case SelectionRead::NoText:
        return std::nullopt;
    case SelectionRead::NotThisWay:
        break;
    }
    const QMimeData *data = QGuiApplication::clipboard()->mimeData(mode);
    if (!data || !data->hasText())
        return std::nullopt;
    if (data->hasFormat(Utf8Format))
        return Cp1251FromUtf8(data->data(Utf8Format), replaced);
    QString text = data->text();
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0)
        text.truncate(end);
    return EncodeEditorText(text, &replaced);
}

QByteArray DocumentUtf8(const KeywordDocument &document, int64_t from, int64_t to)
{
    from = std::clamp<int64_t>(from, 0, document.size());
    to = std::clamp<int64_t>(to, from, document.size());
    // A line break is itself a byte up to 0x20, so the positions trim as the export does.
    while (from < to && IsSpaceOrControl(document.at(from)))
        ++from;
    while (to > from && IsSpaceOrControl(document.at(to - 1)))
        --to;
    if (from == to)
        return {};
    const int64_t breaks = document.lineAt(to) - document.lineAt(from);
    const std::string_view part = document.text(from, to);
    QByteArray utf8(qsizetype(3 * part.size() + std::size_t(breaks)), Qt::Uninitialized);
    utf8.truncate(qsizetype(EncodeCrLf(utf8.data(), part, TextEncoding::Utf8)));
    return utf8;
}

QByteArray Utf8FromCp1251(std::string_view cp1251)
{
    QByteArray utf8(qsizetype(3 * cp1251.size()), Qt::Uninitialized);
    utf8.truncate(qsizetype(Cp1251ToUtf8Into(utf8.data(), cp1251)));
    return utf8;
}

KeywordMimeData::KeywordMimeData(QByteArray utf8)
    : m_utf8(std::move(utf8))
{ }

KeywordMimeData::KeywordMimeData(std::function<QByteArray()> produce)
    : m_produce(std::move(produce))
{ }

QStringList KeywordMimeData::formats() const
{
    return {PlainFormat, Utf8Format};
}

bool KeywordMimeData::hasFormat(const QString &mimeType) const
{
    return mimeType == PlainFormat || mimeType == Utf8Format;
}

QVariant KeywordMimeData::retrieveData(const QString &mimeType, QMetaType type) const
{
    if (!hasFormat(mimeType))
        return {};
    // Shared, not copied: each program that asks gets the same bytes.
    const QByteArray utf8 = m_produce ? m_produce() : m_utf8;
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(utf8);
    return utf8;
}

void PutOnClipboard(QByteArray utf8, QClipboard::Mode mode)
{
    QGuiApplication::clipboard()->setMimeData(new KeywordMimeData(std::move(utf8)), mode);
}
