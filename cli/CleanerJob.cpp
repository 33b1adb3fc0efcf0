#include "cli/CleanerJob.h"

void RunCleanerJob(const KeywordLines &lines, ProcessFlags operations, const COptions &options,
                   KeywordWriter &out, ProgressMeter *progress)
{
    WrittenKeywords kept(lines, out);
    if (progress) {
        RunCleaning(lines, operations, options, *progress, kept);
    } else {
        NoProgress none;
        RunCleaning(lines, operations, options, none, kept);
    }
    out.finish();
}
