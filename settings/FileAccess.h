#pragma once

#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

// Reads the whole file into bytes; the error says why it could not be opened or read. With
// regularOnly, anything but a regular file (a FIFO, a device) is refused without waiting on
// it (std::errc::operation_not_supported).
std::error_code readFileBytes(const std::string &path, std::string &bytes,
                              bool regularOnly = false);

// What a file of the given st_mode is, for messages: "a folder", "a FIFO", "a device", ...
std::string fileKindName(unsigned mode);

// Whether the file exists and its owner-write permission bit is clear.
bool isReadOnlyFile(const std::string &path);

// Owns a file descriptor and closes it on every path.
class FileDescriptor
{
public:
    explicit FileDescriptor(int fd)
        : m_fd(fd)
    { }
    ~FileDescriptor()
    {
        if (m_fd >= 0)
            ::close(m_fd);
    }
    FileDescriptor(const FileDescriptor &) = delete;
    FileDescriptor &operator=(const FileDescriptor &) = delete;

    int get() const { return m_fd; }

private:
    int m_fd;
};
