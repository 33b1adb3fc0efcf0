// The encoding unit's UTF-16 (declared in Encoding.h): Windows-1251 to UTF-16 text in memory
// and back, and the bytes of a UTF-16 file to Windows-1251.
#include "text/Encoding.h"

#include "text/Cp1251.h"
#include "text/EncodingInternal.h"

#include <cstddef>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace {

// The one walk from UTF-16 to Windows-1251, for text in memory and for the bytes of a UTF-16
// file: count units, the i-th given by unit(i); out may be where the units were read from.
// read counts units.
template<typename Unit>
DecodeResult utf16ToCp1251(std::size_t count, Unit unit, char *out, Faults faults)
{
    DecodeResult at;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t ch = unit(i);
        // ASCII and the Cyrillic alphabet, nearly all of a keyword list, take the short way.
        if (ch < 0x80 && (ch != 0 || faults != Faults::StopAtNul)) {
            out[at.written++] = static_cast<char>(ch);
            continue;
        }
        if (ch >= 0x0410 && ch <= 0x044F) {
            out[at.written++] = static_cast<char>(0xC0 + (ch - 0x0410));
            continue;
        }
        at.read = i;
        if (ch == 0) {
            at.fault = DecodeFault::Nul;
            return at;
        }
        bool ok = false;
        const unsigned char byte = UnicodeToCp1251(ch, &ok);
        if (ok) {
            out[at.written++] = static_cast<char>(byte);
            continue;
        }
        const bool surrogate = ch >= 0xD800 && ch <= 0xDFFF;
        const char16_t next = surrogate && ch <= 0xDBFF && i + 1 < count ? unit(i + 1) : 0;
        const bool pair = surrogate && next >= 0xDC00 && next <= 0xDFFF;
        if (faults == Faults::Replace) {
            // A character outside the BMP is one character, and one '?'.
            encoding_detail::replaceOne(out, at);
            i += pair ? 1 : 0;
            continue;
        }
        at.fault = surrogate && !pair ? DecodeFault::Invalid : DecodeFault::Unmapped;
        at.character = pair ? 0x10000 + ((char32_t(ch) - 0xD800) << 10) + (next - 0xDC00) : ch;
        return at;
    }
    at.read = count;
    return at;
}

} // namespace

DecodeResult encoding_detail::utf16BytesToCp1251(const char *in, std::size_t size, char *out,
                                                 bool bigEndian, Faults faults)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(in);
    DecodeResult at = utf16ToCp1251(
        size / 2,
        [bytes, bigEndian](std::size_t i) {
            const std::size_t at = 2 * i;
            return bigEndian ? char16_t((bytes[at] << 8) | bytes[at + 1])
                             : char16_t(bytes[at] | (bytes[at + 1] << 8));
        },
        out, faults);
    at.read *= 2;
    if (at.fault == DecodeFault::None && size % 2 != 0) { // half a unit at the end
        if (faults == Faults::Replace) {
            encoding_detail::replaceOne(out, at);
            at.read = size;
        } else {
            at.fault = DecodeFault::OddByte;
        }
    }
    return at;
}

void DecodeCp1251Into(char16_t *out, std::string_view cp1251)
{
    const auto *in = reinterpret_cast<const unsigned char *>(cp1251.data());
    const std::size_t n = cp1251.size();
    std::size_t i = 0;
#if defined(__SSE2__)
    // Sixteen bytes at once while they are ASCII or А..я (0xC0..0xFF, U+0410 on), which is
    // nearly all of a keyword list; the code page's other signs go through the table.
    const __m128i zero = _mm_setzero_si128();
    const __m128i cyrillic = _mm_set1_epi16(0x0410 - 0xC0);
    while (i + 16 <= n) {
        const __m128i bytes = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + i));
        // As signed bytes, 0x80..0xBF are those below -64.
        if (_mm_movemask_epi8(_mm_cmplt_epi8(bytes, _mm_set1_epi8(-64))) != 0) {
            for (const std::size_t end = i + 16; i < end; ++i)
                out[i] = Cp1251ToUnicode(in[i]);
            continue;
        }
        const __m128i high = _mm_cmplt_epi8(bytes, zero);
        const __m128i low = _mm_add_epi16(_mm_unpacklo_epi8(bytes, zero),
                                          _mm_and_si128(_mm_unpacklo_epi8(high, high), cyrillic));
        const __m128i upper = _mm_add_epi16(_mm_unpackhi_epi8(bytes, zero),
                                            _mm_and_si128(_mm_unpackhi_epi8(high, high), cyrillic));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i), low);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + i + 8), upper);
        i += 16;
    }
#endif
    for (; i < n; ++i)
        out[i] = Cp1251ToUnicode(in[i]);
}

std::u16string DecodeCp1251(std::string_view cp1251)
{
    std::u16string text(cp1251.size(), u'\0');
    DecodeCp1251Into(text.data(), cp1251);
    return text;
}

DecodeResult EncodeCp1251Into(char *out, std::u16string_view text, Faults faults)
{
    return utf16ToCp1251(
        text.size(), [text](std::size_t i) { return text[i]; }, out, faults);
}

std::string EncodeCp1251(std::u16string_view text, std::size_t *replaced)
{
    std::string bytes(text.size(), '\0');
    const DecodeResult encoded = EncodeCp1251Into(bytes.data(), text, Faults::Replace);
    bytes.resize(encoded.written);
    if (replaced)
        *replaced = encoded.replaced;
    return bytes;
}
