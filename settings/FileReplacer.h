#pragma once

#include <stdexcept>
#include <string>
#include <string_view>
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
// one step: the bytes go to a temporary file in the same folder, which is flushed to the disk,
// given the old file's mode, owner and group, and renamed over it; until commit() the old file
// stays as it was. A symbolic link is followed and its target replaced. A FIFO, a device or
// any other file that is not regular is written in place, and so is a regular file when no
// temporary file can be made beside it (a folder the user may not write, a name too long for
// the suffix) or when its owner could not be kept. A file the user may not write is refused
// with the system's reason, as the shell's ">" would.
class FileReplacer
{
public:
    // Prepares the target (temporary file or in place); throws FileReplaceError.
    explicit FileReplacer(const std::string &path);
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
        RewriteInPlace, // an existing regular file, rewritten from memory at commit
        CreateInPlace,  // a new file made in place, removed again without commit
        WriteThrough    // a FIFO, a device or the like, written as bytes come
    };

    void open();
    void abandon();
    [[noreturn]] void fail(int error) const;
    void openRegular(const std::string &target, mode_t mode, uid_t owner, gid_t group);
    void openMissing(const std::string &target);
    int createTemporary(const std::string &folder, mode_t mode);
    void dropTemporary();
    void writeOut(std::string_view bytes);
    void flushBuffer();
    void rewriteInPlace();
    void closeDescriptor(bool durable);

    std::string m_path;
    std::string m_target;
    std::string m_temporary;
    std::string m_buffer;
    Mode m_mode = Mode::WriteThrough;
    int m_fd = -1;
    int m_slot = -1;
    bool m_committed = false;
};

// Writes the bytes to path as FileReplacer does, in one call; throws FileReplaceError.
void replaceFile(const std::string &path, std::string_view bytes);

// Makes SIGINT, SIGTERM and SIGHUP remove the temporary files of the FileReplacers alive at that
// moment and end the process with 128 + the signal's number. A signal ignored when the program
// started stays ignored.
void removeTemporaryFilesOnTerminationSignals();

// Removes the temporary files that FileReplacer left in folder from processes that no longer
// run (killed part-way through a write); returns how many it removed.
int removeStaleTemporaryFiles(const std::string &folder);

// Whether name is the name FileReplacer gives its temporary files.
bool isTemporaryFileName(std::string_view name);
