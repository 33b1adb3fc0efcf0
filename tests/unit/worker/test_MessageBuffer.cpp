/*
 * Checks a bounded message queue between a writer thread and a reader: its order, its limit, its
 * wake-ups, its stop handling and the reuse of its messages. The program replaces operator new and
 * sched_yield with counting versions, so tests can show that a path neither allocates nor yields.
 * A writer holds a Writing object for as long as it may still write, and the reader loops on
 * WaitWhileWriting, which returns false once that object is gone and the buffer is empty. Long
 * deadlines serve as a limit for missed wake-ups, not as expected waiting times.
 */
#include "worker/MessageBuffer.h"
#include "worker/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdlib>
#include <future>
#include <new>
#include <thread>
#include <vector>

#include <sched.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace {

std::atomic<int> yields {0};
std::atomic<bool> countingAllocations {false};
std::atomic<int> allocations {0};

} // namespace

// Counts the allocations of every thread while a test asks for it.
void *operator new(std::size_t size)
{
    if (countingAllocations.load(std::memory_order_relaxed))
        ++allocations;
    // malloc may return null for a size of 0, but operator new must return a usable pointer, so at
    // least one byte is requested.
    if (void *p = std::malloc(size ? size : 1))
        return p;
    throw std::bad_alloc();
}

void operator delete(void *p) noexcept
{
    // The replaced operator new takes its memory from malloc, so both forms of delete must give it
    // back with free.
    std::free(p);
}

void operator delete(void *p, std::size_t) noexcept
{
    std::free(p);
}

// Counts every yield of the processor in this program, the buffer's included.
extern "C" int sched_yield() noexcept
{
    ++yields;
    // Goes to the kernel directly, since a call to sched_yield here would call this function
    // again.
    return int(syscall(SYS_sched_yield));
}

