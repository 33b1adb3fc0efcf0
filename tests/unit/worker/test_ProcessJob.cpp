/*
 * Runs ProcessJob on a worker thread and checks the messages it posts, the keyword text it leaves
 * and the exceptions it hands to Notify. The tests of whole runs and of failure go through runJob,
 * which gathers all three in a JobResult. The two stop tests build their own WorkerThread and
 * MessageBuffer, because they must control when the stop comes and when the buffer is read. In
 * those, the data a context points to is declared before the worker, so it outlives the thread.
 */
#include "engine/uCommon.h"
#include "worker/ProcessJob.h"
#include "worker/WorkerThread.h"

#include "tests/support/JobHarness.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace {

struct JobResult
{
    Collected run;
    std::string keywordText;
    std::vector<std::string> notified;
};

JobResult runJob(ProcessFlags operations, std::string text, const COptions &options = {},
                 std::function<void(std::string_view)> passStarting = {})
{
    JobResult result;
    result.keywordText = std::move(text);
    // Rethrowing is the way to reach the exception behind the pointer. A stop is recorded as a
    // fixed word, a failure by its what() text, so tests can compare plain strings.
    auto notify = [&](std::exception_ptr e) {
        try {
            std::rethrow_exception(e);
        } catch (const TerminateException &) {
            result.notified.push_back("terminate");
        } catch (const std::exception &ex) {
            result.notified.push_back(ex.what());
        }
    };
    result.run = RunOnWorker(
        [&](const JobContext &c) {
            // The context arrives const, so the hook is set on a copy.
            JobContext context = c;
            context.PassStarting = passStarting;
            ProcessJob(context);
        },
        operations, &result.keywordText, options, notify);
    return result;
}

TEST(ProcessJob, EmptyTextWithDoAllPostsEveryPassOnce)
{
    const JobResult job = runJob(pfDoAll, "");
    // With no keywords each pass still posts one message, with position and maximum both 0.
    const std::vector<TUpdateMsg> expected = {
        Msg(umProgress, 0, 0, "Preparing list:"),
        Msg(umProgress, 0, 0, "Processed keywords: 0 of 0"),
        Msg(umProgress, 0, 0, "Shuffle keywords: 0 of 0"),
        Msg(umProgress, 0, 0, "Preparing list:"),
        Msg(umFinished),
    };
    EXPECT_EQ(job.run.messages, expected);
    EXPECT_EQ(job.keywordText, "");
}

TEST(ProcessJob, DuplicatesRunsTheFilterPassAndStoresTheResultBeforeFinishing)
{
    const JobResult job = runJob(pfDuplicates, "Buy Car\r\nbuy car\r\nred car");
    // The first message counts bytes: three keywords of 7 and two line breaks of 2 make 25. The
    // later ones count the 2 keywords left once "buy car" is dropped as a duplicate of "Buy Car".
    const std::vector<TUpdateMsg> expected = {
        Msg(umProgress, 25, 25, "Preparing list:"),
        Msg(umProgress, 2, 2, "Processed keywords: 2 of 2"),
        Msg(umProgress, 2, 2, "Preparing list:"),
        Msg(umFinished),
    };
    EXPECT_EQ(job.run.messages, expected);
    EXPECT_EQ(job.keywordText, "Buy Car\r\nred car\r\n");
    EXPECT_TRUE(job.notified.empty());
}

TEST(ProcessJob, EachOperationSelectsItsPasses)
{
    struct Case
    {
        const char *name;
        ProcessFlags operations;
        std::vector<std::string> texts;
    };
    // The empty text closing each list belongs to the umFinished message.
    const Case cases[] = {
        {"shuffle alone has no filter pass",
         pfShuffle,
         {"Preparing list:", "Shuffle keywords: 2 of 2", "Preparing list:", ""}},
        {"excludes has no shuffle",
         pfExcludes,
         {"Preparing list:", "Processed keywords: 2 of 2", "Preparing list:", ""}},
        {"combined bits",
         pfMaxChars | pfShuffle,
         {"Preparing list:", "Processed keywords: 2 of 2", "Shuffle keywords: 2 of 2",
          "Preparing list:", ""}},
    };
    for (const Case &c : cases) {
        const JobResult job = runJob(c.operations, "a\r\nb");
        EXPECT_EQ(job.run.texts(), c.texts) << c.name;
        EXPECT_EQ(job.run.messages.back().Kind, umFinished) << c.name;
    }
}

