/*
 * Keeps bytes in a file without a directory entry, which the system frees when its descriptor is
 * closed. Reads name their own offset and leave the file position alone, so they can come between
 * appends. The object owns the descriptor: a move hands it on and leaves -1 behind, which the
 * destructor skips.
 */
#include "files/UnnamedFile.h"

#include "files/PosixFile.h"

#include <cerrno>
#include <cstdlib>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

UnnamedFile::UnnamedFile(std::string folder)
    : m_folder(std::move(folder))
{
    m_fd = ::open(m_folder.c_str(), O_TMPFILE | O_RDWR | O_CLOEXEC, 0600);
    if (m_fd < 0 && (errno == EOPNOTSUPP || errno == EISDIR || errno == EINVAL)) {
        // A file system without unnamed files: the name is removed at once.
        std::string name = m_folder + "/.lorvandine-spill-XXXXXX";
        // mkostemp writes the chosen letters into name itself, so the unlink below gets the real
        // path.
        m_fd = ::mkostemp(name.data(), O_CLOEXEC);
        if (m_fd >= 0)
            ::unlink(name.c_str());
    }
    if (m_fd < 0)
        fail(errno);
}

UnnamedFile::~UnnamedFile()
{
    if (m_fd >= 0)
        ::close(m_fd);
}

UnnamedFile::UnnamedFile(UnnamedFile &&other) noexcept
    : m_folder(std::move(other.m_folder))
    , m_fd(other.m_fd)
    , m_size(other.m_size)
{
    other.m_fd = -1;
}

UnnamedFile &UnnamedFile::operator=(UnnamedFile &&other) noexcept
{
    // Without this test, a move onto itself would close the descriptor it is about to keep.
    if (this != &other) {
        if (m_fd >= 0)
            ::close(m_fd);
        m_folder = std::move(other.m_folder);
        m_fd = other.m_fd;
        m_size = other.m_size;
        other.m_fd = -1;
    }
    return *this;
}

void UnnamedFile::readStart(char *data, std::size_t size) const
{
    readExactly(data, size, 0);
}

void UnnamedFile::readExactly(char *data, std::size_t size, uint64_t offset) const
{
    for (std::size_t done = 0; done < size;) {
        // pread may give less than asked: if 4 of 10 bytes come, the next round asks for 6 at
        // offset + 4.
        const std::size_t got = readAt(data + done, size - done, offset + done);
        if (got == 0)
            fail(EIO);
        done += got;
    }
}

void UnnamedFile::fail(int error) const
{
    throw std::system_error(error, std::generic_category(), "temporary file in " + m_folder);
}

void UnnamedFile::append(std::string_view bytes)
{
    if (const int error = WriteAll(m_fd, bytes))
        fail(error);
    // Reached only when the whole write succeeded, so a failed append is not counted.
    m_size += bytes.size();
}

std::size_t UnnamedFile::readAt(char *data, std::size_t size, uint64_t offset) const
{
    for (;;) {
        const ssize_t got = ::pread(m_fd, data, size, static_cast<off_t>(offset));
        if (got >= 0)
            return static_cast<std::size_t>(got);
        // A signal that interrupts the read is no error; the same read is tried again.
        if (errno != EINTR)
            fail(errno);
    }
}
