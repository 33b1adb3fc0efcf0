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

// The length of size bytes in the encoding up to their first NUL character, where a
// selection's text ends.
std::size_t UpToNul(const char *in, std::size_t size, TextEncoding encoding)
{
    if (encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE) {
        for (std::size_t at = 0; at + 1 < size; at += 2) {
            if (in[at] == 0 && in[at + 1] == 0)
                return at;
        }
        return size;
    }
    if (const void *nul = std::memchr(in, 0, size))
        return std::size_t(static_cast<const char *>(nul) - in);
    return size;
}

// Converts the text in the encoding at in, up to its first NUL, to Windows-1251 at out, which
// may be in itself; returns the bytes written.
std::size_t DecodeUpToNul(const char *in, std::size_t size, char *out, std::size_t &replaced,
                          TextEncoding encoding = TextEncoding::Utf8)
{
    const DecodeResult decoded =
        DecodeToCp1251(in, UpToNul(in, size, encoding), out, encoding, Faults::Replace);
    replaced += decoded.replaced;
    return decoded.written;
}

// The Windows-1251 byte for each byte of a single-byte code page, '?' where there is none.
struct ByteTable
{
    // character gives the code page's character of each byte.
    explicit ByteTable(char16_t (*character)(unsigned char))
    {
        for (int byte = 0; byte < 256; ++byte) {
            const char16_t unit = character(static_cast<unsigned char>(byte));
            char out = '?';
            mapped[byte] =
                EncodeCp1251Into(&out, std::u16string_view(&unit, 1), Faults::Stop).fault ==
                DecodeFault::None;
            bytes[byte] = mapped[byte] ? out : '?';
        }
    }

    // One byte of text, its Windows-1251 byte written at out.
    void map(unsigned char byte, char *out, std::size_t &replaced) const
    {
        *out = bytes[byte];
        replaced += mapped[byte] ? 0 : 1;
    }

    char bytes[256];
    bool mapped[256];
};

char16_t Latin1Character(unsigned char byte)
{
    return byte;
}

char16_t CyrillicCharacter(unsigned char byte)
{
    // ISO 8859-5: the Cyrillic alphabet in order from 0xA1, but for three places.
    if (byte <= 0xA0 || byte == 0xAD)
        return byte;
    if (byte == 0xF0)
        return u'\u2116'; // №
    if (byte == 0xFD)
        return u'\u00A7'; // §
    return char16_t(0x0360 + byte);
}

// Single-byte text up to its first NUL, converted where it lies; returns the bytes written.
std::size_t MapUpToNul(char *text, std::size_t size, const ByteTable &table, std::size_t &replaced)
{
    size = UpToNul(text, size, TextEncoding::Cp1251);
    for (std::size_t at = 0; at < size; ++at)
        table.map(static_cast<unsigned char>(text[at]), text + at, replaced);
    return size;
}

// Compound text, in which older X11 programs answer TEXT: ISO 2022 with ASCII on the left half
// and Latin-1 on the right at the start. The right half may switch to Latin-1 or Cyrillic (ISO
// 8859-5), and a segment may hold UTF-8; each character of another set is one '?'. Converted
// where it lies, up to its first NUL; returns the bytes written.
std::size_t DecodeCompoundText(char *text, std::size_t size, std::size_t &replaced)
{
    enum class Set { Ascii, Latin1, Cyrillic, Other, OtherDouble };
    const ByteTable latin1(Latin1Character);
    const ByteTable cyrillic(CyrillicCharacter);
    Set left = Set::Ascii;
    Set right = Set::Latin1;
    const auto *in = reinterpret_cast<const unsigned char *>(text);
    size = UpToNul(text, size, TextEncoding::Cp1251);
    std::size_t r = 0;
    std::size_t w = 0; // never past r: each character is at most as long in Windows-1251
    const auto unknown = [&](Set set) {
        r = std::min(size, r + (set == Set::OtherDouble ? 2 : 1));
        text[w++] = '?';
        ++replaced;
    };
    while (r < size) {
        const unsigned char c = in[r];
        if (c == 0x1B) { // ESC, intermediate bytes, a final byte: which set goes where
            std::size_t end = r + 1;
            while (end < size && in[end] >= 0x20 && in[end] <= 0x2F)
                ++end;
            if (end >= size)
                break;
            const std::string_view designation(text + r + 1, end - r - 1);
            const char final = text[end];
            r = end + 1;
            if (designation == "%" && final == 'G') {
                const std::string_view rest(text + r, size - r);
                const std::size_t close = std::min(rest.find("\x1B%@"), rest.size());
                w += DecodeUpToNul(text + r, close, text + w, replaced);
                r += std::min(close + 3, rest.size());
            } else if (designation == "(") {
                left = final == 'B' ? Set::Ascii : Set::Other;
            } else if (designation == ")") {
                right = Set::Other;
            } else if (designation == "-") {
                right = final == 'A' ? Set::Latin1 : final == 'L' ? Set::Cyrillic : Set::Other;
            } else if (designation == "$(" || designation == "$") {
                left = Set::OtherDouble;
            } else if (designation == "$)") {
                right = Set::OtherDouble;
            }
        } else if (c == 0x9B) { // a direction mark: parameters, intermediates and a final byte
            ++r;
            while (r < size && in[r] >= 0x20 && in[r] <= 0x3F)
                ++r;
            r = std::min(size, r + 1);
        } else if (c < 0x20 || c == 0x7F) { // a tab or a line break
            text[w++] = text[r++];
        } else if (c < 0x80) {
            if (left == Set::Ascii)
                text[w++] = text[r++];
            else
                unknown(left);
        } else if (c < 0xA0) { // C1 controls hold no text
            unknown(Set::Other);
        } else if (right == Set::Latin1 || right == Set::Cyrillic) {
            (right == Set::Latin1 ? latin1 : cyrillic).map(c, text + w++, replaced);
            ++r;
        } else {
            unknown(right);
        }
    }
    return w;
}

