#pragma once

#include "engine/CleaningRun.h"
#include "engine/KeyPartitions.h"
#include "engine/KeywordLines.h"
#include "engine/Operations.h"
#include "engine/uCommon.h"
#include "settings/uOptions.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

// The one out-of-core run: a list too large to hold cleaned in bounded memory with the same
// result as a run over the list held whole, a shuffle's order included for one seed. Its
// callers supply where the list comes from, where it spills, what runs the partitions, how far
// it has come and where the result goes; the passes are here alone.

// A list too large to hold, read as often as the run needs, piece by piece: each piece is whole
// keywords, and knows the number of its first keyword in the whole list.
class KeywordPieces
{
public:
    virtual ~KeywordPieces() = default;
    // The list's size in bytes: what sizes the run and the work of a pass that reads it.
    virtual uint64_t size() const = 0;
    // Starts again from the first piece.
    virtual void rewind() = 0;
    // Reads the next piece; false after the last.
    virtual bool next() = 0;
    // The current piece's keywords.
    virtual const KeywordLines &piece() const = 0;
    // The number of the current piece's first keyword in the list, counted from 0.
    virtual uint64_t firstLine() const = 0;
    // The list's bytes read so far.
    virtual uint64_t done() const = 0;
};

// Where a shuffle scatters the kept keywords: buckets of bytes, each small enough to sort in
// memory.
class ShuffleBuckets
{
public:
    virtual ~ShuffleBuckets() = default;
    virtual std::size_t count() const = 0;
    // Adds bytes to the end of a bucket.
    virtual void append(std::size_t bucket, std::string_view bytes) = 0;
    // The bytes a bucket holds.
    virtual uint64_t size(std::size_t bucket) const = 0;
    // A bucket's bytes, as appended.
    virtual void load(std::size_t bucket, std::string &bytes) = 0;
};

// Where a run spills what does not fit in memory. The run asks for each store when it needs it
// and drops it when it is done with it, so the two never take the disk at once.
class SpillStorage
{
public:
    virtual ~SpillStorage() = default;
    // The most partitions, or buckets, it can keep at once.
    virtual std::size_t partitionLimit() = 0;
    virtual std::unique_ptr<KeyPartitions> partitions(std::size_t count) = 0;
    virtual std::unique_ptr<ShuffleBuckets> buckets(std::size_t count) = 0;
};

// Runs the tasks of a pass that need nothing of each other (marking the partitions): on the
// calling thread, a pool, or other machines.
class PassExecutor
{
public:
    virtual ~PassExecutor() = default;
    // Calls task(i) once for every i below count, in any order and on any threads, and returns
    // when all have returned; meanwhile calls poll() on the calling thread now and then, and
    // at least once. Neither throws.
    virtual void run(std::size_t count, const std::function<void(std::size_t)> &task,
                     const std::function<void()> &poll) = 0;
};

// The tasks one after another on the calling thread, polled after each.
class InlineExecutor final : public PassExecutor
{
public:
    void run(std::size_t count, const std::function<void(std::size_t)> &task,
             const std::function<void()> &poll) override;
};

// The passes of an out-of-core run, in the order they come; those a run needs are numbered
// from 1.
enum class OutOfCorePass {
    Checking,        // the list read once for faults before any result is written; its bytes
    RecordingKeys,   // each keyword's key to its partition; counts the list's bytes
    MarkingKept,     // the partitions judged, the kept lines marked; counts the records' bytes
    Keeping,         // the list read again, the kept keywords handed over; counts its bytes
    Scattering,      // the same, the kept keywords scattered by their keys; counts its bytes
    WritingShuffled, // each bucket sorted and handed over; counts the buckets' bytes
};

// What a pass shows its user: "Pass 2 of 3, finding duplicates".
std::string OutOfCorePassLabel(OutOfCorePass pass, int number, int passes);

