/*
 * Runs the process dialog against the real job and scripted ones, and checks the exit code, the
 * message boxes, the status widgets and the text left in the editor. The job starts on its own
 * thread when the form is constructed, while its messages wait in a buffer until events are
 * serviced, normally by exec. Several tests use that gap between construction and exec to fix the
 * order in which a result and a stop arrive. Locals that a job captures are declared before the
 * form, so they outlive it. Options and the editor are rebuilt for each data row.
 */
#include "ui/uProcessForm.h"

#include "settings/uOptions.h"
#include "tests/support/MessageBoxRecorder.h"
#include "worker/MessageBuffer.h"
#include "worker/ProcessJob.h"

#include "editor/KeywordEditor.h"
#include <QLabel>
#include <QProgressBar>
#include <QPushButton>
#include <QTest>

#include <QImage>

#include <atomic>
#include <fstream>
#include <semaphore>
#include <stdexcept>
#include <thread>

#include <sys/syscall.h>
#include <unistd.h>

using Boxes = QList<MessageBoxRecorder::Box>;

namespace {

const QString SuccessText = QStringLiteral("The process has successfully been finished");
const QString CanceledText = QStringLiteral("The process was canceled");

MessageBuffer::MessagePtr makeMessage(int kind, int position = 0, int maxValue = 0,
                                      std::string text = {})
{
    auto message = std::make_unique<TUpdateMsg>();
    message->Kind = kind;
    message->Position = position;
    message->MaxValue = maxValue;
    message->Text = std::move(text);
    return message;
}

QString lines(const QStringList &list)
{
    return list.join(u'\n');
}

// The editor's text after a run: every keyword followed by a line break.
QString result(const QStringList &list)
{
    // {"a", "b"} gives "a\nb\n", while an empty list gives an empty text and not a lone line
    // break.
    return list.isEmpty() ? QString() : list.join(u'\n') + u'\n';
}

// Runs the real job and tells when it has returned, which thread runs it and which buffer it
// writes to.
struct WatchedJob
{
    // The job's thread writes these three fields while the test's thread polls them, hence the
    // atomics.
    std::atomic<bool> ended = false;
    std::atomic<pid_t> thread = 0;
    std::atomic<MessageBuffer *> buffer = nullptr;

    TProcessForm::Job job()
    {
        // The lambda keeps a pointer to this object, so the WatchedJob must stay alive and in
        // place until the job has returned.
        return [this](const JobContext &context) {
            struct Ended
            {
                std::atomic<bool> &flag;
                // A destructor sets the flag so that it is raised even when ProcessJob leaves by
                // an exception; waitForEnd would otherwise spin for ever.
                ~Ended() { flag = true; }
            } ended {this->ended};
            buffer = context.ThreadToVCL;
            // This is the kernel's thread id, the number that names the directory under
            // /proc/self/task. It is stored before ProcessJob writes anything, so a test that has
            // seen messages in the buffer can rely on it.
            thread = pid_t(syscall(SYS_gettid));
            ProcessJob(context);
        };
    }

    // True when the job's thread is asleep (state S in /proc), not running or runnable.
    bool asleep() const
    {
        std::ifstream stat("/proc/self/task/" + std::to_string(thread.load()) + "/stat");
        std::string line;
        std::getline(stat, line);
        // The thread's name stands in parentheses and may itself contain spaces or brackets, so
        // the search runs from the right: in "42 (a) b) S 1" the last ") " is the one before the
        // state letter S. If the file cannot be read, the line is empty and the answer is false.
        const auto afterName = line.rfind(") ");
        return afterName != std::string::npos && line.substr(afterName + 2, 1) == "S";
    }

