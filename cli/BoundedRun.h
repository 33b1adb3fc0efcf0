#pragma once

#include "cli/CleanerJob.h"
#include "cli/LargeInput.h"
#include "cli/StatusLine.h"
#include "engine/Operations.h"
#include "settings/uOptions.h"

#include <cstdint>
#include <cstdio>
#include <string>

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

// Shows an out-of-core run's passes on standard error with the bytes done and the time left,
// at most ten times a second: rewritten in place on a terminal, one line each otherwise.
class PassMeter
{
public:
    explicit PassMeter(std::FILE *err);
    // A pass begins: its label and the amount of its work, in bytes.
    void begin(std::string label, uint64_t total);
    void report(uint64_t done);
    // Ends the pass with its last figure.
    void end();

private:
    void show(uint64_t done);

    StatusLine m_line;
    std::string m_label;
    uint64_t m_total = 0;
    int64_t m_began = 0;
    int64_t m_lastShown = 0;
    uint64_t m_lastDone = ~uint64_t(0);
};

// What an out-of-core run used, for the curious (tests, benchmarks).
struct BoundedRunFigures
{
    uint64_t partitions = 0;
    uint64_t temporaryBytes = 0; // the most it held on disk at once
    uint64_t lines = 0;
};

// Cleans a list too large to hold, in bounded memory, with the same result as a run over the
// list held whole (the random order after --shuffle aside, which is as random but another):
// the engine's out-of-core run over the input's pieces, spilling to unnamed files in the
// temporary folder, marking the partitions on budget.threads threads, drawing from the
// process-wide generator. meter may be null.
// Throws EncodingError and InputError for the input, std::system_error naming the temporary
// folder for its faults, and what out throws.
BoundedRunFigures RunBoundedCleaner(LargeInput &input, ProcessFlags operations,
                                    const COptions &options, const RunBudget &budget,
                                    KeywordWriter &out, PassMeter *meter);
