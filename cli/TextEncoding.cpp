#include "cli/TextEncoding.h"

#include "text/Cp1251.h"

#include <array>
#include <cstdint>
#include <cstdio>
#include <cstring>

namespace {

// The 1-based line of text that position lies on; lines end at CR LF, lone CR or lone LF.
std::size_t lineAt(const char *text, std::size_t position)
{
    std::size_t breaks = 0;
    for (std::size_t i = 0; i < position; ++i)
        breaks +=
            text[i] == '\n' || (text[i] == '\r' && (i + 1 == position || text[i + 1] != '\n'));
    return breaks + 1;
}

std::string utf8Of(char32_t ch)
{
    std::string out;
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
    return out;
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
    std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(ch));
    fail(fileName, converted, written,
         "the character \"" + utf8Of(ch) + "\" (" + code + ") has no Windows-1251 form");
}

[[noreturn]] void failNul(const std::string &fileName, const char *converted, std::size_t written)
{
    fail(fileName, converted, written,
         "a NUL byte; this is not a text file in the chosen encoding");
}

// The length of the UTF-8 sequence at p (at most left bytes) and its character in ch, or 0
// when the bytes are not valid UTF-8 (overlong forms and surrogates included).
std::size_t utf8Sequence(const unsigned char *p, std::size_t left, char32_t &ch)
{
    const unsigned char c = p[0];
    auto continuation = [&](std::size_t i, unsigned char low = 0x80, unsigned char high = 0xBF) {
        return i < left && p[i] >= low && p[i] <= high;
    };
    if (c < 0x80) {
        ch = c;
        return 1;
    }
    if (c >= 0xC2 && c <= 0xDF && continuation(1)) {
        ch = (char32_t(c & 0x1F) << 6) | (p[1] & 0x3F);
        return 2;
    }
    if (c >= 0xE0 && c <= 0xEF) {
        const unsigned char low = c == 0xE0 ? 0xA0 : 0x80;
        const unsigned char high = c == 0xED ? 0x9F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2))
            return 0;
        ch = (char32_t(c & 0x0F) << 12) | (char32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        return 3;
    }
    if (c >= 0xF0 && c <= 0xF4) {
        const unsigned char low = c == 0xF0 ? 0x90 : 0x80;
        const unsigned char high = c == 0xF4 ? 0x8F : 0xBF;
        if (!continuation(1, low, high) || !continuation(2) || !continuation(3))
            return 0;
        ch = (char32_t(c & 0x07) << 18) | (char32_t(p[1] & 0x3F) << 12) |
            (char32_t(p[2] & 0x3F) << 6) | (p[3] & 0x3F);
        return 4;
    }
    return 0;
}

// True when none of the eight bytes is NUL or has its high bit set.
bool plainAscii(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    return ((word | ((word - ones) & ~word)) & highs) == 0;
}

unsigned char toCp1251(char32_t ch, const std::string &fileName, const char *converted,
                       std::size_t written)
{
    bool ok = false;
    const unsigned char byte = ch <= 0xFFFF ? UnicodeToCp1251(static_cast<char16_t>(ch), &ok) : 0;
    if (!ok)
        failCharacter(fileName, converted, written, ch);
    return byte;
}

// The Windows-1251 byte of every two-byte UTF-8 sequence, indexed by the first byte's low five
// bits and the second byte's low six; 0 where the code page has no such character.
struct TwoByteTable
{
    std::array<unsigned char, 32 * 64> cp1251 {};
    TwoByteTable()
    {
        for (char16_t ch = 0x80; ch < 0x800; ++ch) {
            bool ok = false;
            const unsigned char byte = UnicodeToCp1251(ch, &ok);
            if (ok)
                cp1251[ch] = byte;
        }
    }
};

const TwoByteTable &twoByteTable()
{
    static const TwoByteTable table;
    return table;
}

struct Utf8Table
{
    std::array<std::array<char, 4>, 256> bytes {}; // the sequence, its length in the last byte
    Utf8Table()
    {
        for (int b = 0; b < 256; ++b) {
            const std::string s = utf8Of(Cp1251ToUnicode(static_cast<unsigned char>(b)));
            std::memcpy(bytes[b].data(), s.data(), s.size());
            bytes[b][3] = static_cast<char>(s.size());
        }
    }
};

const Utf8Table &utf8Table()
{
    static const Utf8Table table;
    return table;
}

std::size_t decodeCp1251(char *data, std::size_t size, const std::string &fileName)
{
    if (const void *nul = std::memchr(data, 0, size))
        failNul(fileName, data, static_cast<const char *>(nul) - data);
    return size;
}

