#include "KeywordGenerator.h"

#include "editor/EditorText.h"
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "engine/uCommon.h"
#include "settings/uOptions.h"
#include "tests/support/JobHarness.h"
#include "text/CaseMapping.h"
#include "text/Encoding.h"
#include "text/ReadLinesInPlace.h"
#include "text/Trim.h"
#include "text/WordCount.h"
#include "ui/uMainForm.h"
#include "ui/uProcessForm.h"
#include "worker/JobContext.h"
#include "worker/MessageBuffer.h"
#include "worker/MessagePump.h"
#include "worker/ProcessJob.h"
#include "worker/WorkerThread.h"

#include <QAbstractButton>
#include <QAbstractScrollArea>
#include <QApplication>
#include <QClipboard>
#include <QDialog>
#include <QElapsedTimer>
#include <QFile>
#include <QFileDialog>
#include <QLabel>
#include <QMessageBox>
#include <QMouseEvent>
#include <QPlainTextEdit>
#include <QProgressBar>
#include <QPushButton>
#include <QScrollBar>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <functional>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include <sys/resource.h>

// Times the window's commands on generated keywords, each next to a peer measured in the same
// run. Runs under a display (xvfb-run). The window's editor is reached through TMainForm, the
// editor bridge and the generic widget and scroll-area interfaces only. Usage:
//   bench_Window large [COUNT]     paste, keystrokes, Duplicates run and Stop at 1,000,000
//   bench_Window commands [COUNT]  every command at 100,000
//   bench_Window delivery [COUNT]  the dialog's handling of 270,000 progress messages
//   bench_Window memory [COUNT]    peak memory of paste, typing and a Duplicates run
//   bench_Window memory-peer [COUNT]  peak memory of a bare editor showing the same text
//   bench_Window settings [BYTES]  opening Settings with one exclusion entry of 1 MB
//   bench_Window duplicates-file FILE [RUNS]  Duplicates on FILE's keywords, one line per run
//   bench_Window case-file FILE [RUNS]  the case buttons on FILE's keywords, against the list
//                                      exported, converted and loaded back

