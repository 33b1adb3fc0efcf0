#include "engine/ProcessJob.h"

#include "engine/KeywordCodec.h"
#include "engine/KeywordFilter.h"
#include "engine/KeywordShuffle.h"
#include "engine/WorkerThread.h"

#include <cstdio>

namespace {

void passStarting(const JobContext &context, std::string_view pass)
{
    if (context.PassStarting)
        context.PassStarting(pass);
}

void runPasses(const JobContext &context)
{
    // The working list lives in this scope, so it is freed on every path before the error
    // handling runs. It holds where each keyword begins; the passes narrow and reorder it in
    // place, and the text itself is never copied.
    const ProcessFlags operations = context.Operations;
    const KeywordLines &lines = *context.Lines;
    KeywordList list;

    passStarting(context, "TextToKeywordList");
    TextToKeywordList(lines, list, operations & (pfDuplicates | pfDoAll), context);
    if (operations & (pfDoAll | pfExcludes | pfDuplicates | pfMinMaxWords | pfMaxChars)) {
        passStarting(context, "FilterPass");
        FilterPass(lines, list, context);
    }
    if (operations & (pfShuffle | pfDoAll)) {
        passStarting(context, "ShufflePass");
        ShufflePass(list, context);
    }
    passStarting(context, "KeywordListToText");
    KeywordListToText(list, *context.KeptLines, context);
    context.Post(umFinished);
}

} // namespace

void ProcessJob(const JobContext &context)
{
    try {
        runPasses(context);
    } catch (...) {
        if (context.Notify)
            context.Notify(std::current_exception());
        // After a stop this post throws TerminateException, which ends the worker silently.
        context.Post(umError, UnexpectedErrorText);
    }
}

void DefaultNotify(std::exception_ptr error)
{
    try {
        std::rethrow_exception(error);
    } catch (const TerminateException &) {
        // A stop is no error.
    } catch (const std::exception &e) {
        std::fprintf(stderr, "lorvandine: unexpected error on the worker: %s\n", e.what());
    } catch (...) {
        std::fprintf(stderr, "lorvandine: unexpected error on the worker\n");
    }
}
