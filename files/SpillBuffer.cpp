/*
 * Collects bytes in memory pieces and moves them to an unnamed file once the limit would be
 * passed. From then on m_pieces holds only the newest bytes, so the order is the file first and
 * the pieces after it. Writes to the file pass through appendToFile, which on the first failure
 * has moveToFallback carry everything over to /tmp and then tries again.
 */
#include "files/SpillBuffer.h"

#include "files/TemporaryFileNames.h"

#include <algorithm>
#include <cerrno>
#include <system_error>
#include <utility>

namespace {

// Held in memory in pieces this large, so that growing never copies what is held; once
// spilled, gathered this far before a write to the file.
constexpr std::size_t PieceSize = 1 << 20;
// Read back in pieces this large.
constexpr std::size_t ReadChunk = 4 << 20;
// Where the bytes go when $TMPDIR cannot take them.
constexpr const char *FallbackFolder = "/tmp";

} // namespace

SpillBuffer::SpillBuffer(std::size_t memoryLimit, std::string folder)
    : m_limit(memoryLimit)
    , m_folder(std::move(folder))
{ }

void SpillBuffer::append(std::string_view bytes)
{
    // Reaching the limit exactly still stays in memory; one byte more spills.
    if (!m_file && m_held + bytes.size() > m_limit)
        spill();
    // Once spilled, at most PieceSize is held. With 700000 bytes held, 400000 more would exceed
    // 1048576, so the 700000 are written and the 400000 kept.
    if (m_file && m_held + bytes.size() > PieceSize) {
        for (const std::string &piece : m_pieces)
            appendToFile(piece);
        m_pieces.clear();
        m_held = 0;
        // The held bytes are already written, so a large block can follow them directly without a
        // copy through memory.
        if (bytes.size() >= PieceSize) {
            appendToFile(bytes);
            return;
        }
    }
    while (!bytes.empty()) {
        if (m_pieces.empty() || m_pieces.back().size() == PieceSize) {
            m_pieces.emplace_back();
            // Reserved in full, so filling the piece never reallocates it.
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
    try {
        m_file.emplace(m_folder.empty() ? ChosenTemporaryFolder() : m_folder);
    } catch (const std::system_error &e) {
        // $TMPDIR missing, no folder or read-only.
        try {
            // No file exists yet, so this only opens one in /tmp.
            moveToFallback(e);
        } catch (const std::system_error &again) {
            throwNamingBothFolders(again);
        }
    }
    for (const std::string &piece : m_pieces)
        appendToFile(piece);
    m_pieces.clear();
    m_held = 0;
}

void SpillBuffer::appendToFile(std::string_view bytes)
{
    try {
        try {
            m_file->append(bytes);
        } catch (const std::system_error &e) {
            // A reason already set means the move was made before; there is no third folder to
            // try.
            if (!m_fallbackReason.empty())
                throw;
            // $TMPDIR full: what it holds moves to /tmp, and the bytes go there.
            moveToFallback(e);
            // Relies on size() not counting bytes of the failed append, or they would appear twice
            // after the move.
            m_file->append(bytes);
        }
    } catch (const std::system_error &e) {
        throwNamingBothFolders(e);
    }
}

void SpillBuffer::moveToFallback(const std::system_error &failure)
{
    const std::string folder = m_file ? m_file->folder() : ChosenTemporaryFolder();
    if (folder == FallbackFolder)
        throw failure;
    // Set before /tmp is tried, so that a failure there is reported with both reasons.
    m_fallbackReason = failure.what();
    UnnamedFile fallback {std::string(FallbackFolder)};
    if (m_file) {
        std::string piece(ReadChunk, '\0');
        for (std::uint64_t done = 0; done < m_file->size();) {
            const std::size_t got = m_file->readAt(piece.data(), piece.size(), done);
            // Nothing read before the known size would otherwise loop forever.
            if (got == 0)
                throw std::system_error(EIO, std::generic_category(),
                                        "temporary file in " + folder);
            fallback.append(std::string_view(piece.data(), got));
            done += got;
        }
    }
    // Replaced only when the copy is complete; until then m_file still holds all the spilled
    // bytes.
    m_file = std::move(fallback);
}

void SpillBuffer::throwNamingBothFolders(const std::system_error &failure) const
{
    // Either folder could be the one to fix.
    if (m_fallbackReason.empty())
        throw failure;
    throw std::system_error(failure.code(),
                            std::string(failure.what()) + ", after " + m_fallbackReason);
}

// The views point into a reused buffer or into m_pieces, so take must copy what it wants to keep.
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