namespace {

using Clock = std::chrono::steady_clock;

double SecondsSince(Clock::time_point start)
{
    return std::chrono::duration<double>(Clock::now() - start).count();
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

QString ToQString(const std::string &bytes)
{
    const std::u16string text = DecodeCp1251(bytes);
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

long PeakMemoryKiB()
{
    rusage usage {};
    getrusage(RUSAGE_SELF, &usage);
    return usage.ru_maxrss;
}

// Answers the modal boxes of a run at once: the time the first one appeared is when the
// result was shown (the information box follows the result) or the stop was answered.
class BoxAnswerer : public QObject
{
public:
    BoxAnswerer() { qApp->installEventFilter(this); }
    ~BoxAnswerer() override { qApp->removeEventFilter(this); }

    std::function<void(QWidget *dialog)> onProcessFormShown;
    Clock::time_point firstBox;
    QString firstText;
    int boxes = 0;

protected:
    bool eventFilter(QObject *watched, QEvent *event) override
    {
        if (event->type() != QEvent::Show)
            return false;
        if (auto *box = qobject_cast<QMessageBox *>(watched)) {
            if (boxes++ == 0) {
                firstBox = Clock::now();
                firstText = box->text();
            }
            QAbstractButton *ok = box->button(QMessageBox::Ok);
            QMetaObject::invokeMethod(ok, &QAbstractButton::click, Qt::QueuedConnection);
        } else if (auto *form = qobject_cast<TProcessForm *>(watched)) {
            if (onProcessFormShown)
                onProcessFormShown(form);
        }
        return false;
    }
};

// A Save As dialog that chooses the given file at once.
class ChosenFileDialog : public QFileDialog
{
public:
    explicit ChosenFileDialog(QWidget *parent)
        : QFileDialog(parent)
    {
        ConfigureSaveDialog(this);
        setOption(QFileDialog::DontUseNativeDialog);
    }
    void choose(const QString &path) { selectFile(path); }
    int exec() override { return QDialog::Accepted; }
};

std::unique_ptr<TMainForm> ShownForm(QFileDialog *saveDialog = nullptr)
{
    auto form = std::make_unique<TMainForm>(saveDialog);
    form->resize(800, 700);
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    return form;
}

// A bare editor of the same size and font as the window's, for the peers.
std::unique_ptr<QPlainTextEdit> ShownEditor(const QWidget *like)
{
    auto editor = std::make_unique<QPlainTextEdit>();
    editor->setFont(like->font());
    editor->resize(like->size());
    editor->show();
    if (!QTest::qWaitForWindowExposed(editor.get()))
        qFatal("the editor was not shown");
    return editor;
}

void Shown(QWidget *widget)
{
    widget->repaint();
    QCoreApplication::processEvents();
}

// The job alone, on its worker, with a reader that drains its messages as fast as it can.
double EngineAlone(ProcessFlags operations, const std::string &input, const COptions &options)
{
    std::string text = input;
    text.resize(ReadLinesInPlace(text.data(), text.size()));
    const KeywordLines lines(TrimControls(text));
    const auto start = Clock::now();
    RunJobOnWorker(
        ProcessJob,
        {.Operations = operations, .Lines = &lines, .Options = &options, .Notify = DefaultNotify},
        [](MessageBuffer::MessagePtr) {});
    return SecondsSince(start);
}

COptions BenchOptions()
{
    COptions options;
    for (int i = 0; i < 100; ++i)
        options.ExcludeList.push_back("zq" + std::to_string(i));
    options.ExcludeList.push_back("TYRES");
    options.MinWord = 2;
    options.MaxWord = 6;
    options.MaxChars = 10;
    return options;
}

void InstallOptions(const COptions &options)
{
    Options = std::make_unique<COptions>();
    Options->ExcludeList = options.ExcludeList;
    Options->MinWord = options.MinWord;
    Options->MaxWord = options.MaxWord;
    Options->MaxChars = options.MaxChars;
}

void Row(const char *name, double seconds, const char *peerName, double peerSeconds,
         double goalSeconds)
{
    std::printf("%-40s %10.3f ms", name, seconds * 1e3);
    if (peerSeconds > 0)
        std::printf("   %8.4fx %s (%.3f ms)", seconds / peerSeconds, peerName, peerSeconds * 1e3);
    if (goalSeconds > 0)
        std::printf("   goal <= %.0f ms: %s", goalSeconds * 1e3,
                    seconds <= goalSeconds ? "met" : "NOT met");
    std::printf("\n");
    std::fflush(stdout);
}

double TimePaste(TMainForm &form, const QString &text)
{
    form.ClearButtonClick();
    QCoreApplication::processEvents();
    QGuiApplication::clipboard()->setText(text);
    const auto start = Clock::now();
    form.PasteFromCPButton->click();
    Shown(&form);
    return SecondsSince(start);
}

double TimeSetPlainText(QPlainTextEdit &editor, const QString &text)
{
    editor.clear();
    QCoreApplication::processEvents();
    const auto start = Clock::now();
    editor.setPlainText(text);
    Shown(&editor);
    return SecondsSince(start);
}

// Places the caret at the end of a random line, as a user does: scrolls to a random place,
// clicks a line near the middle of the view and presses End. Works on any editor that is a
// scroll area.
void PlaceCaret(QWidget *editor, std::mt19937 &random)
{
    auto *area = qobject_cast<QAbstractScrollArea *>(editor);
    if (!area)
        qFatal("the editor is not a scroll area");
    QScrollBar *bar = area->verticalScrollBar();
    bar->setValue(bar->minimum() + int(random() % unsigned(bar->maximum() - bar->minimum() + 1)));
    QCoreApplication::processEvents();
    QTest::mouseClick(area->viewport(), Qt::LeftButton, Qt::NoModifier,
                      QPoint(20, area->viewport()->height() / 2));
    QTest::keyClick(editor, Qt::Key_End);
}

// Scrolls to the end of the text and places the caret there.
void PlaceCaretAtEnd(QWidget *editor, std::mt19937 &)
{
    QTest::keyClick(editor, Qt::Key_End, Qt::ControlModifier);
}

// Keystrokes at carets placed by place: a letter, a line break, a deletion or a space, each
// timed until shown. The median.
double TimeKeystrokes(QWidget *editor, int keys,
                      const std::function<void(QWidget *, std::mt19937 &)> &place = PlaceCaret)
{
    std::mt19937 random(7);
    editor->setFocus();
    std::vector<double> times;
    const Qt::Key kinds[] = {Qt::Key_X, Qt::Key_Return, Qt::Key_Backspace, Qt::Key_Space};
    for (int i = 0; i < keys; ++i) {
        place(editor, random);
        QCoreApplication::processEvents();
        const auto start = Clock::now();
        QTest::keyClick(editor, kinds[i % 4]);
        editor->repaint();
        QCoreApplication::processEvents();
        times.push_back(SecondsSince(start));
    }
    return Median(times);
}

void Large(std::size_t count)
{
    const std::string bytes = GenerateKeywords(count);
    const QString text = ToQString(bytes);
    std::printf("Window, %zu keywords (%zu bytes)\n", count, bytes.size());

    auto form = ShownForm();
    auto *editor = form->RichViewEdit;
    const double paste = TimePaste(*form, text);
    double peerPaste = 0;
    {
        auto bare = ShownEditor(editor);
        peerPaste = TimeSetPlainText(*bare, text);
    }
    Row("paste to shown text", paste, "QPlainTextEdit::setPlainText", peerPaste,
        count > 2000000 ? 3.0 : 0.3);

    // The count update alone, against the full recount it replaces.
    const int rounds = 20;
    std::vector<double> updates;
    std::vector<double> recounts;
    for (int i = 0; i < rounds; ++i) {
        auto start = Clock::now();
        form->RichViewEditChange();
        updates.push_back(SecondsSince(start));
        start = Clock::now();
        const int32_t full = CountWords(GetEditorText(editor, false), std::string_view("\r\n"));
        recounts.push_back(SecondsSince(start));
        if (QString::number(full) != form->KeywordsCountLabel->text())
            qFatal("the shown count differs from the full recount");
    }
    const double keystroke = TimeKeystrokes(editor, 40);
    const double endKeystroke = TimeKeystrokes(editor, 40, PlaceCaretAtEnd);
    double peerKeystroke = 0;
    double peerEndKeystroke = 0;
    {
        auto bare = ShownEditor(editor);
        bare->setPlainText(text);
        Shown(bare.get());
        peerKeystroke = TimeKeystrokes(bare.get(), 40);
        peerEndKeystroke = TimeKeystrokes(bare.get(), 40, PlaceCaretAtEnd);
    }
    Row("keystroke anywhere, shown with its count", keystroke, "bare editor", peerKeystroke, 0.016);
    Row("keystroke at the end, shown with count", endKeystroke, "bare editor", peerEndKeystroke,
        0.002);
    Row("count update after an edit", Median(updates), "full recount", Median(recounts), 0);

    // Duplicates from the click to the result shown, with the dialog's event loop watched:
    // a timer asks to run every 5 ms; the longest wait between its runs is how long a click
    // on Stop could wait.
    SetEditorText(editor, bytes);
    const std::string captured = GetEditorText(editor, false);
    double longestGap = 0;
    {
        BoxAnswerer answerer;
        QTimer ticker;
        ticker.setInterval(5);
        auto lastTick = Clock::now();
        TProcessForm *running = nullptr;
        QObject::connect(&ticker, &QTimer::timeout, [&] {
            // Putting the result into the editor comes after the run; Stop has nothing to do
            // by then.
            if (running && running->StatusLabel->text() == QLatin1String("Finished")) {
                ticker.stop();
                return;
            }
            longestGap = std::max(longestGap, SecondsSince(lastTick));
            lastTick = Clock::now();
        });
        Clock::time_point shownAt;
        answerer.onProcessFormShown = [&](QWidget *dialog) {
            running = static_cast<TProcessForm *>(dialog);
            shownAt = lastTick = Clock::now();
            ticker.start();
        };
        const auto start = Clock::now();
        form->RemoveDuplicatesButton->click();
        const double run = std::chrono::duration<double>(answerer.firstBox - start).count();
        ticker.stop();
        if (answerer.firstText != QStringLiteral("The process has successfully been finished"))
            qFatal("the run did not succeed");
        const double engine = EngineAlone(pfDuplicates, captured, COptions());
        Row("Duplicates, click to result shown", run, "engine alone", engine, 1.5 * engine);
        const auto since = [start](Clock::time_point at) {
            return std::chrono::duration<double>(at - start).count();
        };
        std::printf("  dialog shown at %.3f s, last progress handled at %.3f s\n", since(shownAt),
                    since(lastTick));
        Row("longest wait of the dialog's event loop", longestGap, "", 0, 0.1);
    }

    // Stop at points along the run: from the click until the run is stopped (the warning box).
    // Each point loads the text again, which takes long beyond a few million keywords.
    if (count > 2000000) {
        std::printf("  Stop: left out above 2,000,000 keywords\n");
        return;
    }
    double slowestStop = 0;
    for (const int afterMs : {50, 300, 800, 1500, 2500}) {
        SetEditorText(editor, bytes);
        BoxAnswerer answerer;
        Clock::time_point clicked;
        answerer.onProcessFormShown = [&](QWidget *dialog) {
            auto *processForm = static_cast<TProcessForm *>(dialog);
            QTimer::singleShot(afterMs, processForm, [&clicked, processForm] {
                // A click as the window system delivers it: queued events.
                QPushButton *stop = processForm->StopButton;
                const QPointF at(stop->rect().center());
                clicked = Clock::now();
                QCoreApplication::postEvent(stop,
                                            new QMouseEvent(QEvent::MouseButtonPress, at,
                                                            stop->mapToGlobal(at), Qt::LeftButton,
                                                            Qt::LeftButton, Qt::NoModifier));
                QCoreApplication::postEvent(stop,
                                            new QMouseEvent(QEvent::MouseButtonRelease, at,
                                                            stop->mapToGlobal(at), Qt::LeftButton,
                                                            Qt::NoButton, Qt::NoModifier));
            });
        };
        form->RemoveDuplicatesButton->click();
        if (answerer.firstText == QStringLiteral("The process was canceled")) {
            const double answer =
                std::chrono::duration<double>(answerer.firstBox - clicked).count();
            slowestStop = std::max(slowestStop, answer);
            std::printf("  Stop after %4d ms answered in %.3f s\n", afterMs, answer);
        } else {
            std::printf("  Stop after %4d ms: the run had finished\n", afterMs);
        }
    }
    Row("Stop, slowest answer", slowestStop, "", 0, 0.1);
}

void Commands(std::size_t count)
{
    const std::string bytes = GenerateKeywords(count);
    const QString text = ToQString(bytes);
    const COptions options = BenchOptions();
    InstallOptions(options);
    SeedRandom(1);
    std::printf("Window, %zu keywords (%zu bytes); every command, median of 3\n", count,
                bytes.size());

    QTemporaryDir folder;
    const QString path = folder.filePath(QStringLiteral("keywords.txt"));
    auto *saveDialog = new ChosenFileDialog(nullptr);
    saveDialog->choose(path);
    auto form = ShownForm(saveDialog);
    auto *editor = form->RichViewEdit;
    auto bare = ShownEditor(editor);

    const auto median3 = [](const std::function<double()> &once) {
        std::vector<double> times;
        for (int i = 0; i < 3; ++i)
            times.push_back(once());
        return Median(times);
    };

    const double peerLoad = median3([&] { return TimeSetPlainText(*bare, text); });
    Row("Paste From Clipboard", median3([&] { return TimePaste(*form, text); }),
        "QPlainTextEdit::setPlainText", peerLoad, 0.5);

    const std::pair<const char *, QAbstractButton *> caseCommands[] = {
        {"Title-Case", form->TitleCaseButton},
        {"Uppercase", form->UppercaseButton},
        {"Lowercase", form->LowercaseButton},
    };
    for (const auto &[name, button] : caseCommands) {
        const double time = median3([&, button = button] {
            SetEditorText(editor, bytes);
            const auto start = Clock::now();
            button->click();
            Shown(form.get());
            return SecondsSince(start);
        });
        Row(name, time, "QPlainTextEdit::setPlainText", peerLoad, 0.5);
    }

    const std::pair<const char *, std::pair<QAbstractButton *, ProcessFlags>> runs[] = {
        {"Excludes", {form->RemoveExcludesButton, pfExcludes}},
        {"Duplicates", {form->RemoveDuplicatesButton, pfDuplicates}},
        {"Min Max Words", {form->RemoveMinMaxButton, pfMinMaxWords}},
        {"Max Characters", {form->RemoveMaxCharactersButton, pfMaxChars}},
        {"Shuffle", {form->ShuffleButton, pfShuffle}},
        {"Do All", {form->DoAllButton, pfDoAll}},
    };
    for (const auto &[name, run] : runs) {
        const auto [button, flags] = run;
        const double time = median3([&, button = button] {
            SetEditorText(editor, bytes);
            BoxAnswerer answerer;
            const auto start = Clock::now();
            button->click();
            const double shown = std::chrono::duration<double>(answerer.firstBox - start).count();
            if (answerer.firstText != QStringLiteral("The process has successfully been finished"))
                qFatal("the run did not succeed");
            return shown;
        });
        const std::string captured = GetEditorText(editor, false);
        const double engine =
            median3([&, flags = flags] { return EngineAlone(flags, bytes, options); });
        Row(name, time, "engine alone", engine, engine + 0.05);
    }

    SetEditorText(editor, bytes);
    const double copy = median3([&] {
        QGuiApplication::clipboard()->clear();
        const auto start = Clock::now();
        form->CopyToCPButton->click();
        return SecondsSince(start);
    });
    const double peerCopy = median3([&] {
        QGuiApplication::clipboard()->clear();
        const auto start = Clock::now();
        QGuiApplication::clipboard()->setText(bare->toPlainText());
        return SecondsSince(start);
    });
    Row("Copy To Clipboard", copy, "clipboard setText(toPlainText)", peerCopy, 0.5);

    const double save = median3([&] {
        QFile::remove(path);
        const auto start = Clock::now();
        form->SaveAsButton->click();
        const double time = SecondsSince(start);
        if (QFile(path).size() != qint64(GetEditorText(editor, false).size()))
            qFatal("Save As did not write the text");
        return time;
    });
    const double peerSave = median3([&] {
        QFile::remove(path);
        const auto start = Clock::now();
        QFile file(path);
        if (!file.open(QIODevice::WriteOnly))
            qFatal("cannot write the peer's file");
        file.write(bare->toPlainText().toLatin1());
        file.close();
        return SecondsSince(start);
    });
    Row("Save As (after the dialog)", save, "QFile write of toPlainText", peerSave, 0.5);
    form.reset();
    delete saveDialog;
}

// The dialog's handling as it was before progress was batched: every message set the widgets
// and processed events. Kept here as the peer of the dialog's handling.
double PerMessageHandling(const std::function<void(const JobContext &)> &job)
{
    QDialog dialog;
    dialog.setFixedSize(289, 112);
    auto *label = new QLabel(QStringLiteral("Please wait..."), &dialog);
    label->setGeometry(8, 15, 273, 17);
    auto *bar = new QProgressBar(&dialog);
    bar->setGeometry(8, 38, 273, 17);
    bar->setAlignment(Qt::AlignCenter);
    MessagePump pump;
    WorkerThread worker([&](const StopRequest &stop) {
        const KeywordLines lines;
        COptions options;
        JobContext context;
        context.Lines = &lines;
        context.Options = &options;
        context.Stop = &stop;
        context.ThreadToVCL = &pump.buffer();
        job(context);
    });
    worker.setOnTerminate([&] { pump.buffer().WakeWriters(); });
    Clock::time_point finished;
    pump.setOnCanRead([&](MessageBuffer::MessagePtr message) {
        if (message->Kind == umProgress) {
            const int maxValue = std::max(0, message->MaxValue);
            bar->setMaximum(maxValue);
            bar->setValue(std::clamp(message->Position, 0, maxValue));
            label->setText(DecodeEditorText(message->Text));
            QCoreApplication::processEvents();
        } else if (message->Kind == umFinished) {
            finished = Clock::now();
            dialog.accept();
        }
    });
    const auto start = Clock::now();
    worker.Run();
    dialog.exec();
    worker.Join();
    return std::chrono::duration<double>(finished - start).count();
}

// The progress protocol alone: a job that posts as many messages as parsing a million
// keywords does, delivered to the dialog, against the same messages handled one by one as the
// dialog did before, and against a reader that only drains them.
void Delivery(std::size_t messages)
{
    const auto job = [messages](const JobContext &context) {
        for (std::size_t i = 0; i < messages; ++i)
            context.PostProgress(int32_t(i * 100), int32_t(messages * 100), "Preparing list:");
        context.Post(umFinished);
    };
    // Counts the repaints of the progress widgets: every value is taken, the screen is
    // refreshed at most once a frame.
    class PaintCounter : public QObject
    {
    public:
        int paints = 0;

    protected:
        bool eventFilter(QObject *, QEvent *event) override
        {
            paints += event->type() == QEvent::Paint;
            return false;
        }
    } barPaints, labelPaints;
    auto window = ShownForm();
    std::printf("%zu progress messages; each figure the median of 3\n", messages);
    std::vector<double> dialogs;
    std::vector<double> peers;
    std::vector<double> drains;
    for (int round = 0; round < 3; ++round) {
        {
            BoxAnswerer answerer;
            const auto start = Clock::now();
            TProcessForm form(nullptr, window->RichViewEdit, pfDuplicates, job);
            form.ProgressBar->installEventFilter(&barPaints);
            form.StatusLabel->installEventFilter(&labelPaints);
            form.exec();
            dialogs.push_back(std::chrono::duration<double>(answerer.firstBox - start).count());
        }
        peers.push_back(PerMessageHandling(job));
        const auto start = Clock::now();
        const KeywordLines lines;
        COptions options;
        RunJobOnWorker(job, {.Lines = &lines, .Options = &options, .Notify = DefaultNotify},
                       [](MessageBuffer::MessagePtr) {});
        drains.push_back(SecondsSince(start));
    }
    const double dialog = Median(dialogs);
    const double peer = Median(peers);
    Row("delivered to the dialog", dialog, "handled one by one (before)", peer, 0);
    Row("delivered to the dialog", dialog, "drained by a bare reader", Median(drains), 0);
    std::printf("  %.2f us per message in the dialog (range %.2f-%.2f), %.2f us one by one; "
                "%d repaints of the bar, %d of the status text in 3 runs (%.0f per second)\n",
                dialog / double(messages) * 1e6,
                *std::min_element(dialogs.begin(), dialogs.end()) / double(messages) * 1e6,
                *std::max_element(dialogs.begin(), dialogs.end()) / double(messages) * 1e6,
                peer / double(messages) * 1e6, barPaints.paints, labelPaints.paints,
                barPaints.paints / (3 * dialog));
}

// One Duplicates run on a loaded window, for profiling.
void DuplicatesRun(std::size_t count)
{
    const std::string bytes = GenerateKeywords(count);
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, bytes);
    BoxAnswerer answerer;
    const auto start = Clock::now();
    form->RemoveDuplicatesButton->click();
    Row("Duplicates, click to result shown",
        std::chrono::duration<double>(answerer.firstBox - start).count(), "", 0, 0);
}

// Duplicates on the keywords of a file, runs times, each loaded afresh: one line per run with
// the seconds from the click to the outcome box and those of the job alone, for a script to
// set beside the cleaner.
void DuplicatesFile(const char *path, int runs)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path);
    const QByteArray content = file.readAll();
    const std::string bytes(content.constData(), std::size_t(content.size()));
    auto form = ShownForm();
    for (int run = 0; run < runs; ++run) {
        SetEditorText(form->RichViewEdit, bytes);
        QCoreApplication::processEvents();
        BoxAnswerer answerer;
        const auto start = Clock::now();
        form->RemoveDuplicatesButton->click();
        if (answerer.firstText != QStringLiteral("The process has successfully been finished"))
            qFatal("the run did not succeed");
        const double window = std::chrono::duration<double>(answerer.firstBox - start).count();
        // The same job on the same text with a reader that only drains the messages: what the
        // dialog adds is the difference.
        const double engine = EngineAlone(pfDuplicates, bytes, COptions());
        std::printf("window_seconds %.4f engine_seconds %.4f\n", window, engine);
        std::fflush(stdout);
    }
}

