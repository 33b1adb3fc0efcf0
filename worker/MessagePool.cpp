/*
 * take spends a private bit mask and refills it from the shared one only when empty; give returns
 * a pool message by setting its shared bit.
 */
#include "worker/MessagePool.h"

#include <bit>

static_assert(MessagePool::Capacity == 64, "one bit of m_free per message");

MessagePool::MessagePool()
    : m_given(0)
    , m_free(~uint64_t(0))
{ }

TUpdateMsg *MessagePool::take()
{
    if (m_free == 0)
        m_free = m_given.exchange(0, std::memory_order_acquire);
    if (m_free == 0)
        return new TUpdateMsg;
    const int index = std::countr_zero(m_free);
    // Clears the lowest set bit, the one just found: 0b1100 gives index 2 and leaves 0b1000.
    m_free &= m_free - 1;
    return &m_messages[std::size_t(index)];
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
    // Release pairs with the acquire in take, so the taker sees the fields already emptied.
    m_given.fetch_or(uint64_t(1) << index, std::memory_order_release);
}
