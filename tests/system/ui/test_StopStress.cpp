// Stop at any moment: runs of every kind on generated lists, stopped (Stop button or close
// box) after a random delay. Whatever the moment, the editor ends with exactly its old text or
// exactly the complete result, the worker has ended before the dialog is gone, and the user
// sees one outcome box.
//
// LORVANDINE_STRESS_SEED=<n> repeats a sequence of rounds (the seed is printed at the start),
// LORVANDINE_STRESS_ROUND=<r> runs only round r of it, LORVANDINE_STRESS_ROUNDS=<n> sets how
// many rounds run. The thread timing of a round cannot be repeated, only its parameters.
#include "editor/uRichViewHelper.h"
#include "ui/uProcessForm.h"

#include "engine/uCommon.h"
#include "settings/uOptions.h"
#include "tests/support/JobHarness.h"
#include "tests/support/MessageBoxRecorder.h"
#include "text/Encoding.h"
#include "worker/ProcessJob.h"

#include "editor/KeywordEditor.h"
#include <QElapsedTimer>
#include <QLabel>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <atomic>
#include <cctype>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <mutex>
#include <optional>
#include <random>
#include <thread>

#if defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define LORVANDINE_STRESS_SANITIZED 1
#endif
#endif
#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define LORVANDINE_STRESS_SANITIZED 1
#endif

namespace {

#ifdef LORVANDINE_STRESS_SANITIZED
// The sanitizers slow every run down many times; fewer and smaller runs keep the test short,
// but the largest still outlast a few frames of the dialog, the only moments a Stop is seen.
constexpr int DefaultRounds = 72;
constexpr int MaxLines = 100000;
#else
constexpr int DefaultRounds = 200;
constexpr int MaxLines = 300000;
#endif
constexpr int MinLines = 1000;

const ProcessFlags Flags[] = {pfExcludes, pfDuplicates, pfMinMaxWords,
                              pfMaxChars, pfDoAll,      pfShuffle};

std::optional<unsigned long long> environmentNumber(const char *name)
{
    const char *value = std::getenv(name);
    if (!value || !*value)
        return std::nullopt;
    return std::strtoull(value, nullptr, 10);
}

// Keywords of one to six words from a small vocabulary, in varying letter case, so that
// every operation has something to remove: repeats, excluded words, long words, Cyrillic.
std::string generateKeywords(std::mt19937 &rng, int lines)
{
    static const char *const words[] = {
        "buy",
        "car",
        "cheap",
        "red",
        "free",
        "laptop",
        "superlongword",
        "a",
        "\xEA\xF3\xEF\xE8\xF2\xFC", // купить
        "\xE0\xE2\xF2\xEE",         // авто
        "\xCA\xD0\xC5\xC4\xC8\xD2", // КРЕДИТ
        "new\tyork",
    };
    constexpr int wordCount = int(std::size(words));
    std::string text;
    text.reserve(std::size_t(lines) * 24);
    std::uniform_int_distribution<int> wordsPerKeyword(1, 6);
    std::uniform_int_distribution<int> pick(0, wordCount - 1);
    std::uniform_int_distribution<int> percent(0, 99);
    for (int i = 0; i < lines; ++i) {
        const int n = wordsPerKeyword(rng);
        for (int w = 0; w < n; ++w) {
            if (w > 0)
                text += ' ';
            std::string word = words[pick(rng)];
            if (percent(rng) < 20)
                word[0] = char(std::toupper(static_cast<unsigned char>(word[0])));
            text += word;
        }
        // Every third keyword carries a number and is mostly unique.
        if (percent(rng) < 33)
            text += ' ' + std::to_string(std::uniform_int_distribution<int>(0, lines)(rng));
        text += "\r\n";
    }
    return text;
}

// The editor's plain text that SetEditorText(text) leads to, for keyword text with CR LF
// line breaks and no NUL or FF.
QString editorTextOf(const std::string &text)
{
    std::string lines;
    lines.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n')
            continue;
        lines += text[i];
    }
    const std::u16string decoded = DecodeCp1251(lines);
    return QString::fromUtf16(decoded.data(), qsizetype(decoded.size()));
}

// Fails the process with the round's description when a round does not end in time: a hang
// blocks the UI thread, so no timer of the test could report it.
class Watchdog
{
public:
    Watchdog()
        : m_thread([this] { watch(); })
    { }
    ~Watchdog()
    {
        {
            std::lock_guard lock(m_mutex);
            m_quit = true;
        }
        m_changed.notify_all();
        m_thread.join();
    }

    void arm(std::string description, std::chrono::seconds limit)
    {
        std::lock_guard lock(m_mutex);
        m_description = std::move(description);
        m_deadline = std::chrono::steady_clock::now() + limit;
        m_armed = true;
        m_changed.notify_all();
    }
    void disarm()
    {
        std::lock_guard lock(m_mutex);
        m_armed = false;
        m_changed.notify_all();
    }

private:
    void watch()
    {
        std::unique_lock lock(m_mutex);
        while (!m_quit) {
            if (!m_armed) {
                m_changed.wait(lock);
                continue;
            }
            if (m_changed.wait_until(lock, m_deadline) == std::cv_status::timeout && m_armed &&
                std::chrono::steady_clock::now() >= m_deadline) {
                std::fprintf(stderr, "FAIL: round did not end in time: %s\n",
                             m_description.c_str());
                std::fflush(stderr);
                std::abort();
            }
        }
    }

