#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Every conversion between Windows-1251, the text inside the program, and the UTF-8 and
// UTF-16 of the world outside; which encoding a file's bytes are in; and the CR LF line breaks
// text leaves the program with. UTF-8 goes in wide steps of sixteen input bytes of ASCII and
// the Cyrillic alphabet mixed, as keywords are (two-byte sequences D0/D1 xx; to UTF-8, Ё, ё and
// the CR LF breaks too); every other character takes the per-character way.

// The encodings keyword text comes in and goes out in.
enum class TextEncoding {
    Cp1251,
    Utf8,
    Utf16LE,
    Utf16BE,
};

// What a conversion to Windows-1251 does with what it cannot convert: a character the code
// page has no byte for, and a byte (in UTF-16, a unit or an odd last byte) that begins no
// valid character.
enum class Faults {
    Replace,   // each becomes one '?' (a surrogate pair is one character); NUL is text
    Stop,      // the conversion stops at the first and says why; NUL is text
    StopAtNul, // as Stop, and a NUL is a fault too
};

// Why a conversion to Windows-1251 stopped.
enum class DecodeFault {
    None,     // the whole input was converted
    Invalid,  // bytes that begin no valid character: in UTF-8 a stray continuation, truncated
              // sequence, overlong form, surrogate or beyond U+10FFFF; in UTF-16 an unpaired
              // surrogate
    Unmapped, // a valid character the code page has no byte for
    Nul,      // a NUL, under Faults::StopAtNul
    OddByte,  // UTF-16 that ends in half a unit
};

// How far a conversion to Windows-1251 came, and what it replaced.
struct DecodeResult
{
    DecodeFault fault = DecodeFault::None;
    std::size_t read = 0;     // input bytes (in memory, UTF-16 units) converted; a fault's
                              // character begins here
    std::size_t written = 0;  // Windows-1251 bytes written
    char32_t character = 0;   // Unmapped: the character; Invalid UTF-16: the unpaired surrogate
    std::size_t replaced = 0; // under Faults::Replace, the '?' put in
    std::size_t firstReplaced = std::string::npos; // the offset in the result of the first
};

// Converts size bytes of text in the encoding (without a byte-order mark) at in to
// Windows-1251 at out, until the end of the input or, unless faults is Replace, its first
// fault. out has room for size bytes; it may overlap in only when it starts at or before it
// (in place, or behind a byte-order mark). The input from a stop on is left untouched.
DecodeResult DecodeToCp1251(const char *in, std::size_t size, char *out, TextEncoding encoding,
                            Faults faults);

// Windows-1251 text as UTF-16; every byte has its character.
std::u16string DecodeCp1251(std::string_view cp1251);
// The same into out, which has room for a unit per byte.
void DecodeCp1251Into(char16_t *out, std::string_view cp1251);

// Converts UTF-16 to Windows-1251 at out, which has room for a byte per unit, as
// DecodeToCp1251 does.
DecodeResult EncodeCp1251Into(char *out, std::u16string_view text, Faults faults);
// UTF-16 as Windows-1251, each character outside the code page (a surrogate pair counts as
// one) becoming '?'. replaced, when given, receives their number.
std::string EncodeCp1251(std::u16string_view text, std::size_t *replaced = nullptr);

// Writes Windows-1251 text as UTF-8 to out, which has room for three bytes for each byte of
// text; returns the number of bytes written.
std::size_t Cp1251ToUtf8Into(char *out, std::string_view cp1251);
// Windows-1251 text as UTF-8.
std::string Cp1251ToUtf8(std::string_view cp1251);

// Writes lines, Windows-1251 text whose lines are joined by '\n', in the encoding to out with
// each '\n' as CR LF, and with breakAfter one CR LF after the last line too; returns the
// number of bytes written. out has room for three bytes for each byte of lines and one for
// each line break, the one after the last line counted as a byte of lines too.
std::size_t EncodeCrLf(char *out, std::string_view lines, TextEncoding encoding,
                       bool breakAfter = false);

