#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

// A temporary file with no name in a folder: it disappears with its descriptor, however the
// process ends (a kill, a crash), so nothing is ever left behind to remove. Errors are
// std::system_error whose what() names the folder.
class UnnamedFile
{
public:
    // Opens one in folder; throws when the folder is missing, no folder, not writable.
    explicit UnnamedFile(std::string folder);
    ~UnnamedFile();
    UnnamedFile(UnnamedFile &&other) noexcept;
    UnnamedFile &operator=(UnnamedFile &&other) noexcept;
    UnnamedFile(const UnnamedFile &) = delete;
    UnnamedFile &operator=(const UnnamedFile &) = delete;

    // Adds bytes at the end; a full disk is an error naming the folder.
    void append(std::string_view bytes);
    // Reads up to size bytes at offset into data; returns how many (0 at the end).
    std::size_t readAt(char *data, std::size_t size, uint64_t offset) const;
    // Reads the first size bytes into data; a file shorter than that (cut behind our back) is
    // an error naming the folder.
    void readStart(char *data, std::size_t size) const;
    // The same for size bytes at offset.
    void readExactly(char *data, std::size_t size, uint64_t offset) const;
    uint64_t size() const { return m_size; }
    // The file's descriptor, for reading it as a file.
    int descriptor() const { return m_fd; }
    const std::string &folder() const { return m_folder; }

private:
    [[noreturn]] void fail(int error) const;

    std::string m_folder;
    int m_fd = -1;
    uint64_t m_size = 0;
};
