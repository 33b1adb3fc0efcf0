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

// The line numbers of kept, a list drawn in order from list, whose keywords have the given
// line numbers. Each keyword views its own line, so the views' starts identify them.
std::vector<int32_t> keptLineNumbers(const KeywordList &kept, const KeywordList &list,
                                     const std::vector<int32_t> &lineNumbers)
{
    std::vector<int32_t> lines;
    lines.reserve(kept.size());
    std::size_t j = 0;
    for (std::string_view keyword : kept) {
        while (list[j].data() != keyword.data())
            ++j;
        lines.push_back(lineNumbers[j++]);
    }
    return lines;
}

void runPasses(const JobContext &context)
{
    // The working lists live in this scope, so they are freed on every path before the
    // error handling runs.
    const ProcessFlags operations = context.Operations;
    const bool selection = context.KeptLines != nullptr;
    KeywordList keywordList;
    KeywordList keptList;
    KeywordList shuffledList;
    // With a selection asked for, the line numbers of the current list.
    std::vector<int32_t> lines;

    passStarting(context, "TextToKeywordList");
    TextToKeywordList(*context.KeywordText, keywordList, operations & (pfDuplicates | pfDoAll),
                      context, selection ? &lines : nullptr);
    const KeywordList *current = &keywordList;
    if (operations & (pfDoAll | pfExcludes | pfDuplicates | pfMinMaxWords | pfMaxChars)) {
        passStarting(context, "FilterPass");
        FilterPass(*current, keptList, context);
        if (selection) {
            lines = keptLineNumbers(keptList, keywordList, lines);
            keywordList = {};
        }
        current = &keptList;
    }
    if (operations & (pfShuffle | pfDoAll)) {
        passStarting(context, "ShufflePass");
        if (selection) {
            std::vector<int32_t> shuffled;
            ShufflePass(lines, shuffled, context);
            lines = std::move(shuffled);
        } else {
            ShufflePass(*current, shuffledList, context);
            current = &shuffledList;
        }
    }
    passStarting(context, "KeywordListToText");
    if (selection) {
        KeywordLinesToSelection(lines, *context.KeptLines, context);
    } else {
        std::string result = KeywordListToText(*current, context);
        // The lists view the old text; they are not used once it is replaced.
        *context.KeywordText = std::move(result);
    }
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