    void waitForEnd() const
    {
        // There is no time limit and no event is processed here, so this suits only jobs whose
        // messages all fit in the buffer. A job waiting for room would never end.
        while (!ended)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
};

bool sameBoxes(const Boxes &actual, const QList<QPair<QMessageBox::Icon, QString>> &expected)
{
    // The size is checked first so that the loop can index both lists. Order counts too: the same
    // boxes in another order do not match.
    if (actual.size() != expected.size())
        return false;
    for (qsizetype i = 0; i < actual.size(); ++i) {
        if (actual[i].icon != expected[i].first || actual[i].text != expected[i].second)
            return false;
    }
    return true;
}

QString describe(const Boxes &boxes)
{
    QStringList parts;
    for (const auto &box : boxes)
        parts << QString::number(int(box.icon)) + ":" + box.text;
    return parts.join(" | ");
}

} // namespace

class TestProcessForm : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void eachCleaningCommand_data();
    void eachCleaningCommand();
    void completedRunBeforeTheLoopStarts_data();
    void completedRunBeforeTheLoopStarts();
    void largeRunStoppedByUser_data();
    void largeRunStoppedByUser();
    void stopOverlappingTheEnd_data();
    void stopOverlappingTheEnd();
    void failedJobShowsErrorThenCancels();
    void progressMessagesAppliedInOrder();
    void singleMessageHandling_data();
    void singleMessageHandling();
    void emptyRangeDrawsAnEmptyBar();
    void escapeDoesNotStopTheRun();

private:
    // The forms only get the raw pointer. They are locals of the test functions, so they are gone
    // before cleanup resets the editor.
    std::unique_ptr<KeywordEditor> m_editor;
};

void TestProcessForm::init()
{
    // A fresh object for each row keeps the limits set by eachCleaningCommand from reaching other
    // tests.
    Options = std::make_unique<COptions>();
    m_editor = std::make_unique<KeywordEditor>();
}

void TestProcessForm::cleanup()
{
    m_editor.reset();
    Options.reset();
}

void TestProcessForm::eachCleaningCommand_data()
{
    QTest::addColumn<int>("flag");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("anyOrder");

    // Options below: exclude "cheap", 2 to 3 words, at most 6 characters a word.
    QTest::newRow("Excludes") << int(pfExcludes)
                              << result({"buy car", "Buy Car", "car", "buy a red car now",
                                         "buy expensive car", "купить авто", "КУПИТЬ АВТО"})
                              << false;
    // Letter case is ignored, in Cyrillic too, and the first spelling stays: "buy car" is kept and
    // "Buy Car" dropped. The remaining lines keep their order.
    QTest::newRow("Duplicates") << int(pfDuplicates)
                                << result({"buy car", "cheap car", "car", "buy a red car now",
                                           "buy expensive car", "купить авто"})
                                << false;
    // Both limits are inclusive: lines of two and three words stay, while "car" with one word and
    // "buy a red car now" with five are dropped.
    QTest::newRow("Min Max Words") << int(pfMinMaxWords)
                                   << result({"buy car", "Buy Car", "cheap car",
                                              "buy expensive car", "купить авто", "КУПИТЬ АВТО"})
                                   << false;
    // The limit applies to each word and not to the line: "expensive" has nine letters and takes
    // its line out, but the longer line "buy a red car now" passes. "купить" has exactly six
    // letters and is still allowed.
    QTest::newRow("Max Characters") << int(pfMaxChars)
                                    << result({"buy car", "Buy Car", "cheap car", "car",
                                               "buy a red car now", "купить авто", "КУПИТЬ АВТО"})
                                    << false;
    // The filters combine: "cheap car" is excluded, "car" and "buy a red car now" fail the word
    // count, "buy expensive car" has a word that is too long, and the two upper-case variants are
    // duplicates.
    QTest::newRow("Do All") << int(pfDoAll) << result({"buy car", "купить авто"}) << true;
    // All eight lines must survive, duplicates included. The comparison ignores order, so this row
    // proves that nothing is lost, not that the order changed.
    QTest::newRow("Shuffle") << int(pfShuffle)
                             << result({"buy car", "Buy Car", "cheap car", "car",
                                        "buy a red car now", "buy expensive car", "купить авто",
                                        "КУПИТЬ АВТО"})
                             << true;
}

