#include "engine/MessageBuffer.h"

#include "engine/WorkerThread.h"

#include <algorithm>
#include <thread>

namespace {

// Yields for a short while until ready() holds. When the other side runs on another core it
// usually makes progress within microseconds, which is far cheaper than sleeping on the
// condition variable and being woken for every few messages.
template<typename Ready>
void spinUntil(Ready ready)
{
    for (int i = 0; i < 200 && !ready(); ++i)
        std::this_thread::yield();
}

} // namespace

void MessageBuffer::Write(MessagePtr message, const StopRequest &stop)
{
    bool wasEmpty = false;
    bool wakeReader = false;
    spinUntil([&] {
        return stop.isRequested() || m_size.load(std::memory_order_relaxed) < MaxBufferSize;
    });
    {
        std::unique_lock lock(m_mutex);
        // The stop is checked under the lock that WakeWriters takes, so a request made while
        // this writer is about to wait cannot be missed. On a stop, message is freed here.
        m_notFull.wait(lock,
                       [&] { return stop.isRequested() || m_messages.size() < MaxBufferSize; });
        stop.CheckTerminate();
        wasEmpty = m_messages.empty();
        m_messages.push_back(std::move(message));
        m_size.store(m_messages.size(), std::memory_order_relaxed);
        wakeReader = m_messages.size() >= m_wanted;
    }
    if (wakeReader)
        m_notEmpty.notify_one();
    if (wasEmpty && m_onCanRead)
        m_onCanRead();
}

MessageBuffer::MessagePtr MessageBuffer::Read()
{
    MessagePtr message;
    {
        std::lock_guard lock(m_mutex);
        if (m_messages.empty())
            return nullptr;
        message = std::move(m_messages.front());
        m_messages.pop_front();
        m_size.store(m_messages.size(), std::memory_order_relaxed);
    }
    m_notFull.notify_one();
    return message;
}

std::deque<MessageBuffer::MessagePtr> MessageBuffer::ReadAll()
{
    std::deque<MessagePtr> messages;
    {
        std::lock_guard lock(m_mutex);
        messages.swap(m_messages);
        m_size.store(0, std::memory_order_relaxed);
    }
    m_notFull.notify_all();
    return messages;
}

bool MessageBuffer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout)
{
    const std::size_t wanted = std::min(std::max<std::size_t>(count, 1), MaxBufferSize);
    spinUntil([&] { return m_size.load(std::memory_order_relaxed) >= wanted; });
    std::unique_lock lock(m_mutex);
    m_wanted = wanted;
    m_notEmpty.wait_for(lock, timeout, [&] { return m_messages.size() >= m_wanted; });
    m_wanted = 1;
    return !m_messages.empty();
}

void MessageBuffer::WakeWriters()
{
    // Taking the lock orders this wake-up after a writer's check of the stop request.
    std::lock_guard lock(m_mutex);
    m_notFull.notify_all();
}

void MessageBuffer::Clear()
{
    std::deque<MessagePtr> unread;
    {
        std::lock_guard lock(m_mutex);
        unread.swap(m_messages);
        m_size.store(0, std::memory_order_relaxed);
    }
    m_notFull.notify_all();
}

std::size_t MessageBuffer::size() const
{
    std::lock_guard lock(m_mutex);
    return m_messages.size();
}
