#pragma once

#include "engine/UpdateMsg.h"

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <memory>
#include <mutex>

class StopRequest;

// The bounded first-in-first-out channel from the worker to the user-interface thread.
// One mutex guards the queue; writers wait on notFull, a blocking reader on notEmpty.
class MessageBuffer
{
public:
    static constexpr std::size_t MaxBufferSize = 32;

    using MessagePtr = std::unique_ptr<TUpdateMsg>;

    // Posts one message, waiting while MaxBufferSize messages are waiting. A stop requested
    // before or during the wait frees the message and throws TerminateException.
    void Write(MessagePtr message, const StopRequest &stop);
    // Takes the oldest waiting message, or nullptr when none waits. Never blocks.
    MessagePtr Read();
    // Takes every waiting message under one lock, oldest first.
    std::deque<MessagePtr> ReadAll();
    // Waits until at least count messages wait (a full buffer counts as enough) or the
    // timeout passes; true when any message waits. Waiting for several at a time lets a
    // reader on another thread take them in batches instead of waking once per message.
    bool WaitForMessages(std::size_t count, std::chrono::milliseconds timeout);
    // Wakes every writer waiting for room, so that it notices a stop request.
    void WakeWriters();
    // Frees every message that was written and never read.
    void Clear();
    std::size_t size() const;

    // Called on the writing thread, outside the lock, after a message has been added to an
    // empty buffer. A reader woken by it must read until the buffer is empty. Set it before
    // any writer starts.
    void setOnCanRead(std::function<void()> onCanRead) { m_onCanRead = std::move(onCanRead); }

private:
    mutable std::mutex m_mutex;
    std::condition_variable m_notFull;
    std::condition_variable m_notEmpty;
    std::deque<MessagePtr> m_messages;
    std::function<void()> m_onCanRead;
    std::size_t m_wanted = 1; // how many waiting messages wake a blocked reader
    // A copy of the queue's length, written under the mutex and read without it only as a
    // hint for spinning; every decision is made again under the mutex.
    std::atomic<std::size_t> m_size {0};
};