void TestProcessForm::eachCleaningCommand()
{
    QFETCH(int, flag);
    QFETCH(QString, expected);
    QFETCH(bool, anyOrder);
    Options->ExcludeList = {"cheap"};
    Options->MinWord = 2;
    Options->MaxWord = 3;
    Options->MaxChars = 6;
    m_editor->setPlainText(lines({"buy car", "Buy Car", "cheap car", "car", "buy a red car now",
                                  "buy expensive car", "купить авто", "КУПИТЬ АВТО"}));
    MessageBoxRecorder boxes;

    TProcessForm form(nullptr, m_editor.get(), ProcessFlags(flag));
    // No events have been serviced yet, so the label must still show its initial text even if the
    // job has already written messages.
    QCOMPARE(form.StatusLabel->text(), QStringLiteral("Please wait..."));
    QCOMPARE(form.exec(), int(QDialog::Accepted));

    const QString text = m_editor->toPlainText();
    if (anyOrder) {
        // Both texts end with a line break, so both splits contain an empty last item. Sorting
        // moves it but keeps it, and a missing final line break would still fail the comparison.
        QStringList resultLines = text.split(u'\n');
        QStringList expectedLines = expected.split(u'\n');
        resultLines.sort();
        expectedLines.sort();
        QCOMPARE(resultLines, expectedLines);
    } else {
        QCOMPARE(text, expected);
    }
    QVERIFY2(sameBoxes(boxes.boxes, {{QMessageBox::Information, SuccessText}}),
             qPrintable(describe(boxes.boxes)));
    QCOMPARE(form.StatusLabel->text(), QStringLiteral("Finished"));
    QCOMPARE(form.ProgressBar->maximum(), 100);
    QCOMPARE(form.ProgressBar->value(), 100);
}

void TestProcessForm::completedRunBeforeTheLoopStarts_data()
{
    QTest::addColumn<QString>("input");
    QTest::addColumn<QString>("expected");
    QTest::addColumn<bool>("jobEnds");

    // An empty editor is a normal run: it ends with the success box and an accepted dialog, and
    // the text stays empty.
    QTest::newRow("empty editor") << QString() << QString() << true;
    QTest::newRow("few messages: the job ends before the loop")
        << lines({"a", "A", "b"}) << result({"a", "b"}) << true;
    QStringList many;
    QStringList unique;
    // Each number is added in lower and upper case, giving 6000 lines of which the 3000 lower-case
    // ones, being first, must remain.
    for (int i = 0; i < 3000; ++i) {
        unique << QStringLiteral("keyword %1").arg(i);
        many << unique.last() << unique.last().toUpper();
    }
    // Hundreds of messages: the worker waits for room once 32 are waiting.
    QTest::newRow("many messages: the worker waits for room")
        << lines(many) << result(unique) << false;
}

void TestProcessForm::completedRunBeforeTheLoopStarts()
{
    QFETCH(QString, input);
    QFETCH(QString, expected);
    QFETCH(bool, jobEnds);
    m_editor->setPlainText(input);
    MessageBoxRecorder boxes;
    WatchedJob watched;

    TProcessForm form(nullptr, m_editor.get(), pfDuplicates, watched.job());
    if (jobEnds) {
        watched.waitForEnd();
    } else {
        // Nothing is read before the loop starts: the buffer fills up and the worker, with
        // more to write, sleeps in Write until there is room.
        // Events are not processed while waiting: they would deliver the messages.
        const auto full = [&] {
            // The pointer is null until the job has begun, so it is tested before the size is
            // read.
            return watched.buffer && watched.buffer.load()->size() == MessageBuffer::MaxBufferSize;
        };
        // Gives up after 20000 naps of at least a millisecond each; the check after the loop then
        // reports the failure.
        for (int waited = 0; !full() && waited < 20000; ++waited)
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        QVERIFY(full());
        // The pause gives the worker time to overrun the limit or finish if it did not really
        // block. Afterwards the size must be unchanged, the job unfinished and its thread asleep.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        QCOMPARE(watched.buffer.load()->size(), MessageBuffer::MaxBufferSize);
        QVERIFY(!watched.ended);
        QVERIFY(watched.asleep());
    }
    // The loop started by exec delivers the waiting messages, which makes room and lets a blocked
    // worker carry on to the end.
    QCOMPARE(form.exec(), int(QDialog::Accepted));

    QCOMPARE(m_editor->toPlainText(), expected);
    QVERIFY2(sameBoxes(boxes.boxes, {{QMessageBox::Information, SuccessText}}),
             qPrintable(describe(boxes.boxes)));
    QVERIFY(watched.ended);
}

