#include "editor/ClipboardText.h"

#include "document/KeywordDocument.h"
#include "editor/EditorText.h"
#include "editor/X11Selection.h"
#include "text/Encoding.h"
#include "text/HugeBuffer.h"
#include "text/Trim.h"

#include <QGuiApplication>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string_view>
#include <tuple>
#include <utility>
#include <vector>

namespace {

const QString Utf8Format = QStringLiteral("text/plain;charset=utf-8");
const QString PlainFormat = QStringLiteral("text/plain");

// Converts the UTF-8 at in, up to its first NUL (where the plain-text format ends), to
// Windows-1251 at out, which may be in itself; returns the bytes written.
std::size_t DecodeUpToNul(const char *in, std::size_t size, char *out, std::size_t &replaced)
{
    if (const void *nul = std::memchr(in, 0, size))
        size = std::size_t(static_cast<const char *>(nul) - in);
    const DecodeResult decoded = DecodeToCp1251(in, size, out, TextEncoding::Utf8, Faults::Replace);
    replaced = decoded.replaced;
    return decoded.written;
}

// The positions from..to without the bytes up to 0x20 at either end, as the export trims them:
// a line break is itself such a byte.
std::pair<int64_t, int64_t> TrimmedRange(const KeywordDocument &document, int64_t from, int64_t to)
{
    from = std::clamp<int64_t>(from, 0, document.size());
    to = std::clamp<int64_t>(to, from, document.size());
    while (from < to && IsSpaceOrControl(document.at(from)))
        ++from;
    while (to > from && IsSpaceOrControl(document.at(to - 1)))
        --to;
    return {from, to};
}

// lines (joined by '\n', breaks of them) as UTF-8 with CR LF.
QByteArray Utf8CrLf(std::string_view lines, int64_t breaks)
{
    QByteArray utf8(qsizetype(3 * lines.size() + std::size_t(breaks)), Qt::Uninitialized);
    AdviseHugePages(utf8.data(), std::size_t(utf8.size()));
    utf8.truncate(qsizetype(EncodeCrLf(utf8.data(), lines, TextEncoding::Utf8)));
    return utf8;
}

// A copied range: its Windows-1251 bytes, in parts, until a program first asks, its UTF-8
// from then on. Each part goes as soon as it is encoded, so that the list is not held a third
// time, as both forms, meanwhile.
struct CopiedText
{
    static constexpr std::size_t Part = std::size_t(4) << 20;

    void copy(std::string_view range)
    {
        for (std::size_t at = 0; at < range.size(); at += Part) {
            std::string &part = parts.emplace_back();
            part.reserve(std::min(Part, range.size() - at));
            AdviseHugePages(part.data(), part.capacity());
            part.assign(range.substr(at, Part));
            size += part.size();
        }
    }

    QByteArray encode()
    {
        QByteArray utf8(qsizetype(3 * size + std::size_t(breaks)), Qt::Uninitialized);
        AdviseHugePages(utf8.data(), std::size_t(utf8.size()));
        std::size_t written = 0;
        for (std::string &part : parts) {
            // A byte's UTF-8 does not depend on its neighbours: the parts encode one by one.
            written += EncodeCrLf(utf8.data() + written, part, TextEncoding::Utf8);
            // Given back now, even where the allocator would keep the freed part for later.
            ReleasePagesAfter(part.data(), 0, part.capacity() + 1);
            part = std::string();
        }
        parts.clear();
        utf8.truncate(qsizetype(written));
        return utf8;
    }

    std::vector<std::string> parts;
    std::size_t size = 0;
    int64_t breaks = 0;
    QByteArray utf8;
    bool made = false;
};

} // namespace

std::string Cp1251FromUtf8(std::string &&utf8, std::size_t &replaced)
{
    // Windows-1251 is never longer than its UTF-8. The room the shorter text leaves keeps its
    // address space, not its memory (the terminating NUL stays).
    utf8.resize(DecodeUpToNul(utf8.data(), utf8.size(), utf8.data(), replaced));
    ReleasePagesAfter(utf8.data(), utf8.size() + 1, utf8.capacity() + 1);
    return std::move(utf8);
}

std::string Cp1251FromUtf8(QByteArrayView utf8, std::size_t &replaced)
{
    std::string text(std::size_t(utf8.size()), '\0');
    text.resize(DecodeUpToNul(utf8.data(), text.size(), text.data(), replaced));
    return text;
}

std::optional<std::string> ReadClipboardText(QClipboard::Mode mode, std::size_t &replaced)
{
    replaced = 0;
    std::string utf8;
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
        return Cp1251FromUtf8(QByteArrayView(data->data(Utf8Format)), replaced);
    QString text = data->text();
    const qsizetype end = text.indexOf(QChar(u'\0'));
    if (end >= 0)
        text.truncate(end);
    return EncodeEditorText(text, &replaced);
}

QByteArray DocumentUtf8(const KeywordDocument &document, int64_t from, int64_t to)
{
    std::tie(from, to) = TrimmedRange(document, from, to);
    if (from == to)
        return {};
    return Utf8CrLf(document.text(from, to), document.lineAt(to) - document.lineAt(from));
}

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
    const QByteArray utf8 = m_produce();
    if (type.id() == QMetaType::QString)
        return QString::fromUtf8(utf8);
    return utf8;
}

bool CopyToClipboard(const KeywordDocument &document, int64_t from, int64_t to,
                     QClipboard::Mode mode)
{
    std::tie(from, to) = TrimmedRange(document, from, to);
    if (from == to)
        return false;
    auto copied = std::make_shared<CopiedText>();
    // Made once and shared by every program that asks; the Windows-1251 copy is not needed
    // after that.
    auto produce = [copied] {
        if (!copied->made) {
            copied->utf8 = copied->encode();
            copied->made = true;
        }
        return copied->utf8;
    };
    // Long texts go out in pieces of our own size (see ServeX11Text).
    ServeX11Text([](QClipboard::Mode asked) -> std::optional<QByteArray> {
        const QClipboard *clipboard = QGuiApplication::clipboard();
        const bool owned = asked == QClipboard::Clipboard ? clipboard->ownsClipboard()
                                                          : clipboard->ownsSelection();
        const auto *data = qobject_cast<const KeywordMimeData *>(clipboard->mimeData(asked));
        if (!owned || !data)
            return std::nullopt;
        return data->data(Utf8Format);
    });
    // The window holds the clipboard before the range is copied, which at millions of lines
    // takes a while: no program can ask meanwhile, as the event loop does not run until the
    // copy is complete. A copy, not a view of the document: what a program reads later is the
    // list as it was now, whatever is edited meanwhile.
    QGuiApplication::clipboard()->setMimeData(new KeywordMimeData(std::move(produce)), mode);
    copied->copy(document.text(from, to));
    copied->breaks = document.lineAt(to) - document.lineAt(from);
    return true;
}