// Where an out-of-core run reports how far it has come, from the calling thread only.
class PassProgress
{
public:
    virtual ~PassProgress() = default;
    // A pass begins: which, its number of the run's passes, and its work in bytes.
    virtual void passStarting(OutOfCorePass pass, int number, int passes, uint64_t total) = 0;
    // The pass's bytes done so far: after each piece, each bucket, and while partitions are
    // marked.
    virtual void progress(uint64_t done) = 0;
    // The pass has done all its work.
    virtual void passEnded() = 0;
    // A point where the run may be ended: after each piece and bucket, and while partitions are
    // marked. Throws to end it.
    virtual void checkStop() { }
};

// Where an out-of-core run hands its result, in output order: starts name the keywords of the
// lines given last to useLines (each piece in turn, then each shuffled bucket).
class KeptPieceKeywords : public KeptKeywords
{
public:
    virtual void useLines(const KeywordLines &lines) = 0;
};

// Thrown when the pieces read again do not hold the lines they held the first time.
class PiecesChanged : public std::runtime_error
{
public:
    PiecesChanged()
        : std::runtime_error("The keywords changed while they were read")
    { }
};

// What a run is given besides its list and its sinks.
struct OutOfCoreParts
{
    ProcessFlags operations = 0;
    const COptions *options = nullptr;
    uint64_t memory = 256 << 20; // bytes it may hold
    unsigned markingThreads = 1; // tasks the executor runs at once, each with its partition
    SpillStorage *storage = nullptr;
    PassExecutor *executor = nullptr;  // null: the tasks on the calling thread
    uint64_t seed = 0;                 // keys the shuffle's order, as RunCleaning's with it
    const KeywordKey *key = nullptr;   // null: the case-blind fold of the whole keyword
    const KeyKeeper *keeper = nullptr; // null: the first line of each key is kept
    // The result reaches its reader as it is written (standard output, a pipe): the list is
    // read once for faults first when no earlier pass would find them, so that a fault leaves
    // the result empty, as in memory.
    bool checkFirst = false;
};

// What an out-of-core run used, for the curious (tests, benchmarks).
struct OutOfCoreFigures
{
    uint64_t partitions = 0;
    uint64_t temporaryBytes = 0; // the most it held in its spill storage at once
    uint64_t lines = 0;
    uint64_t records = 0;      // recorded in the partitions
    uint64_t markingBytes = 0; // the most one partition's marking held
};

// Thrown when a shuffle needs more buckets than its storage can keep open.
class TooFewOpenFiles : public std::runtime_error
{
public:
    TooFewOpenFiles(std::size_t needed, std::size_t allowed);
};

// How many buckets a shuffle scatters about this many keywords of this many bytes over: a
// power of two, enough that a bucket holds 1 GiB at most on average (the keys spread the
// keywords evenly, and a run takes less than 2) and that one, sorted, fits in half the memory;
// fewer when the storage can keep no more than fileLimit open, down to what 1 GiB buckets
// need. Throws TooFewOpenFiles below that.
std::size_t ShuffleBucketsFor(uint64_t bytes, uint64_t keywords, uint64_t memory,
                              std::size_t fileLimit);

// Cleans the list of pieces as RunCleaning cleans a list held whole and hands the kept
// keywords to kept. Duplicates: pass 1 records each keyword's key and line number in
// partitions chosen by the key (leaving out lines that cannot be the first of their key, when
// the first is kept), pass 2 marks in a bitmap the kept line of each key, one partition a task
// holding no more than its share of the memory, and the next pass reads the pieces again and
// keeps the marked lines. The rules are applied as the pieces are read again. A shuffle puts the
// kept keywords in the order of SeededOrder(parts.seed) over their numbers, the order
// RunCleaning gives with that seed: it scatters them over buckets by their keys' top bits and
// sorts each bucket in memory. Throws std::invalid_argument for missing parts, TooFewOpenFiles
// before any pass, PiecesChanged, std::length_error past 2^40 lines, and what the pieces, the
// storage, the executor's tasks and the sinks throw.
OutOfCoreFigures RunOutOfCore(KeywordPieces &pieces, const OutOfCoreParts &parts,
                              PassProgress &progress, KeptPieceKeywords &kept);