void TestProcessForm::largeRunStoppedByUser_data()
{
    QTest::addColumn<bool>("closeBox");
    QTest::newRow("Stop button") << false;
    QTest::newRow("close box") << true;
}

void TestProcessForm::largeRunStoppedByUser()
{
    QFETCH(bool, closeBox);
    QStringList keywords;
    // Every thousandth line is "keyword number 0", so the list holds 300 copies of it. A run that
    // was applied despite the stop would therefore change the text.
    for (int i = 0; i < 300000; ++i)
        keywords << QStringLiteral("keyword number %1").arg(i % 1000 == 0 ? 0 : i);
    const QString before = lines(keywords);
    m_editor->setPlainText(before);
    MessageBoxRecorder boxes;
    bool buttonReset = false;
    WatchedJob watched;

    TProcessForm form(nullptr, m_editor.get(), pfDoAll, watched.job());
    // Records the button's state at the moment the box appears: by then the dialog must already
    // have set it back to an enabled "Stop".
    boxes.setOnBox([&](const MessageBoxRecorder::Box &) {
        buttonReset = form.StopButton->isEnabled() && form.StopButton->text() == "Stop";
    });
    // Stops at the first progress shown, while the worker still has most of its work ahead.
    QTimer trigger;
    // With an interval of zero the timer fires on every turn of the event loop, so the first
    // change of the label is noticed promptly.
    trigger.setInterval(0);
    connect(&trigger, &QTimer::timeout, this, [&] {
        if (form.StatusLabel->text() == QStringLiteral("Please wait..."))
            return;
        // The timer is stopped before the dialog is told to stop, so the request is made once even
        // if closing runs events of its own.
        trigger.stop();
        if (closeBox)
            form.close();
        else
            QTest::mouseClick(form.StopButton, Qt::LeftButton);
    });
    trigger.start();
    QCOMPARE(form.exec(), int(QDialog::Rejected));

    QVERIFY(watched.ended);
    QVERIFY2(sameBoxes(boxes.boxes, {{QMessageBox::Warning, CanceledText}}),
             qPrintable(describe(boxes.boxes)));
    QVERIFY(buttonReset);
    QVERIFY(m_editor->toPlainText() == before);
}

void TestProcessForm::stopOverlappingTheEnd_data()
{
    QTest::addColumn<int>("finalKind");
    QTest::addColumn<bool>("stopFirst");
    QTest::addColumn<bool>("closeBox");
    QTest::addColumn<bool>("applied");

    // The last column is true only where the result is queued ahead of the stop. Whichever comes
    // first decides the outcome.
    QTest::newRow("Stop, then the result arrives") << umFinished << true << false << false;
    QTest::newRow("close box, then the result arrives") << umFinished << true << true << false;
    QTest::newRow("the result arrives, then Stop") << umFinished << false << false << true;
    QTest::newRow("the result arrives, then the close box") << umFinished << false << true << true;
    // An error that arrives after the stop gets no critical box; the user sees only the
    // cancellation.
    QTest::newRow("Stop, then an error arrives") << umError << true << false << false;
}

