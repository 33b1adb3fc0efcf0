// The encoding unit's dispatch by encoding (declared in Encoding.h): DecodeToCp1251, and
// EncodeCrLf with the writers of Windows-1251 and UTF-16 lines, which are small enough to be
// inline there: the cleaner writes each kept keyword in UTF-16 through it.
#include "text/Encoding.h"

#include "text/Cp1251.h"
#include "text/EncodingInternal.h"

#include <cstring>

namespace {

// Windows-1251 to Windows-1251: a copy, or a search for a NUL.
DecodeResult cp1251Copy(const char *in, std::size_t size, char *out, Faults faults)
{
    DecodeResult at;
    at.read = size;
    if (faults == Faults::StopAtNul) {
        if (const void *nul = std::memchr(in, 0, size)) {
            at.fault = DecodeFault::Nul;
            at.read = std::size_t(static_cast<const char *>(nul) - in);
        }
    }
    if (out != in)
        std::memmove(out, in, at.read);
    at.written = at.read;
    return at;
}

// Writes the UTF-16 units of size Windows-1251 bytes to out in the byte order; returns the
// bytes written.
template<bool BigEndian>
std::size_t utf16Units(char *out, const char *in, std::size_t size)
{
    for (std::size_t i = 0; i < size; ++i) {
        const char16_t u = Cp1251ToUnicode(static_cast<unsigned char>(in[i]));
        out[2 * i + (BigEndian ? 1 : 0)] = static_cast<char>(u & 0xFF);
        out[2 * i + (BigEndian ? 0 : 1)] = static_cast<char>(u >> 8);
    }
    return 2 * size;
}

// Writes lines in UTF-16 to out with each '\n' as CR LF, a line between breaks at a time.
template<bool BigEndian>
std::size_t utf16CrLf(char *out, std::string_view lines, bool breakAfter)
{
    const char *in = lines.data();
    const char *const end = in + lines.size();
    std::size_t written = 0;
    for (;;) {
        const auto *lineEnd = in == end
            ? nullptr
            : static_cast<const char *>(std::memchr(in, '\n', std::size_t(end - in)));
        written +=
            utf16Units<BigEndian>(out + written, in, std::size_t((lineEnd ? lineEnd : end) - in));
        if (lineEnd || breakAfter)
            written += utf16Units<BigEndian>(out + written, "\r\n", 2);
        if (!lineEnd)
            return written;
        in = lineEnd + 1;
    }
}

} // namespace

DecodeResult DecodeToCp1251(const char *in, std::size_t size, char *out, TextEncoding encoding,
                            Faults faults)
{
    switch (encoding) {
    case TextEncoding::Cp1251:
        break;
    case TextEncoding::Utf8:
        return encoding_detail::utf8ToCp1251(in, size, out, faults);
    case TextEncoding::Utf16LE:
    case TextEncoding::Utf16BE:
        return encoding_detail::utf16BytesToCp1251(in, size, out, encoding == TextEncoding::Utf16BE,
                                                   faults);
    }
    return cp1251Copy(in, size, out, faults);
}

std::size_t EncodeCrLf(char *out, std::string_view lines, TextEncoding encoding, bool breakAfter)
{
    std::size_t written = 0;
    switch (encoding) {
    case TextEncoding::Cp1251:
        written = encoding_detail::expandBreaks(out, lines.data(), lines.size());
        break;
    case TextEncoding::Utf8:
        written = encoding_detail::cp1251ToUtf8CrLf(out, lines);
        break;
    case TextEncoding::Utf16LE:
        return utf16CrLf<false>(out, lines, breakAfter);
    case TextEncoding::Utf16BE:
        return utf16CrLf<true>(out, lines, breakAfter);
    }
    if (breakAfter) {
        out[written++] = '\r';
        out[written++] = '\n';
    }
    return written;
}