// bytes, of which the first written are the text now: the room the shorter text leaves keeps
// its address space, not its memory (the terminating NUL stays).
std::string Shortened(std::string &&bytes, std::size_t written)
{
    bytes.resize(written);
    ReleasePagesAfter(bytes.data(), bytes.size() + 1, bytes.capacity() + 1);
    return std::move(bytes);
}

// A selection's bytes as Windows-1251, up to the first NUL, converted where they lie: no
// encoding needs more bytes for a character than Windows-1251 does.
std::string Cp1251FromSelection(SelectionText &&text, std::size_t &replaced)
{
    std::string &bytes = text.bytes;
    SelectionCharset charset = text.charset;
    std::size_t mark = 0;
    if (charset == SelectionCharset::Detect || charset == SelectionCharset::Utf16) {
        const std::optional<TextEncoding> marked = EncodingOfMark(bytes);
        if (marked && (*marked != TextEncoding::Utf8 || charset == SelectionCharset::Detect)) {
            mark = ByteOrderMark(*marked).size();
            charset = *marked == TextEncoding::Utf8 ? SelectionCharset::Utf8
                : *marked == TextEncoding::Utf16LE  ? SelectionCharset::Utf16LE
                                                    : SelectionCharset::Utf16BE;
        } else if (charset == SelectionCharset::Utf16) {
            charset = SelectionCharset::Utf16BE;
        } else {
            const std::size_t end = UpToNul(bytes.data(), bytes.size(), TextEncoding::Cp1251);
            charset = LooksLikeUtf8(std::string_view(bytes).substr(0, end))
                ? SelectionCharset::Utf8
                : SelectionCharset::Cp1251;
        }
    }
    char *const data = bytes.data();
    const std::size_t size = bytes.size() - mark;
    std::size_t written = 0;
    switch (charset) {
    case SelectionCharset::Utf8:
    case SelectionCharset::Detect:
    case SelectionCharset::Utf16:
        written = DecodeUpToNul(data + mark, size, data, replaced);
        break;
    case SelectionCharset::Cp1251:
        written = UpToNul(data, size, TextEncoding::Cp1251);
        break;
    case SelectionCharset::Utf16LE:
    case SelectionCharset::Utf16BE:
        written = DecodeUpToNul(data + mark, size, data, replaced,
                                charset == SelectionCharset::Utf16LE ? TextEncoding::Utf16LE
                                                                     : TextEncoding::Utf16BE);
        break;
    case SelectionCharset::Latin1:
        written = MapUpToNul(data, size, ByteTable(Latin1Character), replaced);
        break;
    case SelectionCharset::Cyrillic:
        written = MapUpToNul(data, size, ByteTable(CyrillicCharacter), replaced);
        break;
    case SelectionCharset::CompoundText:
        written = DecodeCompoundText(data, size, replaced);
        break;
    }
    return Shortened(std::move(bytes), written);
}

// The text of a selection this program holds (or of any holder off X11), through Qt.
std::optional<std::string> QtClipboardText(QClipboard::Mode mode, std::size_t &replaced)
{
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
    replaced = 0;
    // Windows-1251 is never longer than its UTF-8.
    const std::size_t written = DecodeUpToNul(utf8.data(), utf8.size(), utf8.data(), replaced);
    return Shortened(std::move(utf8), written);
}

std::string Cp1251FromUtf8(QByteArrayView utf8, std::size_t &replaced)
{
    replaced = 0;
    std::string text(std::size_t(utf8.size()), '\0');
    text.resize(DecodeUpToNul(utf8.data(), text.size(), text.data(), replaced));
    return text;
}

std::optional<std::string> ReadClipboardText(QClipboard::Mode mode, std::size_t &replaced)
{
    replaced = 0;
    std::optional<std::string> text;
    SelectionText offered;
    switch (ReadX11Selection(mode, offered)) {
    case SelectionRead::Text:
        text = Cp1251FromSelection(std::move(offered), replaced);
        break;
    case SelectionRead::NoText:
        return std::nullopt;
    case SelectionRead::NotThisWay:
        text = QtClipboardText(mode, replaced);
        break;
    }
    // A text that ends before its first character (a NUL) is none either: nothing to paste,
    // and the list is left as it was.
    if (text && text->empty())
        return std::nullopt;
    return text;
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
