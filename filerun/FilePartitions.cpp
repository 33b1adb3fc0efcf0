/*
 * Spills an out-of-core run to temporary files, one for each partition or bucket, and works out
 * how many may be open at once. Partitions take fixed-size records as raw bytes and give back a
 * chosen range of them, while a bucket comes back whole.
 */
#include "filerun/FilePartitions.h"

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

void FilePartitions::load(std::size_t partition, uint64_t first, std::span<KeyRecord> records)
{
    // first counts records, not bytes, so it is scaled to a file offset.
    m_files[partition].readExactly(reinterpret_cast<char *>(records.data()), records.size_bytes(),
                                   first * sizeof(KeyRecord));
}

uint64_t FilePartitions::bytes() const
{
    uint64_t total = 0;
    for (const UnnamedFile &file : m_files)
        total += file.size();
    return total;
}

FileBuckets::FileBuckets(const std::string &folder, std::size_t count)
{
    m_files.reserve(count);
    for (std::size_t i = 0; i < count; ++i)
        m_files.emplace_back(folder);
}

void FileBuckets::load(std::size_t bucket, std::string &bytes)
{
    const UnnamedFile &file = m_files[bucket];
    // Sized to the whole bucket, so what the string held before is replaced.
    bytes.resize(std::size_t(file.size()));
    file.readStart(bytes.data(), bytes.size());
}

std::size_t FileSpillStorage::partitionLimit()
{
    // Room is left for the input, the output and the standard streams.
    const uint64_t files = RaiseOpenFileLimit();
    // A limit of 1024 gives 960; 64 or less gives 0 instead of wrapping round.
    return files > 64 ? std::size_t(files - 64) : 0;
}

uint64_t RaiseOpenFileLimit()
{
    rlimit limit {};
    if (::getrlimit(RLIMIT_NOFILE, &limit) != 0)
        return 1024;
    if (limit.rlim_cur < limit.rlim_max) {
        // Only the soft limit is raised, up to the hard one; reading it back gives the limit in
        // force even if the raise was refused.
        limit.rlim_cur = limit.rlim_max;
        ::setrlimit(RLIMIT_NOFILE, &limit);
        ::getrlimit(RLIMIT_NOFILE, &limit);
    }
    return limit.rlim_cur;
}
