/*
 * Writes data to a temporary file beside the target, then renames it over the target.
 * TemporaryFile owns both the descriptor and the name, so an exception at any step closes and
 * unlinks what is left. The order matters: write, set the mode, flush, close, rename, and only
 * then give up ownership of the name.
 */
#include "cli/OutputFile.h"

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <vector>

namespace {

// Takes the error by value, so building the message or cleaning up afterwards cannot change which
// error is reported.
[[noreturn]] void fail(const std::string &path, int error)
{
    throw OutputError("cannot write '" + path + "': " + std::strerror(error));
}

// Owns the temporary file until it has been renamed into place.
class TemporaryFile
{
public:
    explicit TemporaryFile(const std::string &target)
        : m_name(target + ".XXXXXX")
    {
        // mkstemp replaces the X's in the array it is given, so it needs a writable,
        // NUL-terminated copy.
        std::vector<char> name(m_name.begin(), m_name.end());
        name.push_back('\0');
        m_fd = ::mkstemp(name.data());
        if (m_fd < 0)
            fail(target, errno);
        m_name = name.data();
    }
    ~TemporaryFile()
    {
        if (m_fd >= 0)
            ::close(m_fd);
        if (!m_renamed)
            ::unlink(m_name.c_str());
    }
    TemporaryFile(const TemporaryFile &) = delete;
    TemporaryFile &operator=(const TemporaryFile &) = delete;

    int fd() const { return m_fd; }
    const std::string &name() const { return m_name; }
    // Closes the descriptor; false with errno set when the close reports a failed write.
    bool close()
    {
        // The descriptor is forgotten before closing, so the destructor cannot close the same
        // number again, even when this close fails.
        const int fd = m_fd;
        m_fd = -1;
        return ::close(fd) == 0;
    }
    void markRenamed() { m_renamed = true; }

private:
    std::string m_name;
    int m_fd = -1;
    bool m_renamed = false;
};

// An existing target passes on its permission bits, set-ID and sticky bits included; otherwise the
// usual creation mode applies, for example 0644 under a mask of 022.
mode_t modeForNewFile(const std::string &path)
{
    struct stat existing
    {
    };
    if (::stat(path.c_str(), &existing) == 0)
        return existing.st_mode & 07777;
    // umask can be read only by setting it, so the old mask is put back at once.
    const mode_t mask = ::umask(0);
    ::umask(mask);
    return 0666 & ~mask;
}

} // namespace

void ReplaceFileAtomically(const std::string &path, std::string_view data)
{
    TemporaryFile temporary(path);
    const char *next = data.data();
    std::size_t left = data.size();
    // write may take only part of the data, so the loop goes on from where it stopped; empty data
    // skips it and gives an empty file.
    while (left > 0) {
        const ssize_t written = ::write(temporary.fd(), next, left);
        if (written < 0) {
            if (errno == EINTR)
                continue;
            fail(path, errno);
        }
        next += written;
        left -= static_cast<std::size_t>(written);
    }
    // mkstemp creates the file for its owner alone, hence the mode change. Flushing before the
    // rename keeps the target's name from pointing to contents that have not reached the disk.
    if (::fchmod(temporary.fd(), modeForNewFile(path)) != 0 || ::fsync(temporary.fd()) != 0)
        fail(path, errno);
    if (!temporary.close())
        fail(path, errno);
    if (::rename(temporary.name().c_str(), path.c_str()) != 0)
        fail(path, errno);
    temporary.markRenamed();
}
