#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// UTF-8 to and from Windows-1251 in wide steps: runs of ASCII and runs of the Cyrillic
// alphabet (two-byte sequences D0/D1 xx) move sixteen input bytes at a time; every other
// character takes the per-character way.

// Why a strict conversion stopped.
enum class Utf8Fault {
    None,     // the whole input was converted
    Invalid,  // a byte that begins no valid sequence: stray continuation, truncated
              // sequence, overlong form, surrogate, beyond U+10FFFF
    Unmapped, // a valid character the code page has no byte for
    Nul,      // a NUL, when asked to stop at one
};

// Where a strict conversion stopped, and why.
struct Utf8Stop
{
    Utf8Fault fault = Utf8Fault::None;
    std::size_t read = 0;    // input bytes converted; the faulty sequence begins here
    std::size_t written = 0; // Windows-1251 bytes written
    char32_t character = 0;  // for Unmapped, the character
};

// Whether a NUL is text or a fault.
enum class Utf8Nul {
    Keep,
    Fault,
};

// Converts UTF-8 to Windows-1251 until the end of the input or its first fault. out has room
// for size bytes; it may overlap in only when it starts at or before it (in place, or behind
// a byte-order mark). The input from the stop on is left untouched.
Utf8Stop Utf8ToCp1251Until(const char *in, std::size_t size, char *out,
                           Utf8Nul nul = Utf8Nul::Keep);

// What a lenient conversion replaced by '?'.
struct Utf8Replaced
{
    std::size_t count = 0; // characters outside the code page, and bytes of invalid UTF-8
    std::size_t first = std::string::npos; // offset in the result of the first '?' put in
};

// Converts UTF-8 to Windows-1251, where each character outside the code page becomes one '?'
// and so does each byte that begins no valid sequence. NUL is kept.
std::string Utf8ToCp1251(std::string_view utf8, Utf8Replaced *replaced = nullptr);

// Writes Windows-1251 text as UTF-8 to out, which has room for three bytes for each byte of
// text; returns the number of bytes written.
std::size_t Cp1251ToUtf8Into(char *out, std::string_view cp1251);

// Windows-1251 text as UTF-8.
std::string Cp1251ToUtf8(std::string_view cp1251);

// The length of the valid UTF-8 sequence at p (at most left bytes) with its character in
// ch, or 0 when the bytes begin no valid sequence.
std::size_t DecodeUtf8Character(const unsigned char *p, std::size_t left, char32_t &ch);

// Appends the UTF-8 form of ch to out.
void AppendUtf8(std::string &out, char32_t ch);
