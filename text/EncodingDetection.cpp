// The encoding unit's detection (declared in Encoding.h): byte-order marks, whether bytes
// look like UTF-8, and a keyword file read in the encoding found.
#include "text/Encoding.h"

#include "text/EncodingInternal.h"

#include <cstdint>
#include <cstring>
#include <utility>

namespace {

// A text shorter than start compares unequal, since substr stops at the end of bytes.
bool startsWith(std::string_view bytes, std::string_view start)
{
    return bytes.substr(0, start.size()) == start;
}

} // namespace

std::string_view ByteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Cp1251:
        break;
    case TextEncoding::Utf8:
        return "\xEF\xBB\xBF";
    case TextEncoding::Utf16LE:
        return "\xFF\xFE";
    case TextEncoding::Utf16BE:
        return "\xFE\xFF";
    }
    return {};
}

std::optional<TextEncoding> EncodingOfMark(std::string_view bytes)
{
    // Windows-1251 is left out because its mark is empty, and startsWith finds an empty start in
    // any text.
    for (const TextEncoding encoding :
         {TextEncoding::Utf16LE, TextEncoding::Utf16BE, TextEncoding::Utf8}) {
        if (startsWith(bytes, ByteOrderMark(encoding)))
            return encoding;
    }
    return std::nullopt;
}

bool LooksLikeUtf8(std::string_view bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    bool nonAscii = false;
    std::size_t r = 0;
    while (r < size) {
        // Skips ASCII eight bytes at a time: the mask tests the top bit of each byte, whatever the
        // byte order of the machine. A word with a non-ASCII byte, or a tail under eight bytes,
        // goes on to the decoder one character at a time.
        while (r + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, in + r, 8);
            if (word & 0x8080808080808080ull)
                break;
            r += 8;
        }
        if (r >= size)
            break;
        char32_t ch = 0;
        const std::size_t length = encoding_detail::decodeUtf8Character(in + r, size - r, ch);
        if (length == 0)
            return false;
        // Pure ASCII leaves this false and so is read as Windows-1251, which gives the same text.
        nonAscii |= length > 1;
        r += length;
    }
    return nonAscii;
}

TextEncoding DetectTextEncoding(std::string_view bytes)
{
    if (const std::optional<TextEncoding> marked = EncodingOfMark(bytes))
        return *marked;
    return LooksLikeUtf8(bytes) ? TextEncoding::Utf8 : TextEncoding::Cp1251;
}

std::string DecodeKeywordFile(std::string &&bytes, std::size_t &replaced)
{
    std::string text = std::move(bytes);
    const TextEncoding encoding = DetectTextEncoding(text);
    // The mark is looked for again because UTF-8 may have been found from the content alone, with
    // no mark to skip.
    const std::size_t mark = EncodingOfMark(text) ? ByteOrderMark(encoding).size() : 0;
    // Output begins at the buffer's start, at or before the input, as the in-place conversion
    // requires. A UTF-8 mark followed by D0 90 has five bytes: two are converted, one is written,
    // and the resize leaves one.
    const DecodeResult decoded = DecodeToCp1251(text.data() + mark, text.size() - mark, text.data(),
                                                encoding, Faults::Replace);
    replaced = decoded.replaced;
    text.resize(decoded.written);
    return text;
}
