/*
 * Keeps each partition of KeyRecords in an unnamed file of its own, appended in pieces and loaded
 * back whole. Records are written as their raw bytes in memory, with no header, so counts come
 * from file sizes alone.
 */
#include "cli/FilePartitions.h"

#include <cerrno>
#include <system_error>

#include <sys/resource.h>

FilePartitions::FilePartitions(const std::string &folder, std::size_t count)
{
    m_files.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_files.emplace_back(folder);
}

void FilePartitions::append(std::size_t partition, std::span<const KeyRecord> records)
{
    m_files[partition].append(
        std::string_view(reinterpret_cast<const char *>(records.data()), records.size_bytes()));
}

void FilePartitions::load(std::size_t partition, std::vector<KeyRecord> &records)
{
    const UnnamedFile &file = m_files[partition];
    // Replaces whatever the vector held; an empty partition leaves it empty and skips the loop.
    records.resize(file.size() / sizeof(KeyRecord));
    char *data = reinterpret_cast<char *>(records.data());
    const uint64_t size = records.size() * sizeof(KeyRecord);
    for (uint64_t done = 0; done < size;) {
        // A read may deliver less than asked, so each round continues at done.
        const std::size_t got = file.readAt(data + done, std::size_t(size - done), done);
        // A partition shorter than what was written: the file was cut behind our back.
        if (got == 0)
            throw std::system_error(EIO, std::generic_category(),
                                    "temporary file in " + file.folder());
        done += got;
    }
}

uint64_t FilePartitions::bytes() const
{
    uint64_t total = 0;
    for (const UnnamedFile &file : m_files)
        total += file.size();
    return total;
}

uint64_t RaiseOpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        // Raising the soft limit up to the hard one needs no privilege. The value is read back, so
        // a refused raise returns the old limit.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}