// Each case button from the click until the list is shown again, and the same change made by
// exporting the list, converting it and loading it back, on the same window. Medians of runs.
void CaseFile(const char *path, int runs)
{
    QFile file(QString::fromLocal8Bit(path));
    if (!file.open(QIODevice::ReadOnly))
        qFatal("cannot read %s", path);
    const QByteArray content = file.readAll();
    const std::string bytes(content.constData(), std::size_t(content.size()));
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, bytes);
    Shown(form.get());
    const std::pair<QAbstractButton *, std::function<void(std::string &)>> commands[] = {
        {form->TitleCaseButton, TitleCaseInPlace},
        {form->UppercaseButton, UpperCaseInPlace},
        {form->LowercaseButton, LowerCaseInPlace},
    };
    for (const auto &[button, conversion] : commands) {
        std::vector<double> clicks;
        std::vector<double> peers;
        for (int run = 0; run < runs; ++run) {
            auto start = Clock::now();
            button->click();
            Shown(form.get());
            clicks.push_back(SecondsSince(start));
            start = Clock::now();
            std::string text = GetEditorText(form->RichViewEdit, false);
            conversion(text);
            SetEditorText(form->RichViewEdit, std::move(text));
            Shown(form.get());
            peers.push_back(SecondsSince(start));
        }
        Row(qPrintable(button->toolTip()), Median(clicks), "export, convert, load", Median(peers),
            0.5);
    }
}

