#include "worker/ProcessJob.h"

#include "engine/CleaningRun.h"
#include "worker/WorkerThread.h"

#include <cstdio>
#include <stdexcept>

namespace {

// The run's progress as the job's messages: each report a umProgress post, each a
// cancellation point.
class PostedProgress final : public RunProgress
{
public:
    explicit PostedProgress(const JobContext &context)
        : m_context(context)
    { }

    void passStarting(RunPass pass) override
    {
        if (m_context.PassStarting)
            m_context.PassStarting(PassName(pass));
    }
    void checkStop() override { m_context.CheckTerminate(); }
    void progress(RunPass pass, int64_t done, int64_t total) override
    {
        m_context.PostProgress(pass, done, total);
    }

private:
    const JobContext &m_context;
};

void runPasses(const JobContext &context)
{
    // Positions and maxima travel as 32-bit numbers, and reading counts the text as the window
    // exports it.
    if (context.Lines->exportedSize() > MaxRunTextSize)
        throw std::length_error(RunTextTooLarge);
    // The result lives in this scope, so it is freed on every path before the error handling
    // runs.
    PostedProgress progress(context);
    GatheredKeywords kept;
    RunCleaning(*context.Lines, context.Operations, *context.Options, progress, kept);
    context.PostFinished(std::move(kept.list()));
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
