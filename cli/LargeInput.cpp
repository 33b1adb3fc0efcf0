#include "cli/LargeInput.h"

#include "cli/InputText.h"
#include "text/LineReader.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <system_error>

#include <unistd.h>

namespace {

// How much of the input's ends is read at a time to find where the trimmed text lies.
constexpr std::size_t ScanBlock = 1 << 16;

bool isUtf16(TextEncoding encoding)
{
    return encoding == TextEncoding::Utf16LE || encoding == TextEncoding::Utf16BE;
}

// The number of line breaks in text decoded to Windows-1251, by the keyword reader's rules.
uint64_t breaksIn(std::string &decoded)
{
    const std::size_t size = ReadLinesInPlace(decoded.data(), decoded.size());
    return static_cast<uint64_t>(std::count(decoded.data(), decoded.data() + size, '\n'));
}

} // namespace

LargeInput::LargeInput(int fd, uint64_t base, uint64_t size, std::string name,
                       TextEncoding requested, bool encodingGiven, std::size_t pieceBytes)
    : m_fd(fd)
    , m_base(base)
    , m_size(size)
    , m_name(std::move(name))
    , m_pieceBytes(std::max<std::size_t>(pieceBytes, 1 << 12))
{
    char head[4] = {};
    const std::size_t headSize = static_cast<std::size_t>(std::min<uint64_t>(size, 4));
    readAt(head, headSize, 0);
    const InputEncoding read =
        ResolveInputEncoding({head, headSize}, requested, encodingGiven, m_name);
    m_encoding = read.encoding;
    m_name = read.name;
    m_start = read.markSize;
    m_unit = isUtf16(m_encoding) ? 2 : 1;
    m_checkUtf8 = m_encoding == TextEncoding::Cp1251 && !encodingGiven;
    findTrimmedEnds();
    rewind();
}

void LargeInput::readAt(char *data, std::size_t size, uint64_t offset) const
{
    for (std::size_t done = 0; done < size;) {
        const ssize_t got =
            ::pread(m_fd, data + done, size - done, static_cast<off_t>(m_base + offset + done));
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw InputError("cannot read '" + m_name + "': " + std::strerror(errno));
        // The file is shorter than it was: it changed while it was read.
        if (got == 0)
            throw InputError("cannot read '" + m_name + "': it changed while it was read");
        done += static_cast<std::size_t>(got);
    }
}

bool LargeInput::blankUnit(const char *p) const
{
    const auto *b = reinterpret_cast<const unsigned char *>(p);
    // A NUL is a fault, not a blank: the search for the trimmed text stops there, so that the
    // first piece names it instead of the whole input being scanned (a sparse file).
    switch (m_encoding) {
    case TextEncoding::Utf16LE:
        return b[1] == 0 && b[0] != 0 && b[0] <= 0x20;
    case TextEncoding::Utf16BE:
        return b[0] == 0 && b[1] != 0 && b[1] <= 0x20;
    case TextEncoding::Cp1251:
    case TextEncoding::Utf8:
        break;
    }
    // In UTF-8 every byte of a longer sequence is above 0x7F.
    return b[0] != 0 && b[0] <= 0x20;
}

void LargeInput::findTrimmedEnds()
{
    // Whole units only: an odd last byte of UTF-16 is a fault that decoding names.
    const uint64_t units = (m_size - m_start) / m_unit;
    const uint64_t end = m_start + units * m_unit;
    std::string block(ScanBlock, '\0');
    m_trimBegin = end;
    for (uint64_t at = m_start; at < end && m_trimBegin == end;) {
        const auto size = static_cast<std::size_t>(std::min<uint64_t>(ScanBlock, end - at));
        readAt(block.data(), size, at);
        for (std::size_t i = 0; i < size; i += m_unit) {
            if (!blankUnit(block.data() + i)) {
                m_trimBegin = at + i;
                break;
            }
        }
        at += size;
    }
    m_trimEnd = m_trimBegin;
    for (uint64_t to = end; to > m_trimBegin && m_trimEnd == m_trimBegin;) {
        const auto size = static_cast<std::size_t>(std::min<uint64_t>(ScanBlock, to - m_trimBegin));
        readAt(block.data(), size, to - size);
        for (std::size_t i = size; i >= m_unit; i -= m_unit) {
            if (!blankUnit(block.data() + i - m_unit)) {
                m_trimEnd = to - size + i;
                break;
            }
        }
        to -= size;
    }
}

void LargeInput::rewind()
{
    m_next = m_start;
    m_held = 0;
    m_consumed = 0;
    m_lines = 0;
    m_piece = KeywordLines();
}

void LargeInput::readMore(std::size_t want)
{
    want = static_cast<std::size_t>(std::min<uint64_t>(want, m_size - m_next));
    if (m_held >= want)
        return;
    if (m_buffer.size() < want)
        m_buffer.resize(want);
    readAt(m_buffer.data() + m_held, want - m_held, m_next + m_held);
    m_held = want;
}

