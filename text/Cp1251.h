#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The Unicode character (UTF-16 code unit) of one Windows-1251 byte. Every byte has one,
// so any byte string survives a trip to Unicode and back.
char16_t Cp1251ToUnicode(unsigned char byte);

// The Windows-1251 byte of a Unicode character, or '?' when the code page has none.
// ok, when given, tells whether the character was in the code page.
unsigned char UnicodeToCp1251(char16_t ch, bool *ok = nullptr);

// Decodes Windows-1251 bytes into UTF-16.
std::u16string DecodeCp1251(std::string_view bytes);

// Encodes UTF-16 into Windows-1251; each character outside the code page (a surrogate pair
// counts as one character) becomes '?'. replaced, when given, receives their number.
std::string EncodeCp1251(std::u16string_view text, std::size_t *replaced = nullptr);
// The same, appended to out; replaced, when given, is increased by the number replaced.
void AppendCp1251(std::string &out, std::u16string_view text, std::size_t *replaced = nullptr);

// Converts count UTF-16 code units, the i-th given by unit(i), to Windows-1251, handing each
// byte to put: a character outside the code page (a surrogate pair counting as one) becomes
// '?'. Returns how many did. One walk for text in memory and for the bytes of a UTF-16 file;
// put may write over units already read.
template<typename Unit, typename Put>
std::size_t ConvertUtf16ToCp1251(std::size_t count, Unit unit, Put put)
{
    std::size_t missing = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const char16_t ch = unit(i);
        // ASCII and the Cyrillic alphabet, nearly all of a keyword list, take the short way.
        if (ch < 0x80) {
            put(static_cast<char>(ch));
            continue;
        }
        if (ch >= 0x0410 && ch <= 0x044F) {
            put(static_cast<char>(0xC0 + (ch - 0x0410)));
            continue;
        }
        bool ok = false;
        put(static_cast<char>(UnicodeToCp1251(ch, &ok)));
        if (ok)
            continue;
        ++missing;
        // A character outside the BMP is one character, and one '?'.
        if (ch >= 0xD800 && ch <= 0xDBFF && i + 1 < count) {
            const char16_t next = unit(i + 1);
            if (next >= 0xDC00 && next <= 0xDFFF)
                ++i;
        }
    }
    return missing;
}