    std::mutex m_mutex;
    std::condition_variable m_changed;
    std::string m_description;
    std::chrono::steady_clock::time_point m_deadline;
    bool m_armed = false;
    bool m_quit = false;
    std::thread m_thread;
};

// How the user ends the run.
enum class Action { Stop, CloseBox, StopThenClose, StopTwice };
const char *const ActionNames[] = {"Stop", "close box", "Stop then close box", "Stop twice"};

} // namespace

class TestStopStress : public QObject
{
    Q_OBJECT

private slots:
    void initTestCase();
    void cleanupTestCase();
    void stopAtAnyMoment();

private:
    // Presses Stop or closes the dialog once the dialog is the window the user can reach;
    // while a message box covers it, tries again a moment later. True when it acted.
    static bool reachable(TProcessForm &form, QTimer &timer);
    static void act(TProcessForm &form, Action action);

    unsigned long long m_seed = 0;
};

void TestStopStress::initTestCase()
{
    m_seed = environmentNumber("LORVANDINE_STRESS_SEED")
                 .value_or(std::random_device {}() ^ (unsigned long long)(std::time(nullptr)));
    qInfo("stress seed %llu (repeat with LORVANDINE_STRESS_SEED=%llu)", m_seed, m_seed);
    Options = std::make_unique<COptions>();
    Options->ExcludeList = {"cheap", "FREE", "\xEA\xF0\xE5\xE4\xE8\xF2"}; // кредит
    Options->MinWord = 2;
    Options->MaxWord = 4;
    Options->MaxChars = 9;
}

void TestStopStress::cleanupTestCase()
{
    Options.reset();
}

bool TestStopStress::reachable(TProcessForm &form, QTimer &timer)
{
    if (!form.isVisible())
        return false;
    if (QApplication::activeModalWidget() != &form) {
        timer.start(1);
        return false;
    }
    return true;
}

void TestStopStress::act(TProcessForm &form, Action action)
{
    switch (action) {
    case Action::Stop:
    case Action::StopThenClose:
    case Action::StopTwice:
        QTest::mouseClick(form.StopButton, Qt::LeftButton);
        break;
    case Action::CloseBox:
        form.close();
        break;
    }
}