// Opening Settings with one long exclusion entry, until the dialog is shown; the peer is a bare
// editor without wrapping showing the same entry.
void Settings(std::size_t bytes)
{
    std::string entry;
    entry.reserve(bytes);
    while (entry.size() < bytes)
        entry += "cheap used tyres ";
    entry.resize(bytes);
    Options = std::make_unique<COptions>();
    Options->ExcludeList = {entry};
    auto window = ShownForm();
    double open = 0;
    {
        // Closes the dialog once it has been shown and painted.
        Clock::time_point shown;
        QTimer::singleShot(0, [&] {
            QWidget *dialog = QApplication::activeModalWidget();
            if (!dialog)
                qFatal("Settings did not open");
            dialog->repaint();
            shown = Clock::now();
            QMetaObject::invokeMethod(dialog, "reject", Qt::QueuedConnection);
        });
        const auto start = Clock::now();
        window->SettingsButton->click();
        open = std::chrono::duration<double>(shown - start).count();
    }
    double peer = 0;
    {
        QPlainTextEdit bare;
        bare.setLineWrapMode(QPlainTextEdit::NoWrap);
        bare.resize(393, 137);
        bare.show();
        if (!QTest::qWaitForWindowExposed(&bare))
            qFatal("the editor was not shown");
        const QString text = ToQString(entry);
        const auto start = Clock::now();
        bare.setPlainText(text);
        Shown(&bare);
        peer = SecondsSince(start);
    }
    std::printf("Settings with one exclusion entry of %zu bytes\n", bytes);
    Row("Settings, click to shown", open, "bare editor, no wrap", peer, 0.2);
}

