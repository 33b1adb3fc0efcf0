/*
 * Fills one chunk with encoded keywords and flushes it when the next piece might not fit; finish
 * sends the remainder.
 */
#include "filerun/KeywordWriter.h"

namespace {

constexpr std::size_t ChunkSize = std::size_t(1) << 20;

} // namespace

KeywordWriter::KeywordWriter(TextEncoding encoding, Flush flush)
    : m_encoding(encoding)
    , m_flush(std::move(flush))
    , m_chunk(ChunkSize, '\0')
{
    const std::string_view mark = ResultByteOrderMark(encoding);
    mark.copy(m_chunk.data(), mark.size());
    // A mark counts as used room, so finish sends it even when no keyword follows.
    m_used = mark.size();
}

void KeywordWriter::slowKeyword(std::string_view keyword)
{
    // Long keywords and other encodings go a piece at a time, so a 100 MB line costs no
    // second 100 MB.
    constexpr std::size_t piece = ChunkSize / 4;
    for (std::size_t at = 0; at < keyword.size(); at += piece)
        append(keyword.substr(at, piece));
    append({}, true);
}

void KeywordWriter::append(std::string_view cp1251, bool lineBreak)
{
    // A full piece of 262144 bytes needs at most 786436, so it fits an empty chunk of 1048576.
    if (m_chunk.size() - m_used < cp1251.size() * 3 + 4)
        flushChunk();
    m_used += EncodeCrLf(m_chunk.data() + m_used, cp1251, m_encoding, lineBreak);
}

void KeywordWriter::flushChunk()
{
    if (m_used > 0)
        m_flush(std::string_view(m_chunk.data(), m_used));
    m_used = 0;
}

void KeywordWriter::finish()
{
    flushChunk();
}