// EncodeCrLf(out, line, encoding, true) for one line that holds no '\n', such as a keyword:
// inline and without the search for breaks, as the cleaner writes each kept keyword. out has
// room for three bytes for each byte of line and four more.
inline std::size_t EncodeLineCrLf(char *out, std::string_view line, TextEncoding encoding)
{
    std::size_t written = 0;
    switch (encoding) {
    case TextEncoding::Cp1251:
        written = line.copy(out, line.size());
        break;
    case TextEncoding::Utf8:
        written = Cp1251ToUtf8Into(out, line);
        break;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return EncodeCrLf(out, line, encoding, true);
    }
    out[written] = '\r';
    out[written + 1] = '\n';
    return written + 2;
}

// Whether the encoding is UTF-16, of either byte order.
constexpr bool IsUtf16(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
}

// The bytes of one code unit: two in UTF-16, one otherwise.
constexpr std::size_t CodeUnitSize(TextEncoding encoding)
{
    return IsUtf16(encoding) ? 2 : 1;
}

// Rules on text still in its encoding, for reading it in stretches before it is decoded.

// Where the last whole character of bytes ends, so that a stretch cut there leaves no part of
// a character for the next one to complete: before a UTF-8 sequence its lead byte promises
// more bytes for, before an odd last byte of UTF-16 and the first half of a surrogate pair.
std::size_t WholeCharactersEnd(std::string_view bytes, TextEncoding encoding);

// Whether the code unit at p (CodeUnitSize bytes) is blank as the keyword reader trims it: a
// control character or a space, but not NUL, which is a fault rather than a blank. In UTF-8
// every byte of a longer sequence is above 0x7F, so a byte is a unit.
bool IsBlankUnit(const char *p, TextEncoding encoding);

// The offset of the first NUL code unit among the whole units of bytes, or bytes.size().
std::size_t FirstNulUnit(std::string_view bytes, TextEncoding encoding);

// The offset of the first CR, LF, FF or NUL code unit among the whole units of bytes, or
// bytes.size().
std::size_t FirstBreakOrNulUnit(std::string_view bytes, TextEncoding encoding);

// Where bytes may be cut so that the text on the two sides reads as the same lines apart as
// together, bytes beginning where a line or a break begins (CR LF and LF CR are one break, read
// from the left). LastUnitCut: the last such offset, a whole number of units, anywhere but
// inside a break or before a last CR or LF that the next unit could complete, for a stretch
// of blanks; LastBreakCut: the last one right after a whole break, so that each side holds
// whole lines, also inside a run of blank lines. 0 when there is none.
std::size_t LastUnitCut(std::string_view bytes, TextEncoding encoding);
std::size_t LastBreakCut(std::string_view bytes, TextEncoding encoding);

// The byte-order mark of the encoding (empty for Windows-1251, which has none).
std::string_view ByteOrderMark(TextEncoding encoding);

// The encoding whose byte-order mark bytes start with, if any.
std::optional<TextEncoding> EncodingOfMark(std::string_view bytes);

// True when bytes hold at least one non-ASCII byte and are valid UTF-8 throughout: a file
// that was very likely meant as UTF-8 rather than Windows-1251.
bool LooksLikeUtf8(std::string_view bytes);

// The encoding a keyword file was most likely written in: the one its byte-order mark names,
// else UTF-8 when LooksLikeUtf8, else Windows-1251.
TextEncoding DetectTextEncoding(std::string_view bytes);

// A keyword file's bytes as Windows-1251 text, in the encoding DetectTextEncoding finds, its
// byte-order mark dropped, under Faults::Replace (replaced receives the number of '?' put
// in). The bytes are converted in their own buffer.
std::string DecodeKeywordFile(std::string &&bytes, std::size_t &replaced);

// The length of the valid UTF-8 sequence at p (at most left bytes) with its character in
// ch, or 0 when the bytes begin no valid sequence.
std::size_t DecodeUtf8Character(const unsigned char *p, std::size_t left, char32_t &ch);

// Appends the UTF-8 form of ch to out.
void AppendUtf8(std::string &out, char32_t ch);