std::size_t LargeInput::safeCut(std::size_t end, bool last) const
{
    if (last)
        return end;
    // After a line break whose next unit cannot belong to it (CR LF and LF CR are one break):
    // reading the two sides apart then gives the same lines as reading them together.
    const auto unit = [&](std::size_t at) -> unsigned {
        const auto *b = reinterpret_cast<const unsigned char *>(m_buffer.data() + at);
        switch (m_encoding) {
        case TextEncoding::Utf16LE:
            return b[0] | b[1] << 8;
        case TextEncoding::Utf16BE:
            return b[0] << 8 | b[1];
        case TextEncoding::Cp1251:
        case TextEncoding::Utf8:
            break;
        }
        return b[0];
    };
    const auto isBreak = [](unsigned u) {
        return u == '\r' || u == '\n' || u == '\f';
    };
    for (std::size_t at = end / m_unit * m_unit; at >= 2 * m_unit; at -= m_unit) {
        const unsigned after = unit(at - m_unit);
        if (after != '\r' && after != '\n' && isBreak(unit(at - 2 * m_unit)))
            return at - m_unit;
    }
    return 0;
}

std::size_t LargeInput::firstNulUnit() const
{
    for (std::size_t at = 0; at + m_unit <= m_held; at += m_unit) {
        const char *unit = m_buffer.data() + at;
        if (unit[0] == 0 && (m_unit == 1 || unit[1] == 0))
            return at;
    }
    return m_held;
}

bool LargeInput::next()
{
    if (m_consumed > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_consumed, m_held - m_consumed);
        m_held -= m_consumed;
        m_next += m_consumed;
        m_consumed = 0;
    }
    m_piece = KeywordLines();
    if (m_next >= m_size) {
        m_checkedUtf8 = true;
        return false;
    }
    std::size_t cut = 0;
    for (std::size_t want = m_pieceBytes;; want *= 2) {
        readMore(want);
        cut = safeCut(m_held, m_next + m_held >= m_size);
        if (cut > 0)
            break;
        // No line break yet: a NUL ends the piece there, and decoding it names the fault,
        // instead of the piece growing over the rest of the input (a sparse file).
        if (const std::size_t nul = firstNulUnit(); nul < m_held) {
            cut = nul + m_unit;
            break;
        }
    }
    if (m_checkUtf8 && !m_checkedUtf8)
        noteUtf8({m_buffer.data(), cut});

    // The piece's bytes: a blank stretch before the trimmed text, keywords, a blank stretch
    // after it; the blank ones are decoded only to find faults and count lines.
    const uint64_t from = m_next;
    const uint64_t to = m_next + cut;
    const uint64_t keywordsFrom = std::clamp(m_trimBegin, from, to);
    const uint64_t keywordsTo = std::clamp(m_trimEnd, keywordsFrom, to);
    decodeBlank(0, std::size_t(keywordsFrom - from));
    const std::size_t size =
        decodeKeywords(std::size_t(keywordsFrom - from), std::size_t(keywordsTo - from));
    m_piece = KeywordLines(std::string_view(m_buffer.data(), size));
    // Counted by the piece as it counts its keywords; the stretch after it is numbered on.
    m_lines += m_piece.exportedSize() - m_piece.text().size();
    decodeBlank(std::size_t(keywordsTo - from), cut);
    m_consumed = cut;
    return true;
}

void LargeInput::decodeBlank(std::size_t from, std::size_t to)
{
    if (from >= to)
        return;
    m_scratch.resize(to - from);
    const DecodeResult stop = DecodeToCp1251(m_buffer.data() + from, to - from, m_scratch.data(),
                                             m_encoding, Faults::StopAtNul);
    m_scratch.resize(stop.written);
    if (stop.fault != DecodeFault::None)
        ThrowDecodeFault(m_name, m_lines + breaksIn(m_scratch) + 1, stop, m_encoding,
                         static_cast<unsigned char>(m_buffer[from + stop.read]));
    m_lines += breaksIn(m_scratch);
}

std::size_t LargeInput::decodeKeywords(std::size_t from, std::size_t to)
{
    if (from >= to)
        return 0;
    // In place, to the front of the buffer: the text never grows.
    char *const out = m_buffer.data();
    const DecodeResult stop =
        DecodeToCp1251(m_buffer.data() + from, to - from, out, m_encoding, Faults::StopAtNul);
    if (stop.fault != DecodeFault::None) {
        std::string prefix(out, stop.written);
        ThrowDecodeFault(m_name, m_lines + breaksIn(prefix) + 1, stop, m_encoding,
                         static_cast<unsigned char>(m_buffer[from + stop.read]));
    }
    return ReadLinesInPlace(out, stop.written);
}

void LargeInput::noteUtf8(std::string_view raw)
{
    if (!m_validUtf8)
        return;
    const bool high = std::any_of(raw.begin(), raw.end(),
                                  [](char c) { return static_cast<unsigned char>(c) >= 0x80; });
    if (high) {
        m_highBytes = true;
        m_validUtf8 = LooksLikeUtf8(raw);
    }
}