void TestProcessForm::stopOverlappingTheEnd()
{
    QFETCH(int, finalKind);
    QFETCH(bool, stopFirst);
    QFETCH(bool, closeBox);
    QFETCH(bool, applied);
    m_editor->setPlainText("before\nafter");
    MessageBoxRecorder boxes;
    // Starting at zero, the gate holds the job in acquire until the test releases it.
    std::binary_semaphore gate(0);
    std::atomic<bool> posted = false;

    // The job writes its last message at a moment the test chooses, then ends; its result
    // keeps the second line.
    TProcessForm form(nullptr, m_editor.get(), pfDuplicates, [&](const JobContext &context) {
        gate.acquire();
        if (finalKind == umFinished)
            context.PostFinished({7}); // "after" begins at 7 in "before\nafter"
        else
            context.Post(finalKind, "Unexpected error has happened");
        // Set only after the message has been written, so its delivery call is already queued when
        // the test sees the flag and posts a later stop.
        posted = true;
    });
    // Both the stop and the message delivery are posted calls, handled in the order posted.
    const auto postStop = [&] {
        QMetaObject::invokeMethod(
            &form,
            [&] {
                if (closeBox)
                    form.close();
                else
                    form.StopButton->click();
            },
            Qt::QueuedConnection);
    };
    // This stop is queued while the job is still held at the gate, which puts it ahead of any
    // message.
    if (stopFirst)
        postStop();
    gate.release();
    // The wait must not process events: that would handle the first queued call before the second
    // had been posted.
    while (!posted)
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    if (!stopFirst)
        postStop();

    const int modalResult = form.exec();
    QCOMPARE(modalResult, int(applied ? QDialog::Accepted : QDialog::Rejected));
    QCOMPARE(m_editor->toPlainText(),
             applied ? QStringLiteral("after\n") : QStringLiteral("before\nafter"));
    const auto expected = applied ? QPair(QMessageBox::Information, SuccessText)
                                  : QPair(QMessageBox::Warning, CanceledText);
    QVERIFY2(sameBoxes(boxes.boxes, {expected}), qPrintable(describe(boxes.boxes)));
}

void TestProcessForm::failedJobShowsErrorThenCancels()
{
    m_editor->setPlainText("a\nb");
    MessageBoxRecorder boxes;
    TProcessForm form(nullptr, m_editor.get(), pfDoAll, [](const JobContext &context) {
        // The context arrives as const, so the hooks are changed in a copy, which still leads to
        // the same form.
        JobContext failing = context;
        failing.Notify = nullptr;
        // Throws on the job's thread, in the middle of a real run. The boxes checked below show a
        // general error text and not the exception's own, followed by the cancellation.
        failing.PassStarting = [](std::string_view pass) {
            if (pass == "FilterPass")
                throw std::runtime_error("injected failure");
        };
        ProcessJob(failing);
    });
    QCOMPARE(form.exec(), int(QDialog::Rejected));
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("a\nb"));
    QVERIFY2(sameBoxes(boxes.boxes,
                       {{QMessageBox::Critical, "Unexpected error has happened"},
                        {QMessageBox::Warning, CanceledText}}),
             qPrintable(describe(boxes.boxes)));
}