std::size_t decodeUtf8(char *data, std::size_t size, const std::string &fileName)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    std::size_t r = 0;
    if (size >= 3 && std::memcmp(data, "\xEF\xBB\xBF", 3) == 0)
        r = 3;
    std::size_t w = 0;
    while (r < size) {
        // Runs of ASCII, nearly all of most keyword lists, are moved eight bytes at a time.
        while (r + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, in + r, 8);
            if (!plainAscii(word))
                break;
            std::memcpy(data + w, &word, 8);
            r += 8;
            w += 8;
        }
        if (r >= size)
            break;
        // Single ASCII bytes take the short way, and so do runs of two-byte sequences that
        // Windows-1251 holds (the Cyrillic alphabet, most of a Russian keyword).
        const unsigned char c = in[r];
        if (c < 0x80 && c != 0) {
            data[w++] = static_cast<char>(c);
            ++r;
            continue;
        }
        const TwoByteTable &twoBytes = twoByteTable();
        bool shortWay = false;
        while (r + 1 < size && in[r] >= 0xC2 && in[r] <= 0xDF && (in[r + 1] & 0xC0) == 0x80) {
            const unsigned char byte = twoBytes.cp1251[((in[r] - 0xC0) << 6) | (in[r + 1] & 0x3F)];
            if (byte == 0)
                break;
            data[w++] = static_cast<char>(byte);
            r += 2;
            shortWay = true;
        }
        if (shortWay)
            continue;
        char32_t ch = 0;
        const std::size_t length = utf8Sequence(in + r, size - r, ch);
        if (length == 0) {
            char byte[8];
            std::snprintf(byte, sizeof byte, "0x%02X", in[r]);
            fail(fileName, data, w, std::string("invalid UTF-8 (byte ") + byte + ")");
        }
        if (ch == 0)
            failNul(fileName, data, w);
        data[w] = static_cast<char>(length == 1 ? ch : toCp1251(ch, fileName, data, w));
        ++w;
        r += length;
    }
    return w;
}

std::size_t decodeUtf16(char *data, std::size_t size, bool bigEndian, const std::string &fileName)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    auto unit = [&](std::size_t at) -> char16_t {
        return bigEndian ? char16_t((in[at] << 8) | in[at + 1])
                         : char16_t(in[at] | (in[at + 1] << 8));
    };
    std::size_t r = 0;
    if (size >= 2 && (unit(0) == 0xFEFF))
        r = 2;
    std::size_t w = 0;
    for (; r + 1 < size; r += 2) {
        const char16_t u = unit(r);
        if (u == 0)
            failNul(fileName, data, w);
        if (u < 0x80) {
            data[w++] = static_cast<char>(u);
            continue;
        }
        char32_t ch = u;
        if (u >= 0xD800 && u <= 0xDBFF && r + 3 < size && unit(r + 2) >= 0xDC00 &&
            unit(r + 2) <= 0xDFFF) {
            ch = 0x10000 + ((char32_t(u) - 0xD800) << 10) + (unit(r + 2) - 0xDC00);
            r += 2;
        } else if (u >= 0xD800 && u <= 0xDFFF) {
            char code[16];
            std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(u));
            fail(fileName, data, w,
                 std::string("invalid UTF-16 (unpaired surrogate ") + code + ")");
        }
        data[w] = static_cast<char>(toCp1251(ch, fileName, data, w));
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
    if (size >= 2 && (!encodingGiven || requested == TextEncoding::Utf16LE)) {
        const bool little = std::memcmp(data, "\xFF\xFE", 2) == 0;
        const bool big = std::memcmp(data, "\xFE\xFF", 2) == 0;
        if (little || big) {
            requested = little ? TextEncoding::Utf16LE : TextEncoding::Utf16BE;
            if (sniffed)
                name += " (read as UTF-16 for the byte-order mark it starts with)";
        }
    }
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

bool LooksLikeUtf8(std::string_view bytes)
{
    const auto *in = reinterpret_cast<const unsigned char *>(bytes.data());
    const std::size_t size = bytes.size();
    bool nonAscii = false;
    std::size_t r = 0;
    while (r < size) {
        while (r + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, in + r, 8);
            if (word & 0x8080808080808080ull)
                break;
            r += 8;
        }
        if (r >= size)
            break;
        char32_t ch = 0;
        const std::size_t length = utf8Sequence(in + r, size - r, ch);
        if (length == 0)
            return false;
        nonAscii |= length > 1;
        r += length;
    }
    return nonAscii;
}

std::string_view ByteOrderMark(TextEncoding encoding)
{
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return "\xFF\xFE";
    case TextEncoding::Utf16BE:
        return "\xFE\xFF";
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
    case TextEncoding::Utf8: {
        const Utf8Table &table = utf8Table();
        for (std::size_t i = 0; i < n; ++i) {
            // Runs of ASCII are copied eight bytes at a time.
            while (i + 8 <= n) {
                uint64_t word;
                std::memcpy(&word, in + i, 8);
                if (word & 0x8080808080808080ull)
                    break;
                std::memcpy(out + w, &word, 8);
                i += 8;
                w += 8;
            }
            if (i == n)
                break;
            if (in[i] < 0x80) {
                out[w++] = static_cast<char>(in[i]);
                continue;
            }
            const auto &sequence = table.bytes[in[i]];
            std::memcpy(out + w, sequence.data(), 3);
            w += static_cast<std::size_t>(sequence[3]);
        }
        return w;
    }
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        const bool big = encoding == TextEncoding::Utf16BE;
        for (std::size_t i = 0; i < n; ++i) {
            const char16_t u = Cp1251ToUnicode(in[i]);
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
    out.resize(used + 3 * cp1251.size());
    out.resize(used + EncodeInto(out.data() + used, cp1251, encoding));
}
