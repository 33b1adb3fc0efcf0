/*
 * Exercises MessageBuffer between a writing and a reading thread, and on one thread where timing
 * does not matter. Messages carry their number in Position, which lets the reader prove order and
 * show which message was dropped. The tests cover the limit of 32, a stop before or during a
 * write, and the signal for a reader.
 */
#include "engine/MessageBuffer.h"
#include "engine/WorkerThread.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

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
    // The pause gives a writer that wrongly ignores the limit time to go past 32.
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
    EXPECT_EQ(written.load(), 32);
    EXPECT_EQ(buffer.size(), 32u);

    int expected = 0;
    while (expected < 100) {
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
        for (int i = 0;; ++i)
            buffer.Write(message(i), stop);
    });
    // The writer sleeps inside the buffer, so Terminate has to wake it there or Join would not
    // return.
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
    // Positions 0 to 31 filled the buffer, so the message lost to the stop is number 32.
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
    buffer.setOnCanRead([&] { ++signals; });
    buffer.Write(message(0), stop);
    buffer.Write(message(1), stop);
    EXPECT_EQ(signals, 1);
    // Emptying the buffer arms the signal again, so message 2 raises the count from 1 to 2.
    buffer.ReadAll();
    buffer.Write(message(2), stop);
    EXPECT_EQ(signals, 2);
    buffer.Clear();
    EXPECT_EQ(buffer.size(), 0u);
}

} // namespace
