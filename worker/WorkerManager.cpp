#include "worker/WorkerManager.h"

#include "worker/MessagePump.h"
#include "worker/WorkerThread.h"

#include <chrono>
#include <thread>

WorkerManager::WorkerManager(MessagePump *pump)
    : m_pump(pump)
{ }

WorkerManager::~WorkerManager()
{
    TerminateAll();
    WaitAll();
}

void WorkerManager::add(WorkerThread *thread)
{
    m_threads.push_back(thread);
}

void WorkerManager::TerminateAll()
{
    for (WorkerThread *thread : m_threads) {
        if (!thread->isFinished())
            thread->Terminate();
    }
}

void WorkerManager::WaitAll()
{
    const auto running = [this] {
        for (WorkerThread *thread : m_threads) {
            if (!thread->isFinished())
                return true;
        }
        return false;
    };
    while (running()) {
        // Deliveries keep a worker that waits for room in the buffer going; window events
        // are left alone, so no click is handled here.
        if (m_pump)
            m_pump->deliver();
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    // Every handler has returned; joining releases the threads at once.
    for (WorkerThread *thread : m_threads)
        thread->Join();
}
