#pragma once

#include "files/SpillBuffer.h"
#include "files/TemporaryFileCleanup.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>
#include <sys/stat.h>
#include <sys/types.h>

// A file that could not be written; what() is "<path>: <the system's reason>", meant for the
// user.
class FileReplaceError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
    // "<path>: <reason>", keeping the reason apart for messages that frame the path
    // themselves.
    FileReplaceError(const std::string &path, const std::string &reason)
        : std::runtime_error(path + ": " + reason)
        , m_reason(reason)
    { }

    // The system's reason alone ("Permission denied"), or the whole message.
    std::string reason() const { return m_reason.empty() ? what() : m_reason; }

private:
    std::string m_reason;
};

// Writes a file the way every file of the program is written. A regular file is replaced in
// one step: the bytes go to a temporary file in the same folder, which is given the old file's
// owner, group, mode, ACL and extended attributes, flushed to the disk and renamed over it;
// until commit() the old file stays as it was. A symbolic link is followed and its target
// replaced. A name for one of this process's own open descriptors (/dev/stdout, /dev/fd/N, or
// the file standard output already points to) is written through that descriptor, at its
// offset, as if the bytes went to standard output. A FIFO, a device or any other file that
// is not regular is written in place.
//
// A regular file is rewritten in place, keeping its inode, when replacing it would lose
// something: it has other hard links, its owner or its attributes cannot be given to a new
// file, no temporary file can be made beside it (a folder the user may not write, a name too
// long for the suffix), or the rename is refused (a file bind-mounted over the name). That
// path is as safe as the rename: the whole result is gathered first (in memory up to a limit,
// then in $TMPDIR, or /tmp when $TMPDIR cannot take it), the file-size limit is checked, the
// old bytes are copied, holes kept, to a named and synced file (RewriteBackup) and the disk
// space reserved before the file is touched; a failure part-way puts them back and says so,
// and a process killed part-way leaves the copy for RestoreInterruptedRewrites. A termination
// signal, whichever thread takes it, waits until the file is whole. A file that must be
// rewritten in place but cannot be read (so its old bytes cannot be kept) is refused before it
// is touched, as is a file the user may not write, with the system's reason, as the shell's
// ">" would.
class FileReplacer
{
public:
    // Bytes of the result kept in memory for the in-place path before they go to a file in
    // $TMPDIR.
    static constexpr std::size_t DefaultKeptInMemory = std::size_t(32) << 20;

    // Prepares the target (temporary file or in place); throws FileReplaceError.
    // An in-place rewrite spills beyond keptInMemory to spillFolder (empty: $TMPDIR).
    explicit FileReplacer(const std::string &path, std::size_t keptInMemory = DefaultKeptInMemory,
                          std::string spillFolder = {});
    // Whether the bytes reach the target as they are written (a FIFO, a device, one of our
    // descriptors) instead of only at commit.
    bool streamsAsWritten() const
    {
        return m_mode == Mode::WriteThrough || m_mode == Mode::OwnDescriptor;
    }
    // Without commit: removes the temporary file; the old file is untouched.
    ~FileReplacer();
    FileReplacer(const FileReplacer &) = delete;
    FileReplacer &operator=(const FileReplacer &) = delete;

    // Streams bytes; throws FileReplaceError.
    void write(std::string_view bytes);
    // Flushes, syncs and renames (or finishes in place); throws FileReplaceError.
    void commit();

private:
    enum class Mode {
        Replace,        // through a temporary file, renamed at commit
        RewriteInPlace, // an existing regular file, rewritten from the gathered result at commit
        CreateInPlace,  // a new file made in place, removed again without commit
        WriteThrough,   // a FIFO, a device or the like, written as bytes come
        OwnDescriptor   // a copy of one of our descriptors, written as standard output is
    };

    void open();
    void abandon();
    [[noreturn]] void fail(int error) const;
    [[noreturn]] void fail(const std::string &reason) const;
    void openRegular(const std::string &target, const struct stat &info);
    void openInPlace(int fd, bool readable);
    void openMissing(const std::string &target);
    void openOwnDescriptor(const std::string &target, int fd);
    int createTemporary(const std::string &folder, mode_t mode);
    void dropTemporary();
    void writeOut(std::string_view bytes);
    void flushBuffer();
    void rewriteInPlace();
    void rewriteFromTemporary();
    // Rewrites the file open as fd to size bytes, which writeNew puts at its start (0 or the
    // error), keeping the old bytes safe meanwhile.
    void rewrite(int fd, std::uint64_t size, const std::function<int(int)> &writeNew);
    void finishReplacement();
    void closeDescriptor(bool durable);

    std::string m_path;
    std::string m_target;
    std::string m_temporary;
    std::string m_buffer;
    std::optional<SpillBuffer> m_result; // the in-place path's whole result
    std::size_t m_keptInMemory;
    std::string m_spillFolder;
    Mode m_mode = Mode::WriteThrough;
    int m_fd = -1;
    int m_source = -1;             // the file being replaced, whose attributes the new one takes
    mode_t m_fileMode = 0;         // its mode bits, set again after the bytes are in
    bool m_readable = false;       // the file itself can be read, to keep its old bytes
    CleanupRegistration m_cleanup; // the file a termination signal must remove
    bool m_committed = false;
};

// Writes the bytes to path as FileReplacer does, in one call; throws FileReplaceError.
void ReplaceFile(const std::string &path, std::string_view bytes);
