#include "engine/JobRunner.h"

#include "engine/WorkerThread.h"

#include <chrono>

void RunJobOnWorker(const std::function<void(const JobContext &)> &body, JobContext context,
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