void Memory(std::size_t count, bool peer)
{
    const std::string bytes = GenerateKeywords(count);
    const long before = PeakMemoryKiB();
    if (peer) {
        auto editor = std::make_unique<QPlainTextEdit>();
        editor->resize(600, 700);
        editor->show();
        if (!QTest::qWaitForWindowExposed(editor.get()))
            qFatal("the editor was not shown");
        editor->setPlainText(ToQString(bytes));
        Shown(editor.get());
        QTest::keyClick(editor.get(), Qt::Key_X);
    } else {
        auto form = ShownForm();
        QGuiApplication::clipboard()->setText(ToQString(bytes));
        form->PasteFromCPButton->click();
        Shown(form.get());
        QGuiApplication::clipboard()->clear();
        TimeKeystrokes(form->RichViewEdit, 8, PlaceCaretAtEnd);
        BoxAnswerer answerer;
        form->RemoveDuplicatesButton->click();
        Shown(form.get());
    }
    const long peak = PeakMemoryKiB() / 1024;
    std::printf("%s %zu keywords: peak memory %ld MiB (%ld MiB before), input %zu MiB "
                "(%.1fx)\n",
                peer ? "bare editor" : "window", count, peak, before / 1024, bytes.size() >> 20,
                double(peak) * 1048576.0 / double(bytes.size()));
}

} // namespace

