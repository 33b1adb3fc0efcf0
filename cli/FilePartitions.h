#pragma once

#include "engine/KeyPartitions.h"
#include "files/UnnamedFile.h"

#include <string>
#include <vector>

// The partitions of an out-of-core run as unnamed files in the temporary folder: they take
// no clean-up, whatever ends the run.
class FilePartitions final : public KeyPartitions
{
public:
    // Throws std::system_error naming the folder when it cannot hold files.
    FilePartitions(const std::string &folder, std::size_t count);

    std::size_t count() const override { return m_files.size(); }
    void append(std::size_t partition, std::span<const KeyRecord> records) override;
    void load(std::size_t partition, std::vector<KeyRecord> &records) override;
    // The bytes the partitions take on disk.
    uint64_t bytes() const;
    // The number of records in a partition.
    uint64_t records(std::size_t partition) const
    {
        return m_files[partition].size() / sizeof(KeyRecord);
    }

private:
    std::vector<UnnamedFile> m_files;
};

// Allows this process as many open files as the system lets it have, so that a run with many
// partitions can keep them all open; returns the new limit.
uint64_t RaiseOpenFileLimit();
