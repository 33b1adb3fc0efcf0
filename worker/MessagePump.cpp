#include "worker/MessagePump.h"

#include <QMetaObject>

#include <atomic>
#include <chrono>
#include <mutex>

namespace {

// While a writer is writing, the UI thread takes its messages for about a frame at a time,
// waiting for them rather than going through its event loop for each batch; then it goes back
// to the event loop to paint and to see a click on Stop, and comes back.
constexpr auto FrameBudget = std::chrono::milliseconds(16);

} // namespace

// What the writing thread reaches the pump through; cut under its mutex before the pump dies.
struct MessagePump::Link
{
    std::mutex mutex;
    MessagePump *pump = nullptr;
    // True from posting a delivery until it begins: one posted delivery at a time is enough,
    // and more would each hold the event loop for a frame.
    std::atomic<bool> posted = false;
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
    if (!m_link->posted.exchange(true, std::memory_order_acq_rel))
        QMetaObject::invokeMethod(this, "deliverPosted", Qt::QueuedConnection);
}

void MessagePump::deliverPosted()
{
    // Cleared before reading: a message written from now on posts the next call.
    m_link->posted.store(false, std::memory_order_release);
    deliver();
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
            // Messages left, or a writer still writing, bring the pump back once the event
            // loop has had its turn. A handler that threw leaves the rest of the messages for
            // the next servicing in the same way.
            if (pump->m_handler && (pump->m_buffer.size() > 0 || pump->m_buffer.isWriting()))
                pump->scheduleDelivery();
        }
    } reset {this};
    // A copy, so that a handler that detaches the pump does not destroy itself mid-call.
    const auto roundEnded = [this] {
        if (const std::function<void()> onDelivered = m_onDelivered)
            onDelivered();
    };
    const auto deadline = MessageBuffer::Clock::now() + FrameBudget;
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
            if (MessageBuffer::Clock::now() >= deadline)
                break;
            left = m_buffer.size();
            if (left == 0) {
                // Waiting for a full buffer wakes this thread once per buffer's worth of
                // messages, and the writer, which fills it, only sleeps once it is full.
                m_buffer.WaitWhileWriting(MessageBuffer::MaxBufferSize, deadline);
                left = m_buffer.size();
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
        const Handler handler = m_handler;
        handler(std::move(message));
    }
    if (inRound && m_handler)
        roundEnded();
}
