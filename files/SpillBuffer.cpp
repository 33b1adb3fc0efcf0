#include "files/SpillBuffer.h"

#include "files/TemporaryFileNames.h"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

namespace {

// Held in memory in pieces this large, so that growing never copies what is held; once
// spilled, gathered this far before a write to the file.
constexpr std::size_t PieceSize = 1 << 20;
// Read back in pieces this large.
constexpr std::size_t ReadChunk = 4 << 20;

[[noreturn]] void failIn(const std::string &folder, int error)
{
    throw std::system_error(error, std::generic_category(), "temporary file in " + folder);
}

} // namespace

SpillBuffer::SpillBuffer(std::size_t memoryLimit)
    : m_limit(memoryLimit)
{ }

SpillBuffer::~SpillBuffer()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

void SpillBuffer::append(std::string_view bytes)
{
    if (m_fd < 0 && m_held + bytes.size() > m_limit)
        spill();
    if (m_fd >= 0 && m_held + bytes.size() > PieceSize) {
        for (const std::string &piece : m_pieces)
            writeToFile(piece);
        m_pieces.clear();
        m_held = 0;
        if (bytes.size() >= PieceSize) {
            writeToFile(bytes);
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
    m_folder = temporaryFolder();
    // An unnamed file: nothing to remove on any path, not even a signal's.
    m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: the name is removed at once.
        std::string name = m_folder + "/.lorvandine-spill-XXXXXX";
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0)
            ::unlink(name.c_str());
    }
    if (m_fd < 0)
        failIn(m_folder, errno);
    for (const std::string &piece : m_pieces)
        writeToFile(piece);
    m_pieces.clear();
    m_held = 0;
}

void SpillBuffer::writeToFile(std::string_view bytes)
{
    while (!bytes.empty()) {
        const ssize_t written = ::write(m_fd, bytes.data(), bytes.size());
        if (written < 0) {
            if (errno == EINTR)
                continue;
            failIn(m_folder, errno);
        }
        bytes.remove_prefix(static_cast<std::size_t>(written));
        m_spilled += static_cast<std::uint64_t>(written);
    }
}

void SpillBuffer::forEachPiece(const std::function<void(std::string_view)> &take) const
{
    if (m_fd >= 0) {
        std::string piece(ReadChunk, '\0');
        for (std::uint64_t done = 0; done < m_spilled;) {
            const ssize_t got = ::pread(m_fd, piece.data(), piece.size(), static_cast<off_t>(done));
            if (got < 0 && errno == EINTR)
                continue;
            if (got <= 0)
                failIn(m_folder, got < 0 ? errno : EIO);
            take(std::string_view(piece.data(), static_cast<std::size_t>(got)));
            done += static_cast<std::uint64_t>(got);
        }
    }
    for (const std::string &piece : m_pieces)
        take(piece);
}
