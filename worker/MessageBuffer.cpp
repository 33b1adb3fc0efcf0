#include "worker/MessageBuffer.h"

#include "worker/WorkerThread.h"

#include <algorithm>
#include <utility>

MessageBuffer::Writing::Writing(MessageBuffer &buffer)
    : m_buffer(buffer)
{
    m_buffer.m_writers.fetch_add(1, std::memory_order_acq_rel);
}

MessageBuffer::Writing::~Writing()
{
    m_buffer.endWriting();
}

void MessageBuffer::endWriting()
{
    m_writers.fetch_sub(1, std::memory_order_seq_cst);
    // A reader waiting for a batch takes what there is: nothing more is coming.
    wake(m_messagesCame);
}

void MessageBuffer::wake(std::condition_variable &sleepers)
{
    {
        std::lock_guard lock(m_parkMutex);
    }
    sleepers.notify_all();
}

MessageBuffer::MessagePtr MessageBuffer::Acquire()
{
    std::lock_guard writing(m_writeMutex);
    return MessagePtr(m_pool.take(), MessageRecycler(&m_pool));
}

void MessageBuffer::waitForRoom(uint64_t tail, const StopRequest &stop)
{
    if (tail - m_headSeen < MaxBufferSize)
        return;
    const auto ready = [&] {
        m_headSeen = m_head.load(std::memory_order_seq_cst);
        return tail - m_headSeen < MaxBufferSize || stop.isRequested();
    };
    if (ready())
        return;
    {
        std::unique_lock lock(m_parkMutex);
        // The flag is set before each look at the reader's index, and the reader moves its
        // index before looking at the flag: one of the two sees the other. The reader clears
        // the flag as it wakes this writer, so that it wakes it once. The stop is looked at
        // under the lock WakeWriters takes.
        for (;;) {
            m_writerParked.store(true, std::memory_order_seq_cst);
            if (ready())
                break;
            m_roomFreed.wait(lock);
        }
        m_writerParked.store(false, std::memory_order_relaxed);
    }
}

void MessageBuffer::Write(MessagePtr message, const StopRequest &stop)
{
    bool signal = false;
    {
        std::lock_guard writing(m_writeMutex);
        const uint64_t tail = m_tail.load(std::memory_order_relaxed);
        stop.CheckTerminate();
        waitForRoom(tail, stop);
        // On a stop, message is freed here.
        stop.CheckTerminate();
        m_ring[tail % MaxBufferSize] = std::move(message);
        m_tail.store(tail + 1, std::memory_order_seq_cst);
        // The reader clears the flag before its last look at the tail, this writer stores the
        // tail before looking at the flag: a message cannot land unseen and unsignalled.
        signal = !m_signalled.load(std::memory_order_seq_cst) &&
            !m_signalled.exchange(true, std::memory_order_seq_cst);
        // Claimed before the wake-up, so that the reader is woken once for its batch.
        std::size_t wanted = m_readerWants.load(std::memory_order_seq_cst);
        if (wanted > 0 && tail + 1 - m_head.load(std::memory_order_seq_cst) >= wanted &&
            m_readerWants.compare_exchange_strong(wanted, 0, std::memory_order_seq_cst))
            wake(m_messagesCame);
    }
    if (signal && m_onCanRead)
        m_onCanRead();
}

MessageBuffer::MessagePtr MessageBuffer::Read()
{
    std::lock_guard reading(m_readMutex);
    const uint64_t head = m_head.load(std::memory_order_relaxed);
    if (head == m_tailSeen) {
        m_tailSeen = tailAfter(head);
        if (head == m_tailSeen)
            return nullptr;
    }
    MessagePtr message = std::move(m_ring[head % MaxBufferSize]);
    m_head.store(head + 1, std::memory_order_seq_cst);
    if (m_writerParked.load(std::memory_order_seq_cst) &&
        m_writerParked.exchange(false, std::memory_order_seq_cst))
        wake(m_roomFreed);
    return message;
}

std::deque<MessageBuffer::MessagePtr> MessageBuffer::ReadAll()
{
    std::deque<MessagePtr> messages;
    while (MessagePtr message = Read())
        messages.push_back(std::move(message));
    return messages;
}

bool MessageBuffer::waitForMessages(std::size_t count, bool whileWriting,
                                    Clock::time_point deadline)
{
    const std::size_t wanted = std::clamp<std::size_t>(count, 1, MaxBufferSize);
    const auto enough = [&] {
        return size() >= wanted || (whileWriting && m_writers.load(std::memory_order_seq_cst) == 0);
    };
    if (!enough()) {
        std::unique_lock lock(m_parkMutex);
        // As for the writer's flag: set before each look, cleared by the writer that wakes it.
        for (;;) {
            m_readerWants.store(wanted, std::memory_order_seq_cst);
            if (enough() || m_messagesCame.wait_until(lock, deadline) == std::cv_status::timeout)
                break;
        }
        m_readerWants.store(0, std::memory_order_relaxed);
    }
    return size() > 0;
}

bool MessageBuffer::WaitForMessages(std::size_t count, std::chrono::milliseconds timeout)
{
    return waitForMessages(count, false, Clock::now() + timeout);
}

bool MessageBuffer::WaitWhileWriting(std::size_t count, Clock::time_point deadline)
{
    return waitForMessages(count, true, deadline);
}

void MessageBuffer::WakeWriters()
{
    wake(m_roomFreed);
}

void MessageBuffer::Clear()
{
    ReadAll();
}

uint64_t MessageBuffer::tailAfter(uint64_t head) const
{
    const uint64_t tail = m_tail.load(std::memory_order_seq_cst);
    if (tail != head)
        return tail;
    // Dry: the next message signals again. The writer stores the tail before it looks at the
    // flag, so one of the two sees the other. Stored only when set: a reader that asks again
    // and again must not take the line from the writer each time.
    if (m_signalled.load(std::memory_order_seq_cst))
        m_signalled.store(false, std::memory_order_seq_cst);
    return m_tail.load(std::memory_order_seq_cst);
}

std::size_t MessageBuffer::size() const
{
    // The head first: the tail read after it is never behind it.
    const uint64_t head = m_head.load(std::memory_order_seq_cst);
    return std::min<std::size_t>(std::size_t(tailAfter(head) - head), MaxBufferSize);
}
