#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <system_error>

#include <unistd.h>

class IoCancellation;

// Where ReadToEnd puts what it reads, so that each reader keeps the memory it wants: a string
// for a configuration file or the window's keyword file, memory advised for huge pages for the
// cleaner's input.
class ReadTarget
{
public:
    // Free room for the next read, after the bytes read so far; never empty. capacity is what
    // the reading expects in all (a regular file's size, a stream's room so far), so that the
    // target can set that much aside at once; it may hand the room out in smaller parts.
    virtual std::span<char> room(std::size_t capacity) = 0;
    // Told after every read how many bytes came into the room; stream is true for anything
    // but a regular file, and for a regular file once it gave more than its size (a file in
    // /proc). Returns false to stop the reading there.
    virtual bool arrived(std::size_t count, bool stream) = 0;

protected:
    ~ReadTarget() = default;
};

// Reads fd to its end: the one reading loop of both programs, through which the cleaner's
// input (held, spooled or read piece by piece), its exclusion list, the window's keyword files
// and the configuration file are all read. A regular file is expected at its size, anything
// else (a FIFO, a device, standard input) in room that starts at streamCapacity and doubles as
// it fills. A read cut short by a signal is made again. With a cancellation, the reading ends
// between two reads once it is cancelled, and a stream is waited on together with it (a
// descriptor opened with O_NONBLOCK is then read as it has bytes). Returns the error of a
// failed read, std::errc::operation_canceled for a cancelled one, or none (also when the
// target stopped the reading).
std::error_code ReadToEnd(int fd, ReadTarget &target, std::size_t streamCapacity,
                          const IoCancellation *cancellation = nullptr);

// Reads buffer.size() bytes from offset of the file fd through the same loop, the
// descriptor's own position left where it is. read receives the bytes read: fewer than asked
// only when the file ends before. Returns the error of a failed read.
std::error_code ReadAt(int fd, uint64_t offset, std::span<char> buffer, std::size_t &read);

// Reads the whole file into bytes; the error says why it could not be opened or read. With
// regularOnly, anything but a regular file (a FIFO, a device) is refused without waiting on
// it (std::errc::operation_not_supported). A file that gives more than maxBytes is refused as
// soon as it does (std::errc::file_too_large), so that /dev/zero does not fill the memory.
std::error_code ReadFileBytes(const std::string &path, std::string &bytes, bool regularOnly = false,
                              std::size_t maxBytes = SIZE_MAX);

// Writes all of bytes to fd, going on after an interrupted or partial write; returns 0, or
// the errno of the write that failed.
int WriteAll(int fd, std::string_view bytes);

// Copies length bytes of from, starting at fromOffset, into to at toOffset, leaving the holes
// of from unwritten (a sparse file's copy stays sparse); with clearHoles, the ranges of to
// facing them are made holes (or zeros) too. Returns 0 or the errno of what failed.
int CopyKeepingHoles(int from, off_t fromOffset, int to, off_t toOffset, off_t length,
                     bool clearHoles);

// What a file of the given st_mode is, for messages: "a folder", "a FIFO", "a device", ...
std::string FileKindName(unsigned mode);

// Whether the file exists and its owner-write permission bit is clear.
bool IsReadOnlyFile(const std::string &path);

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
