/*
 * Turns the raw bytes of a keyword file into Windows-1251 text inside one buffer. The encoding is
 * settled first, by byte-order mark and then by a scan for valid UTF-8, and picks the converter.
 * Both converters write at the front of the range they read and return the new length; the caller
 * then drops the mark and cuts the tail. They add to the replacement count, which only
 * DecodeKeywordFile resets.
 */
#include "text/TextFile.h"

#include "text/Cp1251.h"
#include "text/Utf8.h"

#include <cstdint>
#include <cstring>

namespace {

bool StartsWith(std::string_view bytes, std::string_view mark)
{
    return bytes.substr(0, mark.size()) == mark;
}

// UTF-16 to Windows-1251 where it lies; returns the length of the result.
std::size_t Utf16ToCp1251InPlace(char *data, std::size_t size, bool bigEndian,
                                 std::size_t &replaced)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    std::size_t written = 0;
    replaced += ConvertUtf16ToCp1251(
        size / 2,
        [in, bigEndian](std::size_t i) {
            // Little-endian bytes 10 04 give 0x10 | 0x04 << 8 = 0x0410.
            const std::size_t at = 2 * i;
            return bigEndian ? char16_t((in[at] << 8) | in[at + 1])
                             : char16_t(in[at] | (in[at + 1] << 8));
        },
        [data, &written](char byte) { data[written++] = byte; });
    // size / 2 left this byte out: five bytes are two units and one '?'.
    if (size % 2 != 0) { // an odd byte at the end
        data[written++] = '?';
        ++replaced;
    }
    return written;
}

} // namespace

bool LooksLikeUtf8(std::string_view bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    bool nonAscii = false;
    std::size_t r = 0;
    while (r < size) {
        while (r + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, in + r, 8);
            // The mask holds the top bit of each byte, so the test works in either byte order.
            if (word & 0x8080808080808080ull)
                break;
            r += 8;
        }
        if (r >= size)
            break;
        char32_t ch = 0;
        const std::size_t length = DecodeUtf8Character(in + r, size - r, ch);
        if (length == 0)
            return false;
        nonAscii |= length > 1;
        r += length;
    }
    // Pure ASCII gives false and so counts as Windows-1251, where its bytes are the same.
    return nonAscii;
}

TextEncoding DetectTextEncoding(std::string_view bytes)
{
    if (StartsWith(bytes, "\xFF\xFE"))
        return TextEncoding::Utf16LE;
    if (StartsWith(bytes, "\xFE\xFF"))
        return TextEncoding::Utf16BE;
    if (StartsWith(bytes, "\xEF\xBB\xBF") || LooksLikeUtf8(bytes))
        return TextEncoding::Utf8;
    return TextEncoding::Cp1251;
}

std::size_t Utf8ToCp1251InPlace(char *data, std::size_t size, std::size_t &replaced)
{
    std::size_t read = 0;
    std::size_t written = 0;
    for (;;) {
        const Utf8Stop stop = Utf8ToCp1251Until(data + read, size - read, data + written);
        read += stop.read;
        written += stop.written;
        if (stop.fault == Utf8Fault::None)
            return written;
        ++replaced;
        // Measure the sequence before writing '?': when written equals read, the '?' lands on its
        // first byte.
        char32_t ch = 0;
        const std::size_t length = DecodeUtf8Character(
            reinterpret_cast<const unsigned char *>(data) + read, size - read, ch);
        data[written++] = '?';
        // An unmapped three-byte character is skipped whole; an invalid byte is skipped alone, and
        // decoding resumes at the next.
        read += length == 0 ? 1 : length;
    }
}

std::string DecodeKeywordFile(std::string &&bytes, std::size_t &replaced)
{
    replaced = 0;
    std::string text = std::move(bytes);
    std::size_t length = text.size();
    const TextEncoding encoding = DetectTextEncoding(text);
    switch (encoding) {
    case TextEncoding::Cp1251:
        break;
    case TextEncoding::Utf8: {
        const std::size_t mark = StartsWith(text, "\xEF\xBB\xBF") ? 3 : 0;
        length = Utf8ToCp1251InPlace(text.data() + mark, text.size() - mark, replaced);
        // length excludes the mark, so the erase must come before the resize below.
        text.erase(0, mark);
        break;
    }
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        length = Utf16ToCp1251InPlace(text.data() + 2, text.size() - 2,
                                      encoding == TextEncoding::Utf16BE, replaced);
        text.erase(0, 2);
        break;
    }
    text.resize(length);
    return text;
}
