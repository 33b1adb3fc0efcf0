// The encoding unit's rules on text still in its encoding (declared in Encoding.h).
#include "text/Encoding.h"
#include "text/ReadLinesInPlace.h"

#include <cstring>

namespace {

// The code unit at p as a number.
unsigned unitAt(const char *p, TextEncoding encoding)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return b[0] | b[1] << 8;
    case TextEncoding::Utf16BE:
        return b[0] << 8 | b[1];
    case TextEncoding::Cp1251:
    case TextEncoding::Utf8:
        break;
    }
    return b[0];
}

bool isBreak(unsigned unit)
{
    return unit == '\r' || unit == '\n' || unit == '\f';
}

// CR and LF may be half of a break of two units; FF is a break alone.
bool isPairHalf(unsigned unit)
{
    return unit == '\r' || unit == '\n';
}

} // namespace

std::size_t WholeCharactersEnd(std::string_view data, TextEncoding encoding)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(data.data());
    const std::size_t size = data.size();
    switch (encoding) {
    case TextEncoding::Cp1251:
        return size;
    case TextEncoding::Utf8:
        for (std::size_t back = 1; back <= 3 && back <= size; ++back) {
            const unsigned char c = bytes[size - back];
            if (c < 0x80)
                break;
            if (c >= 0xC0) {
                const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                return back < length ? size - back : size;
            }
        }
        return size;
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE: {
        std::size_t end = size & ~std::size_t(1);
        // The first half of a surrogate pair waits for its second.
        if (end >= 2) {
            const unsigned char high = bytes[encoding == TextEncoding::Utf16LE ? end - 1 : end - 2];
            if ((high & 0xFC) == 0xD8)
                end -= 2;
        }
        return end;
    }
    }
    return size;
}

bool IsBlankUnit(const char *p, TextEncoding encoding)
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    switch (encoding) {
    case TextEncoding::Utf16LE:
        return b[1] == 0 && b[0] != 0 && b[0] <= 0x20;
    case TextEncoding::Utf16BE:
        return b[0] == 0 && b[1] != 0 && b[1] <= 0x20;
    case TextEncoding::Cp1251:
    case TextEncoding::Utf8:
        break;
    }
    return b[0] != 0 && b[0] <= 0x20;
}

std::size_t FirstNulUnit(std::string_view bytes, TextEncoding encoding)
{
    if (!IsUtf16(encoding)) {
        const void *nul = std::memchr(bytes.data(), 0, bytes.size());
        return nul ? std::size_t(static_cast<const char *>(nul) - bytes.data()) : bytes.size();
    }
    for (std::size_t at = 0; at + 2 <= bytes.size(); at += 2) {
        if (bytes[at] == 0 && bytes[at + 1] == 0)
            return at;
    }
    return bytes.size();
}

std::size_t FirstBreakOrNulUnit(std::string_view bytes, TextEncoding encoding)
{
    if (!IsUtf16(encoding))
        return std::size_t(NextBreakOrNul(bytes.data(), bytes.data() + bytes.size()) -
                           bytes.data());
    const std::size_t unit = CodeUnitSize(encoding);
    for (std::size_t at = 0; at + unit <= bytes.size(); at += unit) {
        const unsigned u = unitAt(bytes.data() + at, encoding);
        if (u == 0 || isBreak(u))
            return at;
    }
    return bytes.size();
}

std::size_t LastUnitCut(std::string_view bytes, TextEncoding encoding)
{
    const std::size_t unit = CodeUnitSize(encoding);
    const std::size_t size = bytes.size() / unit * unit;
    if (size == 0 || !isPairHalf(unitAt(bytes.data() + size - unit, encoding)))
        return size;
    // Back over the CR and LF units at the end while each differs from the one before it: two
    // alike never pair, so where they meet, or where the run begins, a break begins. From
    // there on the units pair two by two, and the last may wait for the next to pair with.
    std::size_t from = size - unit;
    while (from >= unit) {
        const unsigned before = unitAt(bytes.data() + from - unit, encoding);
        if (!isPairHalf(before) || before == unitAt(bytes.data() + from, encoding))
            break;
        from -= unit;
    }
    return from + (size - from) / (2 * unit) * (2 * unit);
}

std::size_t LastBreakCut(std::string_view bytes, TextEncoding encoding)
{
    const std::size_t unit = CodeUnitSize(encoding);
    std::size_t at = LastUnitCut(bytes, encoding);
    // Back to the end of the last break: whatever follows it is no half of it.
    while (at >= unit && !isBreak(unitAt(bytes.data() + at - unit, encoding)))
        at -= unit;
    return at;
}
