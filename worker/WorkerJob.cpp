#include "worker/WorkerJob.h"

#include <utility>

WorkerJob::WorkerJob(Execute execute)
    : m_thread([this, execute = std::move(execute)](const StopRequest &stop) {
        // While the job writes, the UI thread waits for its messages in batches.
        const MessageBuffer::Writing writing(m_pump.buffer());
        execute(stop, m_pump.buffer());
    })
    , m_manager(&m_pump)
{
    // A job that waits for room in a full buffer hears the stop at once.
    m_thread.setOnTerminate([this] { m_pump.buffer().WakeWriters(); });
    m_manager.add(&m_thread);
}

WorkerJob::~WorkerJob()
{
    m_pump.detach();
    stop();
}

void WorkerJob::setOnMessage(MessagePump::Handler handler)
{
    m_pump.setOnCanRead(std::move(handler));
}

void WorkerJob::setOnDelivered(std::function<void()> onDelivered)
{
    m_pump.setOnDelivered(std::move(onDelivered));
}

void WorkerJob::start()
{
    // Everything the job reads is written before this; starting the thread publishes it.
    m_thread.Run();
}

void WorkerJob::stop()
{
    m_manager.TerminateAll();
    m_manager.WaitAll();
}