void TestStopStress::stopAtAnyMoment()
{
    const int rounds = int(environmentNumber("LORVANDINE_STRESS_ROUNDS").value_or(DefaultRounds));
    const std::optional<unsigned long long> only = environmentNumber("LORVANDINE_STRESS_ROUND");
    Watchdog watchdog;
    KeywordEditor editor;
    int stopped = 0;
    int completed = 0;
    // The dialog's own cost beside the job's. Runs hand their messages over in batches and end
    // within a few milliseconds of the job, so a larger figure puts most stops after the end.
    constexpr double FixedCostMs = 3;
    double slowdown = 2;

    // One generated list serves a batch of rounds, one of each operation, and is loaded into
    // the editor again only when a run has changed the editor.
    constexpr int BatchSize = int(std::size(Flags));
    int loadedBatch = -1;
    std::string input;
    QString before;

    for (int round = 0; round < rounds; ++round) {
        if (only && *only != (unsigned long long)round)
            continue;
        const int batch = round / BatchSize;
        std::seed_seq batchSeed {uint32_t(m_seed), uint32_t(m_seed >> 32), uint32_t(batch)};
        std::mt19937 batchRng(batchSeed);
        const int drawn =
            int(std::lround(MinLines *
                            std::pow(double(MaxLines) / MinLines,
                                     std::uniform_real_distribution<double>(0, 1)(batchRng))));
        // The first batch is always the largest, so that some runs outlast a few frames of the
        // dialog and a Stop can land inside them whatever the other sizes drawn.
        const int lines = batch == 0 ? MaxLines : drawn;
        if (batch != loadedBatch) {
            input = generateKeywords(batchRng, lines);
            SetEditorText(&editor, input);
            before = editor.toPlainText();
            loadedBatch = batch;
        } else if (editor.toPlainText() != before) {
            SetEditorText(&editor, input);
        }

        std::seed_seq roundSeed {uint32_t(m_seed), uint32_t(m_seed >> 32), uint32_t(round), 1u};
        std::mt19937 rng(roundSeed);
        const ProcessFlags flag = Flags[round % BatchSize];
        const auto action = Action(std::uniform_int_distribution<int>(0, 3)(rng));
        // Spread over the run's whole length and a little beyond, so that some runs end first.
        const double fraction = std::uniform_real_distribution<double>(0, 1.6)(rng);
        const int secondDelayMs = std::uniform_int_distribution<int>(0, 2)(rng);
        const uint32_t shuffleSeed = uint32_t(rng());

        // The complete result, from the engine directly with the same generator state.
        std::string expected = GetEditorText(&editor, false);
        COptions options;
        options.ExcludeList = Options->ExcludeList;
        options.MinWord = Options->MinWord;
        options.MaxWord = Options->MaxWord;
        options.MaxChars = Options->MaxChars;
        QElapsedTimer clock;
        clock.start();
        SeedRandom(shuffleSeed);
        const Collected direct = RunOnWorker(ProcessJob, flag, &expected, options);
        const double directMs = double(clock.nsecsElapsed()) / 1e6;
        QVERIFY(!direct.messages.empty() && direct.messages.back().Kind == umFinished);
        const QString result = editorTextOf(expected);
        // The dialog's run takes longer or shorter than the direct one (every message goes
        // through the UI, but none is collected): the ratio is learnt from the runs that
        // completed, up to the job's end, not counting the result applied after it.
        const int delayMs = int(fraction * (directMs * slowdown + FixedCostMs));

        const QByteArray description =
            QStringLiteral("seed %1 round %2: flag 0x%3, %4 lines, %5 after %6 ms")
                .arg(m_seed)
                .arg(round)
                .arg(int(flag), 2, 16, QLatin1Char('0'))
                .arg(lines)
                .arg(QLatin1String(ActionNames[int(action)]))
                .arg(delayMs)
                .toUtf8();
        watchdog.arm(description.toStdString(), std::chrono::seconds(120));

        MessageBoxRecorder boxes;
        std::atomic<bool> workerEnded = false;
        // When the job ended: the part of the dialog's time in which a Stop can land, without
        // applying the result and the box after it.
        std::atomic<std::chrono::steady_clock::rep> jobEnded = 0;
        SeedRandom(shuffleSeed);
        int modalResult = -1;
        bool workerEndedWhenClosed = false;
        {
            TProcessForm form(nullptr, &editor, flag, [&](const JobContext &context) {
                struct Ended
                {
                    std::atomic<bool> &flag;
                    std::atomic<std::chrono::steady_clock::rep> &at;
                    ~Ended()
                    {
                        at = std::chrono::steady_clock::now().time_since_epoch().count();
                        flag = true;
                    }
                } ended {workerEnded, jobEnded};
                ProcessJob(context);
            });
            QTimer first;
            first.setSingleShot(true);
            QTimer second;
            second.setSingleShot(true);
            // The second request of a pair is due while the first one is being handled: it
            // lands inside the stop's own event processing or waits for the warning box.
            connect(&first, &QTimer::timeout, &form, [&] {
                if (!reachable(form, first))
                    return;
                if (action == Action::StopThenClose || action == Action::StopTwice)
                    second.start(secondDelayMs);
                act(form, action);
            });
            connect(&second, &QTimer::timeout, &form, [&] {
                if (reachable(form, second))
                    act(form, action == Action::StopTwice ? Action::Stop : Action::CloseBox);
            });
            first.start(delayMs);
            const auto started = std::chrono::steady_clock::now();
            modalResult = form.exec();
            if (modalResult == QDialog::Accepted) {
                const double jobMs = std::chrono::duration<double, std::milli>(
                                         std::chrono::steady_clock::duration(jobEnded.load()) -
                                         started.time_since_epoch())
                                         .count();
                slowdown = 0.7 * slowdown + 0.3 * std::max(0.25, (jobMs - FixedCostMs) / directMs);
            }
            workerEndedWhenClosed = workerEnded;
            first.stop();
            second.stop();
        }
        watchdog.disarm();

        const QString after = editor.toPlainText();
        const bool unchanged = after == before;
        const bool applied = after == result;
        QVERIFY2(workerEndedWhenClosed, description.constData());
        QVERIFY2(unchanged || applied, description.constData());
        QVERIFY2(boxes.boxes.size() == 1, description.constData());
        if (modalResult == QDialog::Accepted) {
            QVERIFY2(applied, description.constData());
            QVERIFY2(boxes.boxes[0].icon == QMessageBox::Information, description.constData());
            ++completed;
        } else {
            QVERIFY2(modalResult == QDialog::Rejected, description.constData());
            // A result equal to the input (nothing removed, nothing moved) cannot be told
            // apart from it; any other result must not have been applied.
            QVERIFY2(unchanged, description.constData());
            QVERIFY2(boxes.boxes[0].icon == QMessageBox::Warning, description.constData());
            QVERIFY2(boxes.boxes[0].text == QStringLiteral("The process was canceled"),
                     description.constData());
            ++stopped;
        }
    }
    qInfo("%d runs stopped, %d completed; a run in the dialog took %.1f times as long as on "
          "its own",
          stopped, completed, slowdown);
    // A Stop that stopped nothing would leave only completed runs, and a run that never got
    // to its end only stopped ones: either way the rounds did not test what they should. A
    // handful of rounds, asked for by hand, may rightly see one outcome only.
    if (!only && rounds >= 2 * BatchSize) {
        const QByteArray seed = QByteArray::number(m_seed);
        QVERIFY2(stopped > 0, ("no run was stopped; seed " + seed).constData());
        QVERIFY2(completed > 0, ("no run completed; seed " + seed).constData());
    }
}

QTEST_MAIN(TestStopStress)
#include "test_StopStress.moc"
