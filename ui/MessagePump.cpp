#include "ui/MessagePump.h"

#include "engine/WorkerThread.h"

#include <QMetaObject>

#include <exception>

#include <chrono>
#include <mutex>
#include <thread>

namespace {

// How many messages a delivery that found the buffer empty waits to gather, at most 1 ms.
constexpr std::size_t GatheredMessages = 8;

} // namespace

// What the writing thread reaches the pump through; cut under its mutex before the pump dies.
struct MessagePump::Link
{
    std::mutex mutex;
    MessagePump *pump = nullptr;
};

MessagePump::MessagePump(QObject *parent)
    : QObject(parent)
    , m_link(std::make_shared<Link>())
{
    m_link->pump = this;
    // Runs on the writing thread whenever a message lands in an empty buffer. Holding the
    // link's mutex while posting keeps the pump alive until the post is done; the posted call
    // runs on the pump's (UI) thread.
    m_buffer.setOnCanRead([link = m_link] {
        std::lock_guard lock(link->mutex);
        if (link->pump)
            link->pump->scheduleDelivery();
    });
}

MessagePump::~MessagePump()
{
    detach();
    {
        // No writer can post once the link is cut; ~QObject drops a call already posted.
        std::lock_guard lock(m_link->mutex);
        m_link->pump = nullptr;
    }
    m_buffer.Clear();
}

void MessagePump::setOnCanRead(Handler handler)
{
    m_handler = std::move(handler);
    if (m_buffer.size() > 0)
        scheduleDelivery();
}

void MessagePump::setOnDelivered(std::function<void()> onDelivered)
{
    m_onDelivered = std::move(onDelivered);
}

void MessagePump::detach()
{
    m_handler = nullptr;
    m_onDelivered = nullptr;
}

void MessagePump::scheduleDelivery()
{
    // Thread-safe: posting an event is; the call itself runs on the thread of this object.
    // Invoked by name so that the posted call is made and freed inside Qt alone.
    QMetaObject::invokeMethod(this, "deliver", Qt::QueuedConnection);
}

void MessagePump::deliver()
{
    // Re-entrancy guard: a handler that processes events or shows a modal box comes back
    // here; the nested call leaves the waiting messages to this loop, in their order.
    if (m_delivering)
        return;
    m_delivering = true;
    struct Reset
    {
        MessagePump *pump;
        ~Reset()
        {
            pump->m_delivering = false;
            // A handler that threw leaves the rest of the messages for the next servicing.
            if (std::uncaught_exceptions() > 0 && pump->m_handler && pump->m_buffer.size() > 0)
                pump->scheduleDelivery();
        }
    } reset {this};
    // A copy, so that a handler that detaches the pump does not destroy itself mid-call.
    const auto roundEnded = [this] {
        if (const std::function<void()> onDelivered = m_onDelivered)
            onDelivered();
    };
    bool delivered = false;
    // Messages left in the current round: those that waited as it began.
    std::size_t left = 0;
    bool inRound = false;
    while (m_handler) {
        if (left == 0) {
            if (inRound) {
                inRound = false;
                roundEnded();
                continue;
            }
            left = m_buffer.size();
            if (left == 0 && delivered) {
                // A running worker writes its next messages within microseconds. Waiting
                // briefly for a few of them to gather costs the writer one wake-up of this
                // thread per few messages instead of one per message.
                m_buffer.WaitForMessages(GatheredMessages, std::chrono::milliseconds(1));
                left = m_buffer.size();
                delivered = false;
            }
            if (left == 0)
                break;
            inRound = true;
        }
        MessageBuffer::MessagePtr message = m_buffer.Read();
        if (!message) {
            left = 0;
            continue;
        }
        --left;
        delivered = true;
        const Handler handler = m_handler;
        handler(std::move(message));
    }
    if (inRound && m_handler)
        roundEnded();
}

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
