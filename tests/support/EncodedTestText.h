#pragma once

// Windows-1251 test text written in each encoding the readers take, and the table of those
// encodings as a user would give them, for the tests of the input readers.

#include "text/Encoding.h"

#include <string>
#include <string_view>

// One UTF-16 unit in the byte order.
inline std::string Utf16Unit(char16_t value, TextEncoding encoding)
{
    const char low = static_cast<char>(value & 0xFF);
    const char high = static_cast<char>(value >> 8);
    return encoding == TextEncoding::Utf16LE ? std::string {low, high} : std::string {high, low};
}

// Windows-1251 text in the encoding, with its byte-order mark when mark is set.
inline std::string EncodedText(std::string_view cp1251, TextEncoding encoding, bool mark = false)
{
    std::string out = mark ? std::string(ByteOrderMark(encoding)) : std::string();
    if (encoding == TextEncoding::Cp1251)
        return out.append(cp1251);
    if (encoding == TextEncoding::Utf8)
        return out + Cp1251ToUtf8(cp1251);
    for (const char16_t value : DecodeCp1251(cp1251))
        out += Utf16Unit(value, encoding);
    return out;
}

// How a file is written, and how the reader is told of it.
struct EncodingCase
{
    const char *what;
    TextEncoding requested;
    bool given;
    TextEncoding written;
    bool mark;
};

inline const EncodingCase Encodings[] = {
    {"Windows-1251", TextEncoding::Cp1251, false, TextEncoding::Cp1251, false},
    {"UTF-8", TextEncoding::Utf8, true, TextEncoding::Utf8, false},
    {"UTF-8 with its mark", TextEncoding::Utf8, true, TextEncoding::Utf8, true},
    {"UTF-16LE by its mark", TextEncoding::Cp1251, false, TextEncoding::Utf16LE, true},
    {"UTF-16BE by its mark", TextEncoding::Cp1251, false, TextEncoding::Utf16BE, true},
    {"UTF-16LE given, no mark", TextEncoding::Utf16LE, true, TextEncoding::Utf16LE, false},
};
