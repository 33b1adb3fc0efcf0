#pragma once

#include "engine/Operations.h"
#include "engine/OutOfCoreRun.h"
#include "filerun/KeywordWriter.h"
#include "filerun/LargeInput.h"
#include "settings/uOptions.h"

#include <chrono>
#include <cstdint>
#include <string>
#include <vector>

// A large input's pieces for the engine, numbered by the keywords of the pieces before each.
// The input must read the same each time: its file's size, times and inode are compared before
// each reading, and each piece's checksum with the first reading's; a change throws InputError
// naming the file.
class NumberedPieces final : public KeywordPieces
{
public:
    explicit NumberedPieces(LargeInput &input);
    uint64_t size() const override { return m_input.size(); }
    void rewind() override;
    bool next() override;
    const KeywordLines &piece() const override { return m_input.piece(); }
    uint64_t firstLine() const override { return m_firstLine; }
    uint64_t done() const override { return m_input.done(); }

private:
    struct FileState
    {
        uint64_t device, inode;
        int64_t size, modified, modifiedNs, changed, changedNs;
        bool operator==(const FileState &) const = default;
    };
    FileState fileState() const;
    [[noreturn]] void changed() const;

    LargeInput &m_input;
    FileState m_file;
    uint64_t m_firstLine = 0;
    uint64_t m_count = 0;
    std::vector<uint64_t> m_sums; // each piece's checksum, from the first whole reading
    std::size_t m_piece = 0;
    bool m_recorded = false;
};

// How an out-of-core run may use the machine.
struct RunBudget
{
    uint64_t memory = 256 << 20; // bytes it may hold
    std::string temporaryFolder = "/tmp";
    unsigned threads = 2; // for marking the partitions
};

// The size of the pieces an out-of-core run reads its input in.
std::size_t PieceBytes(const RunBudget &budget);

// Whether an input of this many bytes is cleaned in memory: it must fit twice in the memory
// (the text, its duplicate table, its order), and be under 2 GiB (a keyword in memory is named
// by a 32-bit offset).
bool CleanedInMemory(uint64_t inputBytes, uint64_t memory);

// The steady clock in milliseconds, by which a pass's pace is measured.
inline int64_t NowMilliseconds()
{
    return std::chrono::duration_cast<std::chrono::milliseconds>(
               std::chrono::steady_clock::now().time_since_epoch())
        .count();
}

// How far a pass has come, as both programs show it: "Pass 1 of 3, reading keywords: 120 of
// 3400 MiB, 40 s left" (the time left once some work is done, from the pace so far).
std::string PassStatusText(const std::string &label, uint64_t done, uint64_t total,
                           int64_t spentMilliseconds);

// What an out-of-core run used, for the curious (tests, benchmarks).
struct FileRunFigures
{
    uint64_t partitions = 0;
    uint64_t temporaryBytes = 0; // the most it held on disk at once
    uint64_t lines = 0;
    uint64_t records = 0;      // recorded in the partitions
    uint64_t markingBytes = 0; // the most one partition's marking held
};

// Cleans a file too large to hold into out, in bounded memory, with the same result as a run
// over the list held whole, a shuffle's order included when that run is given shuffleSeed too:
// the engine's out-of-core run over the input's pieces, spilling to unnamed files in the
// temporary folder, marking the partitions on budget.threads threads, reporting to progress
// (whose checkStop may end it). When the result reaches its reader as it is written
// (resultStreamed: standard output, a pipe), the input is known good before its first byte.
// Both programs clean a large file through it.
// Throws EncodingError and InputError for the input, std::system_error naming the temporary
// folder for its faults, TooFewOpenFiles, and what out and progress throw.
FileRunFigures CleanFileToFile(LargeInput &input, ProcessFlags operations, const COptions &options,
                               const RunBudget &budget, KeywordWriter &out, bool resultStreamed,
                               PassProgress &progress, uint64_t shuffleSeed);
