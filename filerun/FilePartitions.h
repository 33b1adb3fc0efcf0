#pragma once

#include "engine/KeyPartitions.h"
#include "engine/OutOfCoreRun.h"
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
    uint64_t records(std::size_t partition) const override
    {
        return m_files[partition].size() / sizeof(KeyRecord);
    }
    void load(std::size_t partition, uint64_t first, std::span<KeyRecord> records) override;
    // The bytes the partitions take on disk.
    uint64_t bytes() const;

private:
    std::vector<UnnamedFile> m_files;
};

// The buckets of an out-of-core shuffle as unnamed files in the temporary folder.
class FileBuckets final : public ShuffleBuckets
{
public:
    // Throws std::system_error naming the folder when it cannot hold files.
    FileBuckets(const std::string &folder, std::size_t count);

    std::size_t count() const override { return m_files.size(); }
    void append(std::size_t bucket, std::string_view bytes) override
    {
        m_files[bucket].append(bytes);
    }
    uint64_t size(std::size_t bucket) const override { return m_files[bucket].size(); }
    void load(std::size_t bucket, std::string &bytes) override;

private:
    std::vector<UnnamedFile> m_files;
};

// An out-of-core run's spill storage: unnamed files in one folder, as many partitions at once
// as the open-file limit leaves room for.
class FileSpillStorage final : public SpillStorage
{
public:
    explicit FileSpillStorage(std::string folder)
        : m_folder(std::move(folder))
    { }
    std::size_t partitionLimit() override;
    std::unique_ptr<KeyPartitions> partitions(std::size_t count) override
    {
        return std::make_unique<FilePartitions>(m_folder, count);
    }
    std::unique_ptr<ShuffleBuckets> buckets(std::size_t count) override
    {
        return std::make_unique<FileBuckets>(m_folder, count);
    }

private:
    std::string m_folder;
};

// Allows this process as many open files as the system lets it have, so that a run with many
// partitions can keep them all open; returns the new limit.
uint64_t RaiseOpenFileLimit();
