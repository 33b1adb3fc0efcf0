#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// The encodings keyword files come in. Inside, every rule works on Windows-1251 bytes.
enum class TextEncoding {
    Cp1251,
    Utf8,
    Utf16LE,
    Utf16BE,
};

// True when bytes hold at least one non-ASCII byte and are valid UTF-8 throughout: a file
// that was very likely meant as UTF-8 rather than Windows-1251.
bool LooksLikeUtf8(std::string_view bytes);

// The encoding a keyword file was most likely written in: the one its byte-order mark names,
// else UTF-8 when LooksLikeUtf8, else Windows-1251.
TextEncoding DetectTextEncoding(std::string_view bytes);

// Converts UTF-8 to Windows-1251 where it lies (the result is never longer) and returns its
// length. Each character outside the code page, and each byte of invalid UTF-8, becomes one
// '?'; replaced is increased by their number.
std::size_t Utf8ToCp1251InPlace(char *data, std::size_t size, std::size_t &replaced);

// A keyword file's bytes as Windows-1251 text, in the encoding DetectTextEncoding finds, its
// byte-order mark dropped; characters outside the code page, and bytes that are not valid in
// the encoding, become '?' (replaced receives their number). The bytes are converted in
// their own buffer.
std::string DecodeKeywordFile(std::string &&bytes, std::size_t &replaced);
