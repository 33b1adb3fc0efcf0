#pragma once

#include "files/UnnamedFile.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

// Bytes gathered in order: in memory up to a limit, beyond it in an unnamed file in the given
// folder, else $TMPDIR (or /tmp), that disappears with the process, however it ends. A $TMPDIR that
// cannot take them (missing, no folder, read-only, full) gives way to /tmp. Errors are
// std::system_error, their what() naming the folders that failed.
class SpillBuffer
{
public:
    explicit SpillBuffer(std::size_t memoryLimit, std::string folder = {});
    SpillBuffer(const SpillBuffer &) = delete;
    SpillBuffer &operator=(const SpillBuffer &) = delete;

    void append(std::string_view bytes);
    std::uint64_t size() const { return (m_file ? m_file->size() : 0) + m_held; }
    // Hands the bytes over from the first, in pieces of at most a few megabytes.
    void forEachPiece(const std::function<void(std::string_view)> &take) const;
    // Whether the bytes went to the disk.
    bool spilled() const { return m_file.has_value(); }

private:
    void spill();
    void appendToFile(std::string_view bytes);
    void moveToFallback(const std::system_error &failure);
    [[noreturn]] void throwNamingBothFolders(const std::system_error &failure) const;

    // All the bytes, in pieces that never move once filled; once spilled, the tail not yet
    // written out.
    std::vector<std::string> m_pieces;
    std::size_t m_held = 0;
    std::size_t m_limit;
    std::string m_folder; // where it spills; empty for the default
    std::optional<UnnamedFile> m_file;
    std::string m_fallbackReason; // why $TMPDIR gave way to /tmp
};
