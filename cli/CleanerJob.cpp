/*
 * Streams the kept keywords of one cleaning run into the writer, with a NoProgress object
 * replacing a null meter, and finishes the writer only if the run did not throw.
 */
#include "cli/CleanerJob.h"

void RunCleanerJob(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                   KeywordWriter &out, ProgressMeter *progress, std::optional<uint64_t> shuffleSeed)
{
    WrittenKeywords kept(lines, out);
    if (progress) {
        RunCleaning(lines, operations, options, *progress, kept, nullptr, shuffleSeed);
    } else {
        NoProgress none;
        RunCleaning(lines, operations, options, none, kept, nullptr, shuffleSeed);
    }
    out.finish();
}
