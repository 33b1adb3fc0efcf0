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
