#include "worker/MessagePump.h"
#include "worker/WorkerJob.h"
#include "worker/WorkerManager.h"

#include "tests/support/MessageBoxRecorder.h"
#include "worker/WorkerThread.h"

#include <QEventLoop>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <optional>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

MessageBuffer::MessagePtr progress(int position)
{
    auto message = std::make_unique<TUpdateMsg>();
    message->Kind = umProgress;
    message->Position = position;
    return message;
}

// Writes count messages numbered from 0, as a job would.
void writeMessages(MessageBuffer &buffer, const StopRequest &stop, int count)
{
    for (int i = 0; i < count; ++i)
        buffer.Write(progress(i), stop);
}

std::vector<int> numbers(int count)
{
    std::vector<int> result(count);
    for (int i = 0; i < count; ++i)
        result[i] = i;
    return result;
}

} // namespace

class TestMessagePump : public QObject
{
    Q_OBJECT

private slots:
    void deliversOnceInOrderWithoutNesting_data();
    void deliversOnceInOrderWithoutNesting();
    void neverDeliversInsideAHandler_data();
    void neverDeliversInsideAHandler();
    void deliversOnlyWhenEventsAreServiced();
    void roundEndsOnceTheWaitingMessagesAreHandled();
    void handlerThatThrowsLosesNoMessage();
    void detachedPumpDeliversNothingAndFreesUnread();
    void terminateAllWakesWriterWaitingForRoom();
    void waitAllDeliversButHandlesNoWindowEvents();
    void floodingWriterLeavesTheEventLoopItsTurn();
    void workerJobDeliversInOrderAndStops();
    void destroyedWorkerJobDeliversNothingAndEnds();
};

void TestMessagePump::deliversOnceInOrderWithoutNesting_data()
{
    QTest::addColumn<int>("nesting");
    QTest::addColumn<bool>("writing");
    for (const bool writing : {false, true}) {
        // A writer that holds a Writing scope is waited for in batches.
        const char *const mode = writing ? ", writer waited for" : "";
        QTest::addRow("plain handler%s", mode) << 0 << writing;
        QTest::addRow("handler processes events%s", mode) << 1 << writing;
        QTest::addRow("handler shows a modal box now and then%s", mode) << 2 << writing;
    }
}

void TestMessagePump::deliversOnceInOrderWithoutNesting()
{
    QFETCH(int, nesting);
    QFETCH(bool, writing);
    constexpr int Count = 600;
    MessageBoxRecorder boxes;
    MessagePump pump;
    std::vector<int> received;
    int depth = 0;
    int deepest = 0;
    pump.setOnCanRead([&](MessageBuffer::MessagePtr message) {
        deepest = std::max(deepest, ++depth);
        received.push_back(message->Position);
        if (nesting == 1)
            QCoreApplication::processEvents();
        if (nesting == 2 && message->Position % 100 == 0)
            QMessageBox::information(nullptr, "nested", "nested loop");
        --depth;
    });

    WorkerThread worker([&](const StopRequest &stop) {
        std::optional<MessageBuffer::Writing> scope;
        if (writing)
            scope.emplace(pump.buffer());
        writeMessages(pump.buffer(), stop, Count);
    });
    worker.Run();
    QVERIFY(QTest::qWaitFor([&] { return received.size() == Count; }, 20000));
    worker.Join();
    QCoreApplication::processEvents();

    QCOMPARE(received, numbers(Count));
    QCOMPARE(deepest, 1);
}

void TestMessagePump::neverDeliversInsideAHandler_data()
{
    QTest::addColumn<bool>("modalBox");
    QTest::newRow("handler processes events") << false;
    QTest::newRow("handler shows a modal box") << true;
}

void TestMessagePump::neverDeliversInsideAHandler()
{
    QFETCH(bool, modalBox);
    constexpr int Count = 5;
    MessageBoxRecorder boxes;
    MessagePump pump;
    StopRequest stop;
    std::vector<int> received;
    int depth = 0;
    int deepest = 0;
    // Each handler writes the next message before it services events, so a delivery is
    // waiting (and its call posted) while the handler runs.
    pump.setOnCanRead([&](MessageBuffer::MessagePtr message) {
        deepest = std::max(deepest, ++depth);
        received.push_back(message->Position);
        if (message->Position + 1 < Count)
            pump.buffer().Write(progress(message->Position + 1), stop);
        if (modalBox)
            QMessageBox::information(nullptr, "nested", "nested loop");
        else
            QCoreApplication::processEvents();
        --depth;
    });
    pump.buffer().Write(progress(0), stop);
    QVERIFY(QTest::qWaitFor([&] { return received.size() == Count; }, 20000));

    QCOMPARE(received, numbers(Count));
    QCOMPARE(deepest, 1);
}

