#pragma once

#include <atomic>
#include <exception>
#include <functional>
#include <thread>

// Raised on the worker when a stop has been requested; it ends the job silently.
class TerminateException : public std::exception
{
public:
    const char *what() const noexcept override { return ""; }
};

// The stop request of one worker, set by the user-interface thread.
class StopRequest
{
public:
    void request() { m_requested.store(true, std::memory_order_release); }
    bool isRequested() const { return m_requested.load(std::memory_order_acquire); }
    // Returns at once unless a stop has been requested; then throws TerminateException.
    void CheckTerminate() const
    {
        if (isRequested())
            throw TerminateException();
    }

private:
    std::atomic<bool> m_requested {false};
};

// A worker that runs one handler once on its own thread and can be asked to stop.
class WorkerThread
{
public:
    using Execute = std::function<void(const StopRequest &)>;

    explicit WorkerThread(Execute execute);
    // Asks the worker to stop and waits for its end.
    ~WorkerThread();
    WorkerThread(const WorkerThread &) = delete;
    WorkerThread &operator=(const WorkerThread &) = delete;

    // Starts the handler on a new thread and returns at once; only the first call starts it.
    void Run();
    // Asks the worker to stop; onTerminate (set before Run) is called afterwards, so that a
    // worker waiting for room in a buffer can be woken. Returns at once.
    void Terminate();
    // True once the handler has returned (or when it never started).
    bool isFinished() const { return m_finished.load(std::memory_order_acquire); }
    // Waits for the handler's end and joins the thread.
    void Join();

    void setOnTerminate(std::function<void()> onTerminate)
    {
        m_onTerminate = std::move(onTerminate);
    }
    const StopRequest &stopRequest() const { return m_stop; }

private:
    Execute m_execute;
    std::function<void()> m_onTerminate;
    StopRequest m_stop;
    std::atomic<bool> m_finished {true};
    std::thread m_thread;
};
