#include "worker/WorkerThread.h"

WorkerThread::WorkerThread(Execute execute)
    : m_execute(std::move(execute))
{ }

WorkerThread::~WorkerThread()
{
    Terminate();
    Join();
}

void WorkerThread::Run()
{
    if (m_thread.joinable())
        return;
    m_finished.store(false, std::memory_order_release);
    m_thread = std::thread([this] {
        try {
            m_execute(m_stop);
        } catch (const TerminateException &) {
            // A stop ends the worker silently.
        } catch (...) {
            // The job reports its own failures; nothing else may end the process from here.
        }
        // Release: whoever sees the flag also sees everything the handler wrote.
        m_finished.store(true, std::memory_order_release);
    });
}

void WorkerThread::Terminate()
{
    m_stop.request();
    if (m_onTerminate)
        m_onTerminate();
}

void WorkerThread::Join()
{
    if (m_thread.joinable())
        m_thread.join();
}
