#include "filerun/LargeInput.h"

#include "engine/CleaningRun.h"
#include "filerun/InputError.h"
#include "files/PosixFile.h"
#include "text/ReadLinesInPlace.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <limits>
#include <string>
#include <system_error>

#include <unistd.h>

namespace {

// How much of the input's ends is read at a time to find where the trimmed text lies.
constexpr std::size_t ScanBlock = 1 << 16;

// The number of line breaks in text decoded to Windows-1251, by the keyword reader's rules.
uint64_t breaksIn(std::string &decoded)
{
    // Without a CR no two break bytes pair: each LF and FF is one (a run of blank lines).
    if (decoded.find('\r') == std::string::npos)
        return static_cast<uint64_t>(std::count(decoded.begin(), decoded.end(), '\n') +
                                     std::count(decoded.begin(), decoded.end(), '\f'));
    const std::size_t size = ReadLinesInPlace(decoded.data(), decoded.size());
    return static_cast<uint64_t>(std::count(decoded.data(), decoded.data() + size, '\n'));
}

} // namespace

static_assert(LargeInput::MostPieceBytes == MaxRunTextSize);

LargeInput::LargeInput(int fd, uint64_t base, uint64_t size, std::string name,
                       TextEncoding requested, bool encodingGiven, std::size_t pieceBytes,
                       std::size_t mostBytes)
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
    m_unit = CodeUnitSize(m_encoding);
    m_mostBytes = std::max(mostBytes, 8 * m_unit) / m_unit * m_unit;
    m_checkUtf8 = m_encoding == TextEncoding::Cp1251 && !encodingGiven;
    findTrimmedEnds();
    rewind();
}

void LargeInput::readAt(char *data, std::size_t size, uint64_t offset) const
{
    std::size_t read = 0;
    if (const std::error_code error = ReadAt(m_fd, m_base + offset, {data, size}, read))
        throw InputError("cannot read '" + m_name + "': " + error.message());
    // The file is shorter than it was: it changed while it was read.
    if (read < size)
        throw InputError("cannot read '" + m_name + "': it changed while it was read");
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
            if (!IsBlankUnit(block.data() + i, m_encoding)) {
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
            if (!IsBlankUnit(block.data() + i - m_unit, m_encoding)) {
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
    const std::string_view held(m_buffer.data(), end);
    std::size_t cut = LastBreakCut(held, m_encoding);
    // The blanks trimmed at the input's ends hold no keyword: they may be cut between any two
    // units but the halves of one break, and before the first keyword.
    const uint64_t to = m_next + end;
    if (m_next < m_trimBegin)
        cut = std::max(cut,
                       m_trimBegin <= to ? std::size_t(m_trimBegin - m_next)
                                         : LastUnitCut(held, m_encoding));
    if (to > m_trimEnd)
        cut = std::max(cut, LastUnitCut(held, m_encoding));
    return cut;
}

uint64_t LargeInput::lineEnd(uint64_t from, uint64_t limit, bool stopAtNul) const
{
    std::string block(ScanBlock, '\0');
    const uint64_t end = std::min(m_trimEnd, m_size);
    while (from < end && from < limit) {
        const auto size = static_cast<std::size_t>(std::min<uint64_t>(ScanBlock, end - from));
        if (size < m_unit)
            break;
        readAt(block.data(), size, from);
        const std::string_view bytes(block.data(), size);
        for (std::size_t at = 0;;) {
            const std::size_t stop = FirstBreakOrNulUnit(bytes.substr(at), m_encoding) + at;
            if (stop >= size - size % m_unit)
                break;
            if (stopAtNul || bytes[stop] != 0 || (IsUtf16(m_encoding) && bytes[stop + 1] != 0))
                return from + stop;
            at = stop + m_unit;
        }
        from += size - size % m_unit;
    }
    return std::min(from, end);
}

void LargeInput::refuseLongLine(uint64_t from) const
{
    // Measured to its end, however far, without holding it.
    const uint64_t end = lineEnd(from, std::numeric_limits<uint64_t>::max(), false);
    throw InputError(m_name + ", line " + std::to_string(m_lines + 1) + ": the line is " +
                     std::to_string(end - m_next) +
                     " bytes long; a keyword must be shorter than 2 GiB");
}

bool LargeInput::next()
{
    if (m_consumed > 0) {
        std::memmove(m_buffer.data(), m_buffer.data() + m_consumed, m_held - m_consumed);
        m_held -= m_consumed;
        m_next += m_consumed;
        m_consumed = 0;
    }
    // The room taken for a long line is given back once it is read.
    if (m_buffer.size() > 2 * m_pieceBytes && m_held <= m_pieceBytes) {
        m_buffer.resize(m_pieceBytes);
        m_buffer.shrink_to_fit();
    }
    m_piece = KeywordLines();
    if (m_next >= m_size) {
        m_checkedUtf8 = true;
        return false;
    }
    const std::size_t most = m_mostBytes;
    std::size_t cut = 0;
    for (std::size_t want = m_pieceBytes;;) {
        readMore(want);
        const std::size_t held = std::min(m_held, most);
        cut = safeCut(held, m_next + held >= m_size);
        if (cut > 0)
            break;
        // No line break yet: a NUL ends the piece there, and decoding it names the fault,
        // instead of the piece growing over the rest of the input (a sparse file).
        if (const std::size_t nul = FirstNulUnit({m_buffer.data(), held}, m_encoding); nul < held) {
            cut = nul + m_unit;
            break;
        }
        // One line longer than a piece: where it ends is looked for without holding it, and
        // it is held whole, with room for its break and what follows it, only if a piece can
        // take it.
        const uint64_t scanned = m_next + held / m_unit * m_unit;
        if (held == most)
            refuseLongLine(scanned);
        const uint64_t stop = lineEnd(scanned, m_next + most, true);
        if (stop + 4 * m_unit > m_next + most)
            refuseLongLine(stop);
        want = static_cast<std::size_t>(
            std::min<uint64_t>(most, stop - m_next + std::max<std::size_t>(m_pieceBytes, want)));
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