void TestMessagePump::deliversOnlyWhenEventsAreServiced()
{
    MessagePump pump;
    std::vector<int> received;
    pump.setOnCanRead(
        [&](MessageBuffer::MessagePtr message) { received.push_back(message->Position); });
    StopRequest stop;
    writeMessages(pump.buffer(), stop, 3);
    QVERIFY(received.empty());
    QCoreApplication::processEvents();
    QCOMPARE(received, numbers(3));

    writeMessages(pump.buffer(), stop, 2);
    pump.deliver();
    QCOMPARE(received, (std::vector<int> {0, 1, 2, 0, 1}));
    // The call posted for the second batch finds nothing left to deliver.
    QCoreApplication::processEvents();
    QCOMPARE(received.size(), std::size_t(5));
}

void TestMessagePump::roundEndsOnceTheWaitingMessagesAreHandled()
{
    MessagePump pump;
    StopRequest stop;
    // -1 marks the end of a round.
    std::vector<int> events;
    pump.setOnCanRead([&](MessageBuffer::MessagePtr message) {
        events.push_back(message->Position);
        // A message written during a round waits for the next round.
        if (message->Position == 2)
            pump.buffer().Write(progress(9), stop);
    });
    pump.setOnDelivered([&] { events.push_back(-1); });
    writeMessages(pump.buffer(), stop, 4);
    QCoreApplication::processEvents();
    QCOMPARE(events, std::vector<int>({0, 1, 2, 3, -1, 9, -1}));
}

void TestMessagePump::handlerThatThrowsLosesNoMessage()
{
    MessagePump pump;
    std::vector<int> received;
    pump.setOnCanRead([&](MessageBuffer::MessagePtr message) {
        received.push_back(message->Position);
        if (message->Position == 1)
            throw std::runtime_error("handler failed");
    });
    StopRequest stop;
    writeMessages(pump.buffer(), stop, 4);
    QVERIFY_THROWS_EXCEPTION(std::runtime_error, pump.deliver());
    QCOMPARE(received, numbers(2));
    QVERIFY(!pump.isDelivering());
    QCoreApplication::processEvents();
    QCOMPARE(received, numbers(4));
}

void TestMessagePump::detachedPumpDeliversNothingAndFreesUnread()
{
    std::vector<int> received;
    {
        MessagePump pump;
        pump.setOnCanRead(
            [&](MessageBuffer::MessagePtr message) { received.push_back(message->Position); });
        StopRequest stop;
        writeMessages(pump.buffer(), stop, 5);
        pump.detach();
        QCoreApplication::processEvents();
        pump.deliver();
        QCOMPARE(pump.buffer().size(), std::size_t(5));
        // The pump is destroyed with its call still posted and five messages unread: the
        // leak checker and the next line show that neither survives it.
    }
    QCoreApplication::processEvents();
    QVERIFY(received.empty());
}

void TestMessagePump::terminateAllWakesWriterWaitingForRoom()
{
    MessagePump pump; // no handler: nothing makes room in the buffer
    std::atomic<bool> stopped = false;
    WorkerThread worker([&](const StopRequest &stop) {
        try {
            writeMessages(pump.buffer(), stop, 100);
        } catch (const TerminateException &) {
            stopped = true;
            throw;
        }
    });
    worker.setOnTerminate([&] { pump.buffer().WakeWriters(); });
    WorkerManager manager(&pump);
    manager.add(&worker);
    worker.Run();
    QVERIFY(QTest::qWaitFor([&] { return pump.buffer().size() == MessageBuffer::MaxBufferSize; }));

    manager.TerminateAll();
    manager.WaitAll();
    QVERIFY(worker.isFinished());
    QVERIFY(stopped);
    QCOMPARE(pump.buffer().size(), MessageBuffer::MaxBufferSize);
}

