#pragma once

#include "worker/MessageBuffer.h"
#include "worker/MessagePump.h"
#include "worker/WorkerManager.h"
#include "worker/WorkerThread.h"

#include <functional>

// One job on a worker thread as the window runs it, with everything the two threads share:
// the thread and its stop request, the bounded message buffer the job writes to, the pump that
// hands each message to one handler on the UI thread, and the stop that waits for the job's end
// while delivering its messages. The handler tells progress, the result and errors apart by
// the message's kind.
//
// Destruction detaches delivery first (no message reaches an owner being destroyed), then
// stops and joins the worker (waking it when it waits for room in the buffer), then frees the
// unread messages: the order the members below are declared in.
class WorkerJob
{
public:
    // Runs on the worker with its stop request and the buffer to write messages to; a post
    // to the buffer is a cancellation point.
    using Execute = std::function<void(const StopRequest &stop, MessageBuffer &messages)>;

    explicit WorkerJob(Execute execute);
    ~WorkerJob();
    WorkerJob(const WorkerJob &) = delete;
    WorkerJob &operator=(const WorkerJob &) = delete;

    // Where the messages go, one at a time, in the order written. Set before start().
    void setOnMessage(MessagePump::Handler handler);
    // What runs after each round of deliveries (see MessagePump::setOnDelivered).
    void setOnDelivered(std::function<void()> onDelivered);
    // Starts the job on its thread; returns at once.
    void start();
    // Asks the job to stop and returns once it has ended, delivering its messages meanwhile
    // but handling no window events. At once when it has ended already.
    void stop();
    // True while the handler runs a message.
    bool isDelivering() const { return m_pump.isDelivering(); }

private:
    MessagePump m_pump;
    WorkerThread m_thread;
    WorkerManager m_manager;
};