TEST(ProcessJob, AFailureIsNotifiedAndPostedAsTheLastMessage)
{
    // Throwing as the shuffle pass starts makes the job fail after the filter pass has already
    // run.
    const JobResult job = runJob(pfDoAll, "a\r\nb", {}, [](std::string_view pass) {
        if (pass == "ShufflePass")
            throw std::bad_alloc();
    });
    ASSERT_FALSE(job.run.messages.empty());
    EXPECT_EQ(job.run.messages.back(), Msg(umError, 0, 0, "Unexpected error has happened"));
    for (const TUpdateMsg &m : job.run.messages)
        EXPECT_NE(m.Kind, umFinished);
    // Notify receives the original exception, while the posted message carries only a general
    // text.
    EXPECT_EQ(job.notified, std::vector<std::string> {std::bad_alloc().what()});
    // The text is as it was given: a stored result would end in a line break, as in the duplicates
    // test.
    EXPECT_EQ(job.keywordText, "a\r\nb");
}

TEST(ProcessJob, AStopDuringTheFilterPassPostsNothingMore)
{
    // The stop is requested from inside the job, so its moment is exact.
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "keyword " + std::to_string(i) + "\r\n";
    const RunText run(text);
    MessageBuffer buffer;
    COptions options;
    std::vector<std::string> notified;
    StopRequest *stopSeen = nullptr;
    WorkerThread worker([&](const StopRequest &stop) {
        JobContext context;
        context.Operations = pfExcludes;
        context.Lines = &run.lines;
        context.Options = &options;
        context.Stop = &stop;
        context.ThreadToVCL = &buffer;
        // Runs on the worker thread; notified needs no lock because the test reads it only after
        // Join.
        context.Notify = [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const TerminateException &) {
                notified.push_back("terminate");
            }
        };
        context.PassStarting = [&](std::string_view pass) {
            if (pass == "FilterPass")
                const_cast<StopRequest &>(*stopSeen).request();
        };
        // Must be set before ProcessJob starts, since PassStarting requests the stop through this
        // pointer.
        stopSeen = const_cast<StopRequest *>(&stop);
        ProcessJob(context);
    });
    worker.setOnTerminate([&] { buffer.WakeWriters(); });
    std::vector<TUpdateMsg> messages;
    worker.Run();
    // Reading while the job runs keeps room in the buffer. The second loop, after Join, collects
    // what was posted between the last empty Read and the thread's end.
    while (!worker.isFinished()) {
        while (auto m = buffer.Read())
            messages.push_back(*m);
        std::this_thread::yield();
    }
    worker.Join();
    while (auto m = buffer.Read())
        messages.push_back(*m);
    ASSERT_FALSE(messages.empty());
    for (const TUpdateMsg &m : messages)
        EXPECT_EQ(m.Text, "Preparing list:");
    // Preparing had reached its end, so the stop took effect at the filter pass and not earlier.
    EXPECT_EQ(messages.back().Position, messages.back().MaxValue);
    EXPECT_EQ(notified, std::vector<std::string> {"terminate"});
    for (const auto &m : messages)
        EXPECT_NE(m.Kind, umFinished);
}

TEST(ProcessJob, AStopWhileTheBufferIsFullEndsTheWorker)
{
    std::string text;
    // The list must be long enough to post more messages than the buffer holds, or the wait for a
    // full buffer below would never end.
    for (int i = 0; i < 100000; ++i)
        text += "keyword number " + std::to_string(i) + "\r\n";
    const RunText run(text);
    MessageBuffer buffer;
    COptions options;
    WorkerThread worker([&](const StopRequest &stop) {
        JobContext context;
        context.Operations = pfDoAll;
        context.Lines = &run.lines;
        context.Options = &options;
        context.Stop = &stop;
        context.ThreadToVCL = &buffer;
        context.Notify = DefaultNotify;
        ProcessJob(context);
    });
    // A worker waiting for room has to be woken to notice the stop; otherwise Join could block for
    // good.
    worker.setOnTerminate([&] { buffer.WakeWriters(); });
    worker.Run();
    // Nobody reads, so the worker ends up waiting for room.
    while (buffer.size() < MessageBuffer::MaxBufferSize)
        std::this_thread::yield();
    worker.Terminate();
    worker.Join();
    auto messages = buffer.ReadAll();
    // The message that was waiting for room is dropped, and no closing message follows it.
    EXPECT_EQ(messages.size(), MessageBuffer::MaxBufferSize);
    for (const auto &m : messages)
        EXPECT_EQ(m->Kind, umProgress);
}

} // namespace
