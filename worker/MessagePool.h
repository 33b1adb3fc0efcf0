#pragma once

#include "worker/UpdateMsg.h"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <memory>

// A fixed set of messages used again and again, so that posting hundreds of thousands of
// progress messages in a run allocates nothing: a message is taken by the writer and given
// back when the reader frees it. One thread at a time may take; any thread may give. The
// taker collects what was given back all at once, so that the two sides do not pass one line
// of memory to and fro for every message. When every message is out, take allocates one, and
// giving it back deletes it. Messages from a pool must be freed before the pool is destroyed.
class MessagePool
{
public:
    static constexpr std::size_t Capacity = 64;

    MessagePool();
    MessagePool(const MessagePool &) = delete;
    MessagePool &operator=(const MessagePool &) = delete;

    // A message with every field empty. Not for two threads at once.
    TUpdateMsg *take();
    // Empties the message and makes it free again (or deletes one that is not the pool's).
    void give(TUpdateMsg *message) noexcept;

private:
    std::array<TUpdateMsg, Capacity> m_messages;
    // Bit i set: m_messages[i] has been given back and not yet collected by the taker.
    alignas(64) std::atomic<uint64_t> m_given;
    // The taker's own: bit i set, m_messages[i] is free.
    alignas(64) uint64_t m_free;
};

// The deleter of a message: back to its pool, or delete for one made on its own, so that
// std::make_unique<TUpdateMsg>() still gives a valid message pointer.
struct MessageRecycler
{
    MessagePool *pool = nullptr;

    MessageRecycler() = default;
    explicit MessageRecycler(MessagePool *owner) noexcept
        : pool(owner)
    { }
    MessageRecycler(std::default_delete<TUpdateMsg>) noexcept { }

    void operator()(TUpdateMsg *message) const noexcept
    {
        if (pool)
            pool->give(message);
        else
            delete message;
    }
};