namespace {

std::unique_ptr<TUpdateMsg> message(int32_t position)
{
    auto m = std::make_unique<TUpdateMsg>();
    m->Kind = umProgress;
    m->Position = position;
    return m;
}

TEST(MessageBuffer, DeliversInOrderAndHoldsAtMost32)
{
    MessageBuffer buffer;
    StopRequest stop;
    std::atomic<int> written {0};
    std::thread writer([&] {
        for (int i = 0; i < 100; ++i) {
            buffer.Write(message(i), stop);
            ++written;
        }
    });
    // The writer fills the buffer and then waits for room.
    while (written.load() < 32)
        std::this_thread::yield();
    // Gives the writer time to go past the limit if nothing holds it. Its 33rd Write is still
    // blocked, so written stays at 32.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(written.load(), 32);
    EXPECT_EQ(buffer.size(), 32u);

    int expected = 0;
    while (expected < 100) {
        // An empty buffer gives null at once, so this loop simply tries again until the writer has
        // delivered all 100.
        if (auto m = buffer.Read()) {
            ASSERT_EQ(m->Position, expected);
            ++expected;
        }
    }
    writer.join();
    EXPECT_EQ(buffer.Read(), nullptr);
}

TEST(MessageBuffer, AStopWakesAWriterWaitingForRoomAndDiscardsItsMessage)
{
    MessageBuffer buffer;
    WorkerThread worker([&](const StopRequest &stop) {
        // The loop has no end of its own: the thread can finish only when Write throws because of
        // the stop.
        for (int i = 0;; ++i)
            buffer.Write(message(i), stop);
    });
    // Set before Run, so that a stop also wakes a writer asleep for room, which can then see the
    // request.
    worker.setOnTerminate([&] { buffer.WakeWriters(); });
    worker.Run();
    while (buffer.size() < MessageBuffer::MaxBufferSize)
        std::this_thread::yield();
    worker.Terminate();
    worker.Join();
    EXPECT_TRUE(worker.isFinished());
    EXPECT_EQ(buffer.size(), MessageBuffer::MaxBufferSize);
    auto all = buffer.ReadAll();
    ASSERT_EQ(all.size(), MessageBuffer::MaxBufferSize);
    // Messages 0 to 31 filled the buffer; number 32 was waiting for room and must not appear.
    EXPECT_EQ(all.back()->Position, 31);
}

TEST(MessageBuffer, AStopBeforeAWriteThrowsAndWritesNothing)
{
    MessageBuffer buffer;
    StopRequest stop;
    stop.request();
    EXPECT_THROW(buffer.Write(message(0), stop), TerminateException);
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(MessageBuffer, SignalsOnlyWhenAMessageLandsInAnEmptyBuffer)
{
    MessageBuffer buffer;
    StopRequest stop;
    int signals = 0;
    // The first write finds the buffer empty and signals, the second does not. After ReadAll the
    // buffer is empty again, so the third write brings the count to 2.
    buffer.setOnCanRead([&] { ++signals; });
    buffer.Write(message(0), stop);
    buffer.Write(message(1), stop);
    EXPECT_EQ(signals, 1);
    buffer.ReadAll();
    buffer.Write(message(2), stop);
    EXPECT_EQ(signals, 2);
    buffer.Clear();
    EXPECT_EQ(buffer.size(), 0u);
}

TEST(MessageBuffer, AWriterWaitingForRoomIsWokenByOneReadWithoutYielding)
{
    constexpr int Count = 20000;
    MessageBuffer buffer;
    StopRequest stop;
    std::atomic<int> written {0};
    // The counter covers the whole program and other tests yield too, so only the difference from
    // this value counts.
    const int yieldsBefore = yields.load();
    std::thread writer([&] {
        // Lives until the lambda returns; its end is what lets the reader's wait below return
        // false after the last message.
        const MessageBuffer::Writing writing(buffer);
        for (int i = 0; i < Count; ++i) {
            buffer.Write(message(i), stop);
            ++written;
        }
    });
    // Full: the writer sleeps until a single read makes room.
    while (buffer.size() < MessageBuffer::MaxBufferSize)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    ASSERT_EQ(written.load(), int(MessageBuffer::MaxBufferSize));
    ASSERT_EQ(buffer.Read()->Position, 0);
    // Sleeps instead of yielding, because a yield in this thread would be counted as well and fail
    // the last check.
    while (written.load() == int(MessageBuffer::MaxBufferSize))
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    // Then a reader that waits for whole batches takes the rest, in order.
    int expected = 1;
    const auto far = MessageBuffer::Clock::now() + std::chrono::minutes(1);
    while (buffer.WaitWhileWriting(MessageBuffer::MaxBufferSize, far)) {
        while (auto m = buffer.Read())
            ASSERT_EQ(m->Position, expected++);
    }
    writer.join();
    EXPECT_EQ(expected, Count);
    EXPECT_EQ(yields.load(), yieldsBefore);
}

TEST(MessageBuffer, AReaderWaitsWhileWritingForABatchOrTheWritersEnd)
{
    MessageBuffer buffer;
    StopRequest stop;
    // Far enough that a wait ended by it shows as a missed wake-up.
    const auto far = MessageBuffer::Clock::now() + std::chrono::minutes(1);
    // Ten seconds is far below the one-minute deadline, so a wait that only the deadline would end
    // counts as a failure here.
    const auto endsSoon = [](std::future<bool> &waited) {
        return waited.wait_for(std::chrono::seconds(10)) == std::future_status::ready;
    };
    // No writer: nothing to wait for.
    EXPECT_FALSE(buffer.WaitWhileWriting(4, far));
    buffer.Write(message(0), stop);
    // With no writer open a single message is enough, although four were asked for: no more are
    // expected to come.
    EXPECT_TRUE(buffer.WaitWhileWriting(4, far));
    buffer.Clear();

    auto writing = std::make_unique<MessageBuffer::Writing>(buffer);
    EXPECT_TRUE(buffer.isWriting());
    auto waited = std::async(std::launch::async, [&] { return buffer.WaitWhileWriting(4, far); });
    for (int i = 0; i < 3; ++i)
        buffer.Write(message(i), stop);
    // Three of the four messages are in and the writer is still open, so the reader must go on
    // waiting.
    EXPECT_EQ(waited.wait_for(std::chrono::milliseconds(50)), std::future_status::timeout);
    buffer.Write(message(3), stop);
    ASSERT_TRUE(endsSoon(waited));
    EXPECT_TRUE(waited.get());
    buffer.Clear();

    // A short batch is taken once the writer has gone, and no batch means no message.
    waited = std::async(std::launch::async, [&] { return buffer.WaitWhileWriting(4, far); });
    buffer.Write(message(0), stop);
    // Lets the reader fall asleep first, so that the writer's end has to wake it.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writing.reset();
    ASSERT_TRUE(endsSoon(waited));
    EXPECT_TRUE(waited.get());
    EXPECT_EQ(buffer.size(), 1u);
    buffer.Clear();
    writing = std::make_unique<MessageBuffer::Writing>(buffer);
    waited = std::async(std::launch::async, [&] { return buffer.WaitWhileWriting(4, far); });
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    writing.reset();
    ASSERT_TRUE(endsSoon(waited));
    EXPECT_FALSE(waited.get());
    EXPECT_FALSE(buffer.isWriting());

    // The deadline ends the wait of a writer that writes nothing.
    const MessageBuffer::Writing silent(buffer);
    EXPECT_FALSE(
        buffer.WaitWhileWriting(4, MessageBuffer::Clock::now() + std::chrono::milliseconds(10)));
}

TEST(MessageBuffer, PostsOfARunReuseTheirMessagesAndTexts)
{
    constexpr int Count = 20000;
    // At 38 characters the text does not fit the small-string buffer of the common standard
    // libraries, so a string without spare capacity would have to allocate.
    const std::string text = "Processed keywords: 1234567 of 7654321";
    MessageBuffer buffer;
    StopRequest stop;
    {
        // Every message of the pool has had a long text once.
        std::vector<MessageBuffer::MessagePtr> all;
        // All messages are held at once, so that each Acquire has to give a different one. They go
        // back at the end of the block with their text capacity kept.
        for (std::size_t i = 0; i < MessagePool::Capacity; ++i)
            all.push_back(buffer.Acquire());
        for (auto &m : all)
            m->Text = text;
    }
    // Open before the reader looks, so that it waits for the writer's first messages.
    auto writing = std::make_unique<MessageBuffer::Writing>(buffer);
    std::thread writer([&] {
        // Switched on inside the thread, so that the allocations for starting it are not counted.
        // From here on the reader's allocations count too.
        countingAllocations = true;
        for (int i = 0; i < Count; ++i) {
            auto m = buffer.Acquire();
            m->Kind = umProgress;
            m->Position = i;
            m->Text.assign(text);
            buffer.Write(std::move(m), stop);
        }
        // Switched off before the Writing object is released and the thread ends, so that neither
        // can add to the count.
        countingAllocations = false;
        writing.reset();
    });
    int expected = 0;
    const auto far = MessageBuffer::Clock::now() + std::chrono::minutes(1);
    while (buffer.WaitWhileWriting(MessageBuffer::MaxBufferSize, far)) {
        // Each message is released at the end of its pass, which returns it for the writer to
        // acquire again.
        while (auto m = buffer.Read()) {
            ASSERT_EQ(m->Position, expected++);
            ASSERT_EQ(m->Text, text);
        }
    }
    writer.join();
    EXPECT_EQ(expected, Count);
    EXPECT_EQ(allocations.load(), 0);
}

TEST(MessageBuffer, AMessageComesBackEmptyAndMoreThanThePoolHoldsStillWork)
{
    MessageBuffer buffer;
    std::vector<MessageBuffer::MessagePtr> out;
    // Nothing is released during the loop, so the second half is acquired while a full pool's
    // worth of messages is already out.
    for (std::size_t i = 0; i < 2 * MessagePool::Capacity; ++i) {
        out.push_back(buffer.Acquire());
        out.back()->Kind = umFinished;
        out.back()->Position = 7;
        out.back()->Text = "a text longer than the small-string room";
        out.back()->Kept.assign(1000, 1);
    }
    out.clear();
    for (std::size_t i = 0; i < 2 * MessagePool::Capacity; ++i) {
        out.push_back(buffer.Acquire());
        const TUpdateMsg &m = *out.back();
        ASSERT_EQ(m.Kind, 0);
        ASSERT_EQ(m.Position, 0);
        ASSERT_TRUE(m.Text.empty());
        // The capacity is checked, not just the size: a message must not hold on to a large Kept
        // while it lies unused. For Text only emptiness is required, as its capacity is meant to
        // be reused.
        ASSERT_EQ(m.Kept.capacity(), 0u);
    }
    // A message made on its own converts to the same pointer type and is deleted as usual.
    MessageBuffer::MessagePtr own = std::make_unique<TUpdateMsg>();
    own.reset();
}

} // namespace
