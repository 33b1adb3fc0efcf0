#include "files/SpillBuffer.h"

#include "files/TemporaryFileNames.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

namespace {

// Held in memory in pieces this large, so that growing never copies what is held; once
// spilled, gathered this far before a write to the file.
constexpr std::size_t PieceSize = 1 << 20;
// Read back in pieces this large.
constexpr std::size_t ReadChunk = 4 << 20;

} // namespace

SpillBuffer::SpillBuffer(std::size_t memoryLimit)
    : m_limit(memoryLimit)
{ }

void SpillBuffer::append(std::string_view bytes)
{
    if (!m_file && m_held + bytes.size() > m_limit)
        spill();
    if (m_file && m_held + bytes.size() > PieceSize) {
        for (const std::string &piece : m_pieces)
            m_file->append(piece);
        m_pieces.clear();
        m_held = 0;
        if (bytes.size() >= PieceSize) {
            m_file->append(bytes);
            return;
        }
    }
    while (!bytes.empty()) {
        if (m_pieces.empty() || m_pieces.back().size() == PieceSize) {
            m_pieces.emplace_back();
            m_pieces.back().reserve(PieceSize);
        }
        std::string &last = m_pieces.back();
        const std::size_t taken = std::min(bytes.size(), PieceSize - last.size());
        last.append(bytes.substr(0, taken));
        bytes.remove_prefix(taken);
        m_held += taken;
    }
}

void SpillBuffer::spill()
{
    m_file.emplace(temporaryFolder());
    for (const std::string &piece : m_pieces)
        m_file->append(piece);
    m_pieces.clear();
    m_held = 0;
}

void SpillBuffer::forEachPiece(const std::function<void(std::string_view)> &take) const
{
    if (m_file) {
        std::string piece(ReadChunk, '\0');
        for (std::uint64_t done = 0; done < m_file->size();) {
            const std::size_t got = m_file->readAt(piece.data(), piece.size(), done);
            if (got == 0)
                throw std::system_error(EIO, std::generic_category(),
                                        "temporary file in " + m_file->folder());
            take(std::string_view(piece.data(), got));
            done += got;
        }
    }
    for (const std::string &piece : m_pieces)
        take(piece);
}
