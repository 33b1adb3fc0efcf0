#pragma once

#include "tests/support/RunHarness.h"
#include "worker/JobContext.h"
#include "worker/MessageBuffer.h"
#include "worker/ProcessJob.h"
#include "worker/WorkerThread.h"

#include <chrono>
#include <functional>
#include <string>
#include <vector>

// Receives each message the job posts, on the thread that runs the job.
using JobMessageHandler = std::function<void(MessageBuffer::MessagePtr message)>;

// Runs body on a WorkerThread that posts into a fresh MessageBuffer, and hands every message
// to onMessage on the calling thread, in the order posted, until the worker has ended. The
// context gives the operations, text, options and notify function; the runner fills in the
// stop request and the buffer. For callers without a window: benchmarks, fuzz targets and
// tests.
inline void RunJobOnWorker(const std::function<void(const JobContext &)> &body, JobContext context,
                           const JobMessageHandler &onMessage)
{
    MessageBuffer buffer;
    WorkerThread worker([&](const StopRequest &stop) {
        context.Stop = &stop;
        context.ThreadToVCL = &buffer;
        body(context);
    });
    worker.setOnTerminate([&] { buffer.WakeWriters(); });
    worker.Run();
    for (;;) {
        // Reading the flag before draining: once it is set, every message is in the buffer.
        const bool finished = worker.isFinished();
        for (auto &message : buffer.ReadAll())
            onMessage(std::move(message));
        if (finished)
            break;
        // Half a buffer at a time: one wake-up per many messages, and the writer never waits
        // for room while the reader sleeps.
        buffer.WaitForMessages(MessageBuffer::MaxBufferSize / 2, std::chrono::milliseconds(1));
    }
    worker.Join();
}

// What a body run on the real worker and buffer posted, in order.
struct Collected
{
    std::vector<TUpdateMsg> messages;
    std::vector<std::string> texts() const
    {
        std::vector<std::string> result;
        for (const TUpdateMsg &m : messages)
            result.push_back(m.Text);
        return result;
    }
};

// Runs body on a WorkerThread with a fresh buffer, reading every message on this thread
// until the worker has ended. The run reads keywordText; when it finishes, keywordText is
// replaced by its result joined with CR LF after every keyword.
inline Collected RunOnWorker(const std::function<void(const JobContext &)> &body,
                             ProcessFlags operations = 0, std::string *keywordText = nullptr,
                             const COptions &options = {}, NotifyFunction notify = {})
{
    Collected collected;
    const RunText text(keywordText ? *keywordText : std::string());
    KeywordList kept;
    bool finished = false;
    RunJobOnWorker(
        body,
        {.Operations = operations, .Lines = &text.lines, .Options = &options, .Notify = notify},
        [&](MessageBuffer::MessagePtr message) {
            if (message->Kind == umFinished) {
                finished = true;
                kept = std::move(message->Kept);
            }
            collected.messages.push_back(*message);
        });
    if (finished && keywordText)
        *keywordText = text.join(kept);
    return collected;
}

// A TUpdateMsg for comparisons.
inline TUpdateMsg Msg(int32_t kind, int32_t position = 0, int32_t maxValue = 0,
                      std::string text = {})
{
    return TUpdateMsg {kind, position, maxValue, std::move(text)};
}

inline bool operator==(const TUpdateMsg &a, const TUpdateMsg &b)
{
    return a.Kind == b.Kind && a.Position == b.Position && a.MaxValue == b.MaxValue &&
        a.Text == b.Text;
}

inline std::ostream &operator<<(std::ostream &out, const TUpdateMsg &m)
{
    return out << "{" << m.Kind << ", " << m.Position << ", " << m.MaxValue << ", \"" << m.Text
               << "\"}";
}