int main(int argc, char **argv)
{
    QApplication app(argc, argv);
    const QString mode = argc > 1 ? QString::fromLocal8Bit(argv[1]) : QStringLiteral("large");
    const auto count = [&](std::size_t fallback) {
        return argc > 2 ? std::size_t(std::strtoull(argv[2], nullptr, 10)) : fallback;
    };
    if (mode == QLatin1String("large"))
        Large(count(1000000));
    else if (mode == QLatin1String("commands"))
        Commands(count(100000));
    else if (mode == QLatin1String("delivery"))
        Delivery(count(270000));
    else if (mode == QLatin1String("duplicates"))
        DuplicatesRun(count(1000000));
    else if (mode == QLatin1String("duplicates-file") && argc > 2)
        DuplicatesFile(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
    else if (mode == QLatin1String("case-file") && argc > 2)
        CaseFile(argv[2], argc > 3 ? std::atoi(argv[3]) : 3);
    else if (mode == QLatin1String("memory"))
        Memory(count(1000000), false);
    else if (mode == QLatin1String("memory-peer"))
        Memory(count(1000000), true);
    else if (mode == QLatin1String("settings"))
        Settings(count(1000000));
    else {
        std::fprintf(stderr,
                     "usage: bench_Window "
                     "large|commands|delivery|memory|memory-peer|settings [COUNT]\n"
                     "       bench_Window duplicates-file FILE [RUNS]\n");
        return 2;
    }
    return 0;
}
