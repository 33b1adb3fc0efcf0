#include "worker/MessageBuffer.h"

#include "worker/WorkerThread.h"

#include <algorithm>
#include <utility>

MessageBuffer::Writing::Writing(MessageBuffer &buffer)
    : m_buffer(buffer)
{
    std::lock_guard lock(m_buffer.m_mutex);
    ++m_buffer.m_writers;
}

MessageBuffer::Writing::~Writing()
{
    m_buffer.endWriting();
}

void MessageBuffer::endWriting()
{
    {
        std::lock_guard lock(m_mutex);
        --m_writers;
    }
    // A reader waiting for a batch takes what there is: nothing more is coming.
    m_notEmpty.notify_all();
}

void MessageBuffer::Write(MessagePtr message, const StopRequest &stop)
{
    bool wasEmpty = false;
    bool wakeReader = false;
    {
        std::unique_lock lock(m_mutex);
        // The stop is checked under the lock that WakeWriters takes, so a request made while
        // this writer is about to wait cannot be missed. On a stop, message is freed here.
        while (!stop.isRequested() && m_messages.size() >= MaxBufferSize) {
            m_writerWaits = true;
            m_notFull.wait(lock);
        }
        stop.CheckTerminate();
        wasEmpty = m_messages.empty();
        m_messages.push_back(std::move(message));
        if (m_wanted > 0 && m_messages.size() >= m_wanted) {
            // Woken once per batch: the reader then takes the batch while this writer goes on.
            m_wanted = 0;
            wakeReader = true;
        }
    }
    if (wakeReader)
        m_notEmpty.notify_one();
    if (wasEmpty && m_onCanRead)
        m_onCanRead();
}

MessageBuffer::MessagePtr MessageBuffer::Read()
{
    MessagePtr message;
    bool wakeWriter = false;
    {
        std::lock_guard lock(m_mutex);
        if (m_messages.empty())
            return nullptr;
        message = std::move(m_messages.front());
        m_messages.pop_front();
        // Only writers that sleep for room are woken, once: they find the room this reader
        // goes on making by the time they run, and one that has to wait again says so again.
        wakeWriter = std::exchange(m_writerWaits, false);
    }
    if (wakeWriter)
        m_notFull.notify_all();
    return message;
}

std::deque<MessageBuffer::MessagePtr> MessageBuffer::ReadAll()
{
    std::deque<MessagePtr> messages;
    bool wakeWriter = false;
    {
        std::lock_guard lock(m_mutex);
        messages.swap(m_messages);
        wakeWriter = std::exchange(m_writerWaits, false);
    }
    if (wakeWriter)
        m_notFull.notify_all();
    return messages;
}

template<typename Wait>
bool MessageBuffer::waitForMessages(std::size_t count, bool whileWriting, Wait wait)
{
    const std::size_t wanted = std::clamp<std::size_t>(count, 1, MaxBufferSize);
    std::unique_lock lock(m_mutex);
    const auto enough = [&] {
        return m_messages.size() >= wanted || (whileWriting && m_writers == 0);
    };
    if (!enough()) {
        m_wanted = wanted;
        wait(lock, enough);
        m_wanted = 0;
    }
    return !m_messages.empty();
}

bool MessageBuffer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitForMessages(count, false, [&](auto &lock, const auto &enough) {
        m_notEmpty.wait_for(lock, timeout, enough);
    });
}

bool MessageBuffer::WaitWhileWriting(std::size_t count, Clock::time_point deadline)
{
    return waitForMessages(count, true, [&](auto &lock, const auto &enough) {
        m_notEmpty.wait_until(lock, deadline, enough);
    });
}

bool MessageBuffer::isWriting() const
{
    std::lock_guard lock(m_mutex);
    return m_writers > 0;
}

void MessageBuffer::WakeWriters()
{
    {
        // Taking the lock orders this wake-up after a writer's check of the stop request.
        std::lock_guard lock(m_mutex);
        m_writerWaits = false;
    }
    m_notFull.notify_all();
}

void MessageBuffer::Clear()
{
    std::deque<MessagePtr> unread;
    bool wakeWriter = false;
    {
        std::lock_guard lock(m_mutex);
        unread.swap(m_messages);
        wakeWriter = std::exchange(m_writerWaits, false);
    }
    if (wakeWriter)
        m_notFull.notify_all();
}

std::size_t MessageBuffer::size() const
{
    std::lock_guard lock(m_mutex);
    return m_messages.size();
}