void TestMessagePump::waitAllDeliversButHandlesNoWindowEvents()
{
    constexpr int Count = 200;
    MessagePump pump;
    std::vector<int> received;
    pump.setOnCanRead(
        [&](MessageBuffer::MessagePtr message) { received.push_back(message->Position); });
    // More messages than the buffer holds: the worker only ends if WaitAll delivers.
    WorkerThread worker(
        [&](const StopRequest &stop) { writeMessages(pump.buffer(), stop, Count); });
    WorkerManager manager(&pump);
    manager.add(&worker);
    bool windowEventHandled = false;
    QTimer::singleShot(0, [&] { windowEventHandled = true; });

    worker.Run();
    manager.WaitAll();
    QVERIFY(worker.isFinished());
    QVERIFY(!windowEventHandled);
    // The last messages may land after the last round of WaitAll; they wait for the loop.
    QCoreApplication::processEvents();
    QVERIFY(windowEventHandled);
    QCOMPARE(received, numbers(Count));
}

void TestMessagePump::floodingWriterLeavesTheEventLoopItsTurn()
{
    // Each message handled brings the next, as from a writer that never pauses, so a delivery
    // never finds the buffer empty. It must still hand the thread back to the event loop
    // within its frame, where a timer (a click on Stop) ends the flood.
    constexpr int GiveUpAfter = 3000000;
    MessagePump pump;
    StopRequest stop;
    std::optional<MessageBuffer::Writing> writing(std::in_place, pump.buffer());
    bool stopClicked = false;
    int received = 0;
    pump.setOnCanRead([&](MessageBuffer::MessagePtr message) {
        ++received;
        if (!stopClicked && received < GiveUpAfter)
            pump.buffer().Write(progress(message->Position + 1), stop);
    });
    QTimer::singleShot(20, [&] { stopClicked = true; });
    pump.buffer().Write(progress(0), stop);

    QVERIFY(QTest::qWaitFor([&] { return stopClicked; }, 60000));
    QVERIFY2(received < GiveUpAfter, "the event loop only ran once the flood had ended");
    writing.reset();
    QCoreApplication::processEvents();
    QCOMPARE(pump.buffer().size(), std::size_t(0));
}

// The window's job as one object: messages in order to one handler, a stop that ends a job
// waiting for room in the full buffer, delivering meanwhile.
void TestMessagePump::workerJobDeliversInOrderAndStops()
{
    std::vector<int> received;
    std::atomic<bool> stopped {false};
    WorkerJob job([&](const StopRequest &stop, MessageBuffer &messages) {
        writeMessages(messages, stop, 10);
        try {
            writeMessages(messages, stop, 1000000);
        } catch (const TerminateException &) {
            stopped = true;
            throw;
        }
    });
    job.setOnMessage([&](MessageBuffer::MessagePtr message) {
        received.push_back(message->Position);
        if (received.size() == 10)
            // A handler of its own wait, as Stop in the dialog: the job ends inside it.
            QTimer::singleShot(0, [&job] { job.stop(); });
    });
    job.start();
    QVERIFY(QTest::qWaitFor([&] { return stopped.load(); }, 20000));
    QCOMPARE(std::vector<int>(received.begin(), received.begin() + 10), numbers(10));
    for (std::size_t i = 10; i < received.size(); ++i)
        QCOMPARE(received[i], int(i - 10));
    job.stop();
}

// Destroyed while its job waits for room: no message reaches the handler any more (its owner
// is being destroyed), the job ends, and the unread messages are freed.
void TestMessagePump::destroyedWorkerJobDeliversNothingAndEnds()
{
    std::atomic<bool> ended {false};
    int delivered = 0;
    {
        auto job =
            std::make_unique<WorkerJob>([&](const StopRequest &stop, MessageBuffer &messages) {
                try {
                    writeMessages(messages, stop, 1000000);
                } catch (const TerminateException &) {
                    ended = true;
                    throw;
                }
            });
        job->setOnMessage([&](MessageBuffer::MessagePtr) { ++delivered; });
        job->start();
        QTest::qWait(50);
        const int before = delivered;
        QVERIFY(before > 0);
        // Without the event loop the buffer fills and the job waits for room.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        job.reset();
        QCOMPARE(delivered, before);
    }
    QVERIFY(ended);
}

QTEST_MAIN(TestMessagePump)
#include "test_MessagePump.moc"
