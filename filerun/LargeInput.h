#pragma once

#include "engine/KeywordLines.h"
#include "filerun/EncodingPolicy.h"

#include <cstddef>
#include <cstdint>
#include <limits>
#include <string>
#include <string_view>

// An input too large to hold, read as often as a run needs, piece by piece: each piece is whole
// lines of the input as Windows-1251, read by the keyword reader's rules and joined by '\n',
// trimmed at the input's ends as a text held whole is (the first piece begins at the first
// keyword's first byte, the last ends at the last keyword's last byte). Faults of the encoding
// are found wherever they are, also in the trimmed ends, and named by their line as for a text
// held whole.
class LargeInput
{
public:
    // The most bytes a piece holds: its text, never longer, is named by 32-bit offsets.
    static constexpr std::size_t MostPieceBytes = std::numeric_limits<int32_t>::max();

    // Reads the size bytes from offset base of the seekable file fd (not owned), named name in
    // messages, in the requested encoding as a text held whole would be read. Pieces are about
    // pieceBytes; a line too long for a piece of mostBytes is an InputError naming it and its
    // length, found without holding it.
    LargeInput(int fd, uint64_t base, uint64_t size, std::string name, TextEncoding requested,
               bool encodingGiven, std::size_t pieceBytes, std::size_t mostBytes = MostPieceBytes);

    // The encoding the input is read in, for writing the result the same way.
    TextEncoding encoding() const { return m_encoding; }
    // The input's name as messages give it.
    const std::string &name() const { return m_name; }
    // The file it reads (not owned).
    int descriptor() const { return m_fd; }
    // The input's size in bytes.
    uint64_t size() const { return m_size; }

    // Starts again from the input's first byte.
    void rewind();
    // Reads the next piece; false when there is none. Throws EncodingError.
    bool next();
    // The current piece's keywords, their text ending in '\n' unless it is the last.
    const KeywordLines &piece() const { return m_piece; }
    // The input's bytes read so far.
    uint64_t done() const { return m_next + m_consumed; }
    // After a whole reading: whether the input was read as Windows-1251 although it is valid
    // UTF-8 with letters beyond ASCII.
    bool looksLikeUtf8() const { return m_checkedUtf8 && m_validUtf8 && m_highBytes; }

private:
    void findTrimmedEnds();
    std::size_t safeCut(std::size_t end, bool last) const;
    // The offset of the first line break at or after from, before limit, in the keywords
    // (else where they end), or of a NUL first if stopAtNul.
    uint64_t lineEnd(uint64_t from, uint64_t limit, bool stopAtNul) const;
    // The current piece's first line, long past from, which is not yet a line end.
    [[noreturn]] void refuseLongLine(uint64_t from) const;
    void readMore(std::size_t want);
    void readAt(char *data, std::size_t size, uint64_t offset) const;
    void decodeBlank(std::size_t from, std::size_t to);
    std::size_t decodeKeywords(std::size_t from, std::size_t to);
    void noteUtf8(std::string_view raw);

    int m_fd;
    uint64_t m_base;
    uint64_t m_size;
    std::string m_name;
    TextEncoding m_encoding;
    std::size_t m_unit = 1;   // bytes per code unit
    uint64_t m_start = 0;     // after the byte-order mark
    uint64_t m_trimBegin = 0; // the trimmed text in the input's bytes
    uint64_t m_trimEnd = 0;
    std::size_t m_pieceBytes;
    std::size_t m_mostBytes; // a whole number of units

    std::string m_buffer;       // raw bytes from m_next; a piece is decoded at its front
    std::size_t m_held = 0;     // raw bytes held in m_buffer
    uint64_t m_next = 0;        // the input's offset of m_buffer's first byte
    std::size_t m_consumed = 0; // raw bytes of m_buffer taken by the current piece
    KeywordLines m_piece;
    std::string m_scratch;
    uint64_t m_lines = 0; // line breaks read before the current piece, for messages

    bool m_checkUtf8;
    bool m_checkedUtf8 = false;
    bool m_validUtf8 = true;
    bool m_highBytes = false;
};
