/*
 * Runs ProcessJob on a real worker and checks the messages it posts, the keywords it leaves and
 * the exceptions it notifies. Most tests go through runJob, which reads messages while the job
 * works. The two stop tests build the worker, buffer and context themselves, because they need to
 * control when the stop comes and whether anybody reads. Across the tests a finished job ends with
 * umFinished, a failed one with umError and a stopped one with neither, and the result appears
 * only after success.
 */
#include "engine/ProcessJob.h"
#include "engine/WorkerThread.h"
#include "engine/uCommon.h"

#include "JobHarness.h"

#include <gtest/gtest.h>

#include <new>
#include <thread>

namespace {

// What one run left behind: the posted messages, the text after the job, and a word for each
// exception passed to Notify.
struct JobResult
{
    Collected run;
    std::string keywordText;
    std::vector<std::string> notified;
};

// Runs the job in text mode, where keywordText is both input and output. The passStarting hook
// receives the name of a pass and may throw to make the job fail at that point.
JobResult runJob(ProcessFlags operations, std::string text, const FilterOptions &options = {},
                 std::function<void(std::string_view)> passStarting = {})
{
    JobResult result;
    result.keywordText = std::move(text);
    auto notify = [&](std::exception_ptr e) {
        try {
            // Rethrowing is the only way to learn the type behind an exception_ptr. A stop has its
            // own handler ahead of the general one, so it is recorded as a fixed word.
            std::rethrow_exception(e);
        } catch (const TerminateException &) {
            result.notified.push_back("terminate");
        } catch (const std::exception &ex) {
            result.notified.push_back(ex.what());
        }
    };
    result.run = RunOnWorker(
        [&](const JobContext &c) {
            // The harness passes the context as const, so the hook is set on a copy.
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
    // The 24 in the first message is the length in bytes: 7 + 2 for the first line, 7 + 1 for the
    // second and 7 for the last. The second line repeats the first but for case, so the later
    // totals are 2. Both kept lines end in CR LF in the result, though the last had no line break
    // in the input.
    const JobResult job = runJob(pfDuplicates, "Buy Car\r\nbuy car\nred car");
    const std::vector<TUpdateMsg> expected = {
        Msg(umProgress, 24, 24, "Preparing list:"),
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
    // The empty text that ends each list belongs to umFinished.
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

// The lines of text as the job splits it, written out independently of the job's parser.
std::vector<std::string> splitLines(std::string_view text)
{
    // Without a byte 0, find gives npos and substr keeps the whole text.
    text = text.substr(0, text.find('\0'));
    std::vector<std::string> lines;
    std::string line;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' || text[i] == '\n') {
            lines.push_back(line);
            line.clear();
            // CR LF is one break, so its LF is skipped. LF CR stays two breaks: "d\n\re" gives
            // "d", an empty line and "e".
            if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
                ++i;
        } else {
            line += text[i];
        }
    }
    // A text that ends in a break adds no empty line, so "one\r\ntwo\r\n" gives two lines.
    if (!line.empty())
        lines.push_back(line);
    return lines;
}

// Runs every input with every operation twice, once rewriting the text and once only selecting
// line numbers. Joining the selected lines must give the rewritten text byte for byte, and the
// messages must agree too.
TEST(ProcessJob, KeptLinesSelectWhatTheTextModeJoins)
{
    std::string many;
    // This makes 450 lines from 150 different keywords, each present three times, with the three
    // kinds of line break taking turns.
    for (int i = 0; i < 450; ++i)
        many += "Keyword " + std::to_string(i % 150) +
            (i % 3 == 0       ? "\r\n"
                 : i % 3 == 1 ? "\n"
                              : "\r");
    // The explicit length 20 keeps the bytes after the 0 in the string; built from the literal
    // alone it would end at "z".
    const std::pair<const char *, std::string> inputs[] = {
        {"empty", ""},
        {"CR, LF and CR LF mixed, empty lines kept", "a b\r\rc\n\nA B\r\n\r\nd\n\re"},
        {"ends with a line break", "one\r\ntwo\r\n"},
        {"stops at the first byte 0", std::string("x y\nX Y\nz\0after\nmore", 20)},
        {"case duplicates, Windows-1251 letters",
         "\xEA\xF3\xEF\xE8\xF2\xFC\r\n\xCA\xD3\xCF\xC8\xD2\xDC\r\nbuy\r\nBUY"},
        {"hundreds of lines, duplicates and progress", many},
    };
    const ProcessFlags operations[] = {
        pfExcludes, pfDuplicates, pfMinMaxWords,           pfMaxChars,
        pfDoAll,    pfShuffle,    pfDuplicates | pfShuffle};
    FilterOptions options;
    options.ExcludeList = {"7", "C"};
    options.MinWord = 2;
    options.MaxWord = 2;
    options.MaxChars = 6;
    for (const auto &[name, input] : inputs) {
        const std::vector<std::string> lines = splitLines(input);
        for (const ProcessFlags operation : operations) {
            SCOPED_TRACE(std::string(name) + ", operations " + std::to_string(operation));
            std::string text = input;
            // Both runs start from the same seed, otherwise their shuffles would differ and the
            // comparison would mean nothing.
            SeedRandom(42);
            const Collected textMode = RunOnWorker(ProcessJob, operation, &text, options);

            std::string kept = input;
            // The -1 is no valid line number, so a job that leaves old contents in the list fails
            // the range check below, even when the input is empty.
            std::vector<int32_t> keptLines = {-1};
            SeedRandom(42);
            const Collected selectionMode = RunOnWorker(
                [&](const JobContext &c) {
                    JobContext context = c;
                    // Giving the job a list to fill is what selects the second mode; the text must
                    // then stay as it was.
                    context.KeptLines = &keptLines;
                    ProcessJob(context);
                },
                operation, &kept, options);

            EXPECT_EQ(selectionMode.messages, textMode.messages);
            EXPECT_EQ(kept, input);
            std::string joined;
            for (const int32_t line : keptLines) {
                ASSERT_GE(line, 0);
                ASSERT_LT(std::size_t(line), lines.size());
                joined += lines[std::size_t(line)] + "\r\n";
            }
            EXPECT_EQ(joined, text);
        }
    }
}

TEST(ProcessJob, AFailureIsNotifiedAndPostedAsTheLastMessage)
{
    // The hook throws as the shuffle is about to start, when the filter pass has already run. The
    // text must still be the original, which shows that no partial result is stored.
    const JobResult job = runJob(pfDoAll, "a\r\nb", {}, [](std::string_view pass) {
        if (pass == "ShufflePass")
            throw std::bad_alloc();
    });
    ASSERT_FALSE(job.run.messages.empty());
    // The posted text is a general one, while Notify receives the exception itself with its own
    // what().
    EXPECT_EQ(job.run.messages.back(), Msg(umError, 0, 0, "Unexpected error has happened"));
    for (const TUpdateMsg &m : job.run.messages)
        EXPECT_NE(m.Kind, umFinished);
    EXPECT_EQ(job.notified, std::vector<std::string> {std::bad_alloc().what()});
    EXPECT_EQ(job.keywordText, "a\r\nb");
}

TEST(ProcessJob, AStopDuringTheFilterPassPostsNothingMore)
{
    // The stop is requested from inside the job, so its moment is exact.
    std::string text;
    for (int i = 0; i < 500; ++i)
        text += "keyword " + std::to_string(i) + "\r\n";
    // The context holds pointers to these lines, the list, the buffer and the options, so they are
    // declared before the worker and outlive its Join.
    const RunText run(text);
    KeywordList kept;
    MessageBuffer buffer;
    FilterOptions options;
    std::vector<std::string> notified;
    StopRequest *stopSeen = nullptr;
    WorkerThread worker([&](const StopRequest &stop) {
        JobContext context;
        context.Operations = pfExcludes;
        context.Lines = &run.lines;
        context.KeptLines = &kept;
        context.Options = &options;
        context.Stop = &stop;
        context.ThreadToVCL = &buffer;
        context.Notify = [&](std::exception_ptr e) {
            try {
                std::rethrow_exception(e);
            } catch (const TerminateException &) {
                notified.push_back("terminate");
            }
        };
        context.PassStarting = [&](std::string_view pass) {
            // The hook runs on the worker's own thread just before the filter pass, so the first
            // check for a stop after this point ends the job.
            if (pass == "FilterPass")
                const_cast<StopRequest &>(*stopSeen).request();
        };
        // Set before ProcessJob starts, because the hook dereferences it.
        stopSeen = const_cast<StopRequest *>(&stop);
        ProcessJob(context);
    });
    worker.setOnTerminate([&] { buffer.WakeWriters(); });
    std::vector<TUpdateMsg> messages;
    worker.Run();
    while (!worker.isFinished()) {
        // Reading goes on while the job runs, so a full buffer cannot hold it up before it reaches
        // the filter pass.
        while (auto m = buffer.Read())
            messages.push_back(*m);
        std::this_thread::yield();
    }
    worker.Join();
    // The worker may post between the last empty Read and its end, so what remains is collected
    // after Join.
    while (auto m = buffer.Read())
        messages.push_back(*m);
    ASSERT_FALSE(messages.empty());
    for (const TUpdateMsg &m : messages)
        EXPECT_EQ(m.Text, "Preparing list:");
    // The preparation had reached its total, so the stop took effect after that pass and not
    // within it.
    EXPECT_EQ(messages.back().Position, messages.back().MaxValue);
    EXPECT_EQ(notified, std::vector<std::string> {"terminate"});
    EXPECT_TRUE(kept.empty());
}

TEST(ProcessJob, AStopWhileTheBufferIsFullEndsTheWorker)
{
    std::string text;
    // The list is long enough to make the job post more progress messages than the buffer holds.
    for (int i = 0; i < 100000; ++i)
        text += "keyword number " + std::to_string(i) + "\r\n";
    const RunText run(text);
    KeywordList kept;
    MessageBuffer buffer;
    FilterOptions options;
    WorkerThread worker([&](const StopRequest &stop) {
        JobContext context;
        context.Operations = pfDoAll;
        context.Lines = &run.lines;
        context.KeptLines = &kept;
        context.Options = &options;
        context.Stop = &stop;
        context.ThreadToVCL = &buffer;
        context.Notify = DefaultNotify;
        ProcessJob(context);
    });
    // Without this the stop would leave the worker asleep in Write, and Join would wait for ever.
    worker.setOnTerminate([&] { buffer.WakeWriters(); });
    worker.Run();
    // Nobody reads, so the worker ends up waiting for room.
    while (buffer.size() < MessageBuffer::MaxBufferSize)
        std::this_thread::yield();
    worker.Terminate();
    worker.Join();
    auto messages = buffer.ReadAll();
    EXPECT_EQ(messages.size(), MessageBuffer::MaxBufferSize);
    // Neither umFinished nor umError may follow a stop, and the buffer holds just the progress
    // posted before it.
    for (const auto &m : messages)
        EXPECT_EQ(m->Kind, umProgress);
    EXPECT_TRUE(kept.empty());
}

} // namespace