void TestProcessForm::progressMessagesAppliedInOrder()
{
    // Far more than the buffer holds at once, so the messages have to arrive in several batches.
    constexpr int Count = 300;
    MessageBoxRecorder boxes;
    TProcessForm form(nullptr, m_editor.get(), pfDuplicates, [](const JobContext &context) {
        // Each step has its own maximum, for example 5 of 1005 for "step 5", so a value paired
        // with another message's maximum is noticed.
        for (int k = 1; k <= Count; ++k)
            context.PostProgress(k, 1000 + k, "step " + std::to_string(k));
        context.Post(umFinished);
    });
    // Each change of the bar's value, with the maximum at that moment.
    QList<QPair<int, int>> changes;
    // The maximum is read inside the signal, so the pairs only match if the form sets the maximum
    // before the value. Step 40 must be recorded as 1040 and 40.
    connect(form.ProgressBar, &QProgressBar::valueChanged, this, [&](int value) {
        changes.append({form.ProgressBar->maximum(), value});
    });
    // Whenever events are serviced: the status text and the bar come from one message.
    int snapshots = 0;
    bool consistent = true;
    QTimer snapshot;
    snapshot.setInterval(0);
    connect(&snapshot, &QTimer::timeout, this, [&] {
        const QString text = form.StatusLabel->text();
        if (!text.startsWith("step "))
            return;
        // Skips the five characters of "step ", so "step 42" gives 42.
        const int k = text.mid(5).toInt();
        ++snapshots;
        // Once false, the flag stays false, so a single mismatch in any snapshot fails the test.
        consistent =
            consistent && form.ProgressBar->value() == k && form.ProgressBar->maximum() == 1000 + k;
    });
    snapshot.start();
    QCOMPARE(form.exec(), int(QDialog::Accepted));

    // The widgets take the last message of each batch: the values shown only go forward, each
    // with its own maximum, up to the last message; then the finished bar.
    QVERIFY(changes.size() >= 2);
    // Takes the finished bar, 100 of 100, off the list so that the checks below see only the
    // progress steps, the last of which is 300 of 1300.
    QCOMPARE(changes.takeLast(), qMakePair(100, 100));
    QCOMPARE(changes.last(), qMakePair(1000 + Count, Count));
    for (qsizetype i = 0; i < changes.size(); ++i) {
        QCOMPARE(changes[i].first, 1000 + changes[i].second);
        if (i > 0)
            QVERIFY2(changes[i].second > changes[i - 1].second, qPrintable(QString::number(i)));
    }
    // Without at least one snapshot the consistency check would pass without having looked at
    // anything.
    QVERIFY(snapshots > 0);
    QVERIFY(consistent);
}

void TestProcessForm::singleMessageHandling_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("maxValue");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("shownMax");
    QTest::addColumn<int>("shownPosition");
    QTest::addColumn<QString>("shownText");

    QTest::newRow("progress sets maximum, position and text")
        << umProgress << 30 << 60 << QByteArray("Processed keywords: 30 of 60") << 60 << 30
        << "Processed keywords: 30 of 60";
    // Position 90 with a maximum of 60 must show as 60 of 60.
    QTest::newRow("position above the maximum is kept within")
        << umProgress << 90 << 60 << QByteArray("x") << 60 << 60 << "x";
    // The text arrives as one byte a letter, so six bytes must become six Cyrillic letters in the
    // label.
    QTest::newRow("Windows-1251 status text")
        << umProgress << 0 << 10 << QByteArray("\xCF\xF0\xE8\xE2\xE5\xF2") << 10 << 0 << "Привет";
    // For kinds the handler does not know, the expected values are those of a new form: 0 of 100
    // and the initial text.
    QTest::newRow("unknown kind changes nothing")
        << 7 << 9 << 9 << QByteArray("junk") << 100 << 0 << "Please wait...";
    QTest::newRow("kind 0 changes nothing")
        << 0 << 5 << 5 << QByteArray("junk") << 100 << 0 << "Please wait...";
}

void TestProcessForm::singleMessageHandling()
{
    QFETCH(int, kind);
    QFETCH(int, position);
    QFETCH(int, maxValue);
    QFETCH(QByteArray, text);
    QFETCH(int, shownMax);
    QFETCH(int, shownPosition);
    QFETCH(QString, shownText);
    // The job returns at once without posting, and no events are serviced, so only the message
    // handed over below can change the widgets.
    TProcessForm form(nullptr, m_editor.get(), pfDuplicates, [](const JobContext &) {});

    // The message is handed over; the leak checker shows that the handler frees it.
    form.ThreadToVCLCanRead(makeMessage(kind, position, maxValue, text.toStdString()));
    QCOMPARE(form.ProgressBar->maximum(), shownMax);
    QCOMPARE(form.ProgressBar->value(), shownPosition);
    QCOMPARE(form.StatusLabel->text(), shownText);
}

