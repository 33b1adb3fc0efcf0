/*
 * Converts the bytes of a file to Windows-1251 and text back into the file's encoding.
 * DecodeToCp1251InPlace settles the encoding from the request and any byte-order mark, then hands
 * the buffer to one decoder. The decoders write over the buffer they read, so the write offset
 * must never pass the read offset. A fault's line number is counted in the text converted so far,
 * and the fault leaves as an EncodingError with the buffer possibly half converted. EncodeInto
 * goes the other way into room its caller provides.
 */
#include "cli/TextEncoding.h"

#include "text/Cp1251.h"
#include "text/LineReader.h"
#include "text/Utf8.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The 1-based line of text that position lies on, its lines read by the keyword reader's rules
// (so the number is the line the window would show). Only ever asked once, for a message.
std::size_t lineAt(const char *text, std::size_t position)
{
    std::string prefix(text, position);
    std::vector<uint64_t> starts;
    ReadLinesInPlace(prefix.data(), prefix.size(), &starts);
    return starts.size();
}

// Reports a fault on the line that the converted text written so far ends on.
[[noreturn]] void fail(const std::string &fileName, const char *converted, std::size_t written,
                       const std::string &what)
{
    throw EncodingError(fileName + ", line " + std::to_string(lineAt(converted, written)) + ": " +
                        what + "; nothing was written");
}

[[noreturn]] void failCharacter(const std::string &fileName, const char *converted,
                                std::size_t written, char32_t ch)
{
    char code[16];
    // Four digits are the minimum, not the limit: 0x416 prints as U+0416 and 0x1F600 as U+1F600.
    // Even eight digits would fit the array.
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    std::string utf8;
    AppendUtf8(utf8, ch);
    fail(fileName, converted, written,
         "the character \"" + utf8 + "\" (" + code + ") has no Windows-1251 form");
}

[[noreturn]] void failNul(const std::string &fileName, const char *converted, std::size_t written)
{
    fail(fileName, converted, written,
         "a NUL byte; this is not a text file in the chosen encoding");
}

unsigned char toCp1251(char32_t ch, const std::string &fileName, const char *converted,
                       std::size_t written)
{
    bool ok = false;
    // The range is tested before the cast, which would otherwise cut 0x10416 down to 0x0416 and
    // pass it off as a Cyrillic letter. Above 0xFFFF ok stays false, so the character is reported.
    const unsigned char byte = ch <= 0xFFFF ? UnicodeToCp1251(static_cast<char16_t>(ch), &ok) : 0;
    if (!ok)
        failCharacter(fileName, converted, written, ch);
    return byte;
}

std::size_t decodeCp1251(char *data, std::size_t size, const std::string &fileName)
{
    // The bytes are already Windows-1251, so the offset of the NUL is also the length of the
    // converted text before it.
    if (const void *nul = std::memchr(data, 0, size))
        failNul(fileName, data, static_cast<const char *>(nul) - data);
    return size;
}

std::size_t decodeUtf8(char *data, std::size_t size, const std::string &fileName)
{
    const std::size_t mark = size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0 ? 3 : 0;
    // Output starts at data while input starts after the mark. One byte is written for a character
    // that took at least one, so unread input is not overwritten.
    const Utf8Stop stop = Utf8ToCp1251Until(data + mark, size - mark, data, Utf8Nul::Fault);
    switch (stop.fault) {
    case Utf8Fault::None:
        break;
    case Utf8Fault::Invalid: {
        // The bytes from the stop on are still the file's own.
        char byte[8];
        // stop.read counts from after the mark, so with a mark and a stop.read of 5 the faulty
        // byte is data[8].
        std::snprintf(byte, sizeof byte, "0x%02X",
                      static_cast<unsigned char>(data[mark + stop.read]));
        fail(fileName, data, stop.written, std::string("invalid UTF-8 (byte ") + byte + ")");
    }
    case Utf8Fault::Unmapped:
        // No break is needed here or below, since both functions only leave by throwing.
        failCharacter(fileName, data, stop.written, stop.character);
    case Utf8Fault::Nul:
        failNul(fileName, data, stop.written);
    }
    return stop.written;
}

