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
    // The working lists live in this scope, so they are freed on every path before the
    // error handling runs.
    const ProcessFlags operations = context.Operations;
    KeywordList keywordList;
    KeywordList keptList;
    KeywordList shuffledList;

    passStarting(context, "TextToKeywordList");
    TextToKeywordList(*context.KeywordText, keywordList, operations & (pfDuplicates | pfDoAll),
                      context);
    const KeywordList *current = &keywordList;
    if (operations & (pfDoAll | pfExcludes | pfDuplicates | pfMinMaxWords | pfMaxChars)) {
        passStarting(context, "FilterPass");
        FilterPass(*current, keptList, context);
        current = &keptList;
    }
    if (operations & (pfShuffle | pfDoAll)) {
        passStarting(context, "ShufflePass");
        ShufflePass(*current, shuffledList, context);
        current = &shuffledList;
    }
    passStarting(context, "KeywordListToText");
    std::string result = KeywordListToText(*current, context);
    // The lists view the old text; they are not used once it is replaced.
    *context.KeywordText = std::move(result);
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