void TestProcessForm::emptyRangeDrawsAnEmptyBar()
{
    TProcessForm form(nullptr, m_editor.get(), pfDuplicates, [](const JobContext &) {});
    form.show();
    QVERIFY(QTest::qWaitForWindowExposed(&form));
    // An empty list reports its passes as 0 of 0.
    form.ThreadToVCLCanRead(makeMessage(umProgress, 0, 0, "Preparing list:"));
    // A range of 0 to 0 is what Qt normally draws as a busy indicator, so the bar needs its own
    // treatment to look empty.
    QCOMPARE(form.ProgressBar->maximum(), 0);

    // The reference is a plain bar at 0 of 1 without text. It copies the palette, font and size
    // because the images are compared pixel by pixel.
    QProgressBar empty;
    empty.setPalette(form.ProgressBar->palette());
    empty.setFont(form.ProgressBar->font());
    empty.resize(form.ProgressBar->size());
    empty.setRange(0, 1);
    empty.setValue(0);
    empty.setTextVisible(false);
    const auto image = [](QWidget *widget) {
        // Both images are brought to one format without alpha, so the comparison depends on the
        // visible colours alone.
        return widget->grab().toImage().convertToFormat(QImage::Format_RGB32);
    };
    const QImage expected = image(&empty);
    // Qt's busy bar moves; an empty bar looks the same a moment later.
    QCOMPARE(image(form.ProgressBar), expected);
    // qWait services events, so an animated bar would have moved on by the second grab.
    QTest::qWait(300);
    QCOMPARE(image(form.ProgressBar), expected);
}

void TestProcessForm::escapeDoesNotStopTheRun()
{
    m_editor->setPlainText("b\na\nb");
    MessageBoxRecorder boxes;
    std::binary_semaphore release(0);
    TProcessForm form(nullptr, m_editor.get(), pfDuplicates, [&](const JobContext &context) {
        // Besides showing progress, this text tells the timer below that the job is running and
        // now held.
        context.PostProgress(1, 2, "halfway");
        // Bounded, so that a dialog that wrongly stops the run does not wait for ever.
        (void)release.try_acquire_for(std::chrono::seconds(5));
        ProcessJob(context);
    });
    bool runningAfterEscape = false;
    QTimer trigger;
    trigger.setInterval(0);
    connect(&trigger, &QTimer::timeout, this, [&] {
        if (form.StatusLabel->text() != QStringLiteral("halfway"))
            return;
        // The label still reads "halfway" during processEvents below, so a running timer would
        // enter this handler again.
        trigger.stop();
        // The Stop button has the focus; Escape goes to it and then to the dialog.
        QTest::keyClick(form.StopButton, Qt::Key_Escape);
        QTest::keyClick(&form, Qt::Key_Escape);
        // Lets anything that Escape may have queued take effect before the state is read.
        QCoreApplication::processEvents();
        // The result is stored and checked after exec: a failed QVERIFY here would leave only the
        // lambda and skip the release.
        runningAfterEscape = form.isVisible() && boxes.boxes.isEmpty() &&
            form.StopButton->isEnabled() && form.StopButton->text() == QStringLiteral("Stop");
        release.release();
    });
    trigger.start();
    QCOMPARE(form.exec(), int(QDialog::Accepted));

    QVERIFY(runningAfterEscape);
    QVERIFY2(sameBoxes(boxes.boxes, {{QMessageBox::Information, SuccessText}}),
             qPrintable(describe(boxes.boxes)));
    QCOMPARE(m_editor->toPlainText(), QStringLiteral("b\na\n"));
}

QTEST_MAIN(TestProcessForm)
#include "test_uProcessForm.moc"
