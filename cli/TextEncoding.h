#pragma once

// TextEncoding, the encodings the cleaner reads and writes, and LooksLikeUtf8 live in the
// text library, which the window shares.
#include "text/TextFile.h"

#include <cstddef>
#include <stdexcept>
#include <string>
#include <string_view>

// A file whose bytes cannot be taken as text in its encoding; what() names the file, the
// line and the character, for the user.
class EncodingError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Turns the bytes of a file, in place, into Windows-1251 text and returns their new length.
// requested is Cp1251, Utf8 or Utf16LE (plain "utf-16": little-endian unless a byte-order
// mark says otherwise). When the user gave no encoding (encodingGiven false), a UTF-16
// byte-order mark at the start selects UTF-16 and a fault's message says so; an encoding
// that was given is kept. A UTF-8 mark is dropped when reading UTF-8. found receives the
// encoding the file was read in, for writing the result the same way. A character
// Windows-1251 has no byte for, bytes that are not valid in the encoding, and a NUL throw
// EncodingError.
std::size_t DecodeToCp1251InPlace(char *data, std::size_t size, TextEncoding requested,
                                  const std::string &fileName, TextEncoding &found,
                                  bool encodingGiven = false);

// The byte-order mark written at the start of a result in the encoding (empty for none).
std::string_view ByteOrderMark(TextEncoding encoding);

// Writes Windows-1251 text in the encoding to out, which has room for three bytes for each
// byte of text; returns the number of bytes written.
std::size_t EncodeInto(char *out, std::string_view cp1251, TextEncoding encoding);

// Appends Windows-1251 text to out in the encoding.
void AppendEncoded(std::string &out, std::string_view cp1251, TextEncoding encoding);
