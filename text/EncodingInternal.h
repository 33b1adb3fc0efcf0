#pragma once

// What the files of the encoding unit (Encoding.cpp, EncodingDetection.cpp, Utf8Codec.cpp,
// Utf16Codec.cpp) share and nothing else includes: the conversions the dispatch in Encoding.cpp
// hands each encoding to, and the helpers of more than one file, inline so that each loop that
// runs them still has them inline.

#include "text/Encoding.h"

#include <cstddef>
#include <cstring>
#include <string_view>

namespace encoding_detail {

// DecodeUtf8Character itself, inline for LooksLikeUtf8's scan of a whole text.
inline std::size_t decodeUtf8Character(const unsigned char *p, std::size_t left, char32_t &ch)
{
    const unsigned char c = p[0];
    auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < left && p[i] >= low && p[i] <= high;
    };
    if (c < 0x80) {
        ch = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF && continuation(1)) {
        ch = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2))
            return 0;
        ch = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2) || !continuation(3))
            return 0;
        ch = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
            (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// Puts one '?' for what could not be converted.
inline void replaceOne(char *out, DecodeResult &at)
{
    if (at.replaced++ == 0)
        at.firstReplaced = at.written;
    out[at.written++] = '?';
}

// Copies size bytes from in to out, which do not overlap, with each '\n' as CR LF, a block
// between breaks at a time; returns the bytes written.
inline std::size_t expandBreaks(char *out, const char *in, std::size_t size)
{
    const char *const end = in + size;
    char *written = out;
    while (in < end) {
        const auto *lineEnd =
            static_cast<const char *>(std::memchr(in, '\n', std::size_t(end - in)));
        const std::size_t length = std::size_t((lineEnd ? lineEnd : end) - in);
        std::memcpy(written, in, length);
        written += length;
        in += length;
        if (lineEnd) {
            *written++ = '\r';
            *written++ = '\n';
            ++in;
        }
    }
    return std::size_t(written - out);
}

// DecodeToCp1251 for UTF-8 (Utf8Codec.cpp).
DecodeResult utf8ToCp1251(const char *in, std::size_t size, char *out, Faults faults);

// DecodeToCp1251 for the bytes of UTF-16 in either byte order (Utf16Codec.cpp).
DecodeResult utf16BytesToCp1251(const char *in, std::size_t size, char *out, bool bigEndian,
                                Faults faults);

// EncodeCrLf for UTF-8 without the break after the last line: lines, whose lines are joined by
// '\n', as UTF-8 with each '\n' as CR LF (Utf8Codec.cpp). Returns the bytes written.
std::size_t cp1251ToUtf8CrLf(char *out, std::string_view lines);

} // namespace encoding_detail
