#pragma once

#include <vector>

class MessagePump;
class WorkerThread;

// The workers of one dialog: asks them all to stop and waits for their end, delivering their
// messages meanwhile.
class WorkerManager
{
public:
    // pump, when given, delivers while WaitAll waits.
    explicit WorkerManager(MessagePump *pump = nullptr);
    // Stops and waits for every worker that is still running.
    ~WorkerManager();
    WorkerManager(const WorkerManager &) = delete;
    WorkerManager &operator=(const WorkerManager &) = delete;

    // Makes a worker one of this manager's; it must outlive the manager.
    void add(WorkerThread *thread);
    // Asks every worker that has not ended to stop, waking one that waits for buffer room.
    // Returns at once.
    void TerminateAll();
    // Returns once every worker has ended, at once if none runs. Polls with 1 ms pauses and
    // delivers waiting messages meanwhile, but handles no window events.
    void WaitAll();

private:
    MessagePump *m_pump;
    std::vector<WorkerThread *> m_threads;
};
