#pragma once

// The Windows-1251 code page, one character at a time. The conversions of whole texts are in
// text/Encoding.h.

namespace cp1251 {

// Bytes 0x80..0xBF; 0xC0..0xFF are the contiguous Cyrillic А..я at U+0410..U+044F.
// 0x98 has no character of its own and maps to the C1 control U+0098, as Windows does.
inline constexpr char16_t HighTable[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

} // namespace cp1251

// The Unicode character (UTF-16 code unit) of one Windows-1251 byte. Every byte has one,
// so any byte string survives a trip to Unicode and back. Inline: the conversion of whole
// texts runs it for every byte.
inline char16_t Cp1251ToUnicode(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return static_cast<char16_t>(0x0410 + (byte - 0xC0));
    return cp1251::HighTable[byte - 0x80];
}

// The Windows-1251 byte of a Unicode character, or '?' when the code page has none.
// ok, when given, tells whether the character was in the code page.
unsigned char UnicodeToCp1251(char16_t ch, bool *ok = nullptr);
