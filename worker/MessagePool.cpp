#include "worker/MessagePool.h"

#include <bit>

static_assert(MessagePool::Capacity == 64, "one bit of m_free per message");

MessagePool::MessagePool()
    : m_free(~uint64_t(0))
{ }

TUpdateMsg *MessagePool::take()
{
    uint64_t free = m_free.load(std::memory_order_acquire);
    while (free != 0) {
        const int index = std::countr_zero(free);
        if (m_free.compare_exchange_weak(free, free & ~(uint64_t(1) << index),
                                         std::memory_order_acquire, std::memory_order_acquire))
            return &m_messages[std::size_t(index)];
    }
    return new TUpdateMsg;
}

void MessagePool::give(TUpdateMsg *message) noexcept
{
    if (message < m_messages.data() || message >= m_messages.data() + Capacity) {
        delete message;
        return;
    }
    // The text keeps its room for the next post; a run's result is let go.
    message->Kind = 0;
    message->Position = 0;
    message->MaxValue = 0;
    message->Text.clear();
    KeywordList().swap(message->Kept);
    const auto index = std::size_t(message - m_messages.data());
    m_free.fetch_or(uint64_t(1) << index, std::memory_order_release);
}