std::size_t decodeUtf16(char *data, std::size_t size, bool bigEndian, const std::string &fileName)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    // Joining single bytes works at any alignment and does not depend on the byte order of the
    // machine.
    auto unit = [&](std::size_t at) -> char16_t {
        return bigEndian ? char16_t((in[at] << 8) | in[at + 1])
                         : char16_t(in[at] | (in[at + 1] << 8));
    };
    std::size_t r = 0;
    if (size >= 2 && (unit(0) == 0xFEFF))
        r = 2;
    std::size_t w = 0;
    // A last odd byte ends the loop unread and is reported after it.
    for (; r + 1 < size; r += 2) {
        const char16_t u = unit(r);
        if (u == 0)
            failNul(fileName, data, w);
        // ASCII has the same values in Windows-1251, so it skips the lookup.
        if (u < 0x80) {
            data[w++] = static_cast<char>(u);
            continue;
        }
        char32_t ch = u;
        // A high surrogate counts only with a whole low surrogate behind it, hence r + 3 < size.
        if (u >= 0xD800 && u <= 0xDBFF && r + 3 < size && unit(r + 2) >= 0xDC00 &&
            unit(r + 2) <= 0xDFFF) {
            // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. No such character has a
            // Windows-1251 byte; the pair is joined so that the message can name it.
            ch = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(r + 2) - 0xDC00);
            r += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(u));
            fail(fileName, data, w,
                 std::string("invalid UTF-16 (unpaired surrogate ") + code + ")");
        }
        data[w] = static_cast<char>(toCp1251(ch, fileName, data, w));
        // w moves on only after the conversion, because a fault there needs the count of bytes
        // already written.
        ++w;
    }
    if (r < size)
        fail(fileName, data, w, "invalid UTF-16 (an odd number of bytes)");
    return w;
}

} // namespace

std::size_t DecodeToCp1251InPlace(char *data, std::size_t size, TextEncoding requested,
                                  const std::string &fileName, TextEncoding &found,
                                  bool encodingGiven)
{
    // A mark picks the byte order of plain "utf-16", and UTF-16 itself only when no encoding
    // was given: "\xFE\xFF" is also "юя" in Windows-1251.
    const bool sniffed = !encodingGiven && requested != TextEncoding::Utf16LE;
    std::string name = fileName;
    // With Cp1251 or Utf8 given by the user the mark is not looked at. The size test keeps memcmp
    // within the buffer.
    if (size >= 2 && (!encodingGiven || requested == TextEncoding::Utf16LE)) {
        const bool little = std::memcmp(data, "\xFF\xFE", 2) == 0;
        const bool big = std::memcmp(data, "\xFE\xFF", 2) == 0;
        if (little || big) {
            requested = little ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
            if (sniffed)
                name += " (read as UTF-16 for the byte-order mark it starts with)";
        }
    }
    // Set before decoding, so it holds the byte order the mark chose even when the decoder throws.
    found = requested;
    switch (requested) {
    case TextEncoding::Cp1251:
        return decodeCp1251(data, size, name);
    case TextEncoding::Utf8:
        return decodeUtf8(data, size, name);
    case TextEncoding::Utf16LE:
        return decodeUtf16(data, size, false, name);
    case TextEncoding::Utf16BE:
        return decodeUtf16(data, size, true, name);
    }
    return size;
}

std::string_view ByteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return "\xFF\xFE";
    case TextEncoding::Utf16BE:
        return "\xFE\xFF";
    // Windows-1251 has no mark, and UTF-8 gets none even if the input began with one.
    default:
        return {};
    }
}

std::size_t EncodeInto(char *out, std::string_view cp1251, TextEncoding encoding)
{
    const auto *in = reinterpret_cast<const unsigned char *>(cp1251.data());
    const std::size_t n = cp1251.size();
    std::size_t w = 0;
    switch (encoding) {
    case TextEncoding::Cp1251:
        cp1251.copy(out, n);
        return n;
    case TextEncoding::Utf8:
        return Cp1251ToUtf8Into(out, cp1251);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const bool big = encoding == TextEncoding::Utf16BE;
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t u = Cp1251ToUnicode(in[i]);
            // For 0x0416 little-endian writes 16 04 and big-endian 04 16.
            out[w + (big ? 1 : 0)] = static_cast<char>(u & 0xFF);
            out[w + (big ? 0 : 1)] = static_cast<char>(u >> 8);
            w += 2;
        }
        return w;
    }
    }
    return w;
}

void AppendEncoded(std::string &out, std::string_view cp1251, TextEncoding encoding)
{
    const std::size_t used = out.size();
    // Room is made for the worst case, such as the euro sign with its three bytes in UTF-8, and
    // then cut to what was written. cp1251 must not point into out, as growing it may move its
    // buffer.
    out.resize(used + 3 * cp1251.size());
    out.resize(used + EncodeInto(out.data() + used, cp1251, encoding));
}
