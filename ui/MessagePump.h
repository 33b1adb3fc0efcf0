#pragma once

#include "engine/MessageBuffer.h"

#include <QObject>

#include <functional>
#include <memory>
#include <vector>

class WorkerThread;

// The user-interface side of a message buffer: hands each message written by a worker to
// one handler on the UI thread, once, in the order written, and only while the UI thread
// services events (its event loop, the loops of modal boxes, processEvents) or calls deliver.
// While a writer holds a MessageBuffer::Writing scope, a delivery waits for its messages for
// about a frame before it lets the event loop run again, and comes back after it.
// A handler may process events or show modal boxes: no second message is delivered before it
// has returned. Destruction detaches the handler, stops delivery and frees unread messages.
class MessagePump : public QObject
{
    Q_OBJECT

public:
    // Receives one message and owns it from then on.
    using Handler = std::function<void(MessageBuffer::MessagePtr message)>;

    explicit MessagePump(QObject *parent = nullptr);
    ~MessagePump() override;

    // The buffer the worker writes to; it lives as long as the pump.
    MessageBuffer &buffer() { return m_buffer; }
    // Sets the handler that messages are delivered to (the OnCanRead notification).
    void setOnCanRead(Handler handler);
    // Sets what runs after each round of deliveries, once the messages that waited as the
    // round began have been handled: a handler can leave what only the screen needs (the
    // last values of a batch) to it.
    void setOnDelivered(std::function<void()> onDelivered);
    // Removes the handlers: nothing more is delivered; messages stay in the buffer.
    void detach();
    // Delivers every waiting message, unless a delivery is already in progress further up
    // the stack, in which case that delivery goes on with them once its handler returns.
    // While a writer writes, goes on taking its messages as they come for about a frame.
    void deliver();
    // True while a handler runs.
    bool isDelivering() const { return m_delivering; }

private:
    struct Link;

    // The posted form of deliver.
    Q_INVOKABLE void deliverPosted();

    void scheduleDelivery();

    MessageBuffer m_buffer;
    std::shared_ptr<Link> m_link;
    Handler m_handler;
    std::function<void()> m_onDelivered;
    bool m_delivering = false;
};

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
