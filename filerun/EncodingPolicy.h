#pragma once

// TextEncoding and the conversions themselves live in the text library, which the window
// shares; this is the cleaner's policy over them: which byte-order marks count, and the
// messages of a file that cannot be read.
#include "text/Encoding.h"

#include <cstddef>
#include <cstdint>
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

// How a file is read: its encoding, the byte-order mark to skip, and its name as messages give
// it (with a note when a mark chose UTF-16).
struct InputEncoding
{
    TextEncoding encoding;
    std::size_t markSize;
    std::string name;
};

// The encoding of a file that begins with head (its first bytes, two or more when it has
// them), by the rules of DecodeToCp1251InPlace.
InputEncoding ResolveInputEncoding(std::string_view head, TextEncoding requested,
                                   bool encodingGiven, const std::string &fileName);

// Throws the EncodingError for a conversion that stopped at stop, on the given 1-based line of
// the file named name; byte is the input's byte where the faulty character begins.
[[noreturn]] void ThrowDecodeFault(const std::string &name, uint64_t line, const DecodeResult &stop,
                                   TextEncoding encoding, unsigned char byte);

// The byte-order mark the cleaner writes at the start of a result in the encoding: UTF-16's,
// and none for UTF-8 and Windows-1251.
std::string_view ResultByteOrderMark(TextEncoding encoding);
