// Strange input through the window, and failures in handlers and on the worker: each is
// reported in a box or works, and the window goes on working afterwards.
#include "editor/uRichViewHelper.h"
#include "ui/CrashReporter.h"
#include "ui/TransparentPanel.h"
#include "ui/uMainForm.h"
#include "ui/uProcessForm.h"

#include "engine/uCommon.h"
#include "settings/uOptions.h"
#include "tests/support/JobHarness.h"
#include "tests/support/ModalBoxDriver.h"
#include "text/Encoding.h"
#include "text/Trim.h"
#include "worker/ProcessJob.h"

#include "editor/KeywordEditor.h"
#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QClipboard>
#include <QDropEvent>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>
#include <QTimer>
#include <QToolButton>

#include <new>
#include <stdexcept>
#include <string>

using namespace std::string_literals;

namespace {

const QString CanceledText = QStringLiteral("The process was canceled");
const QString SuccessText = QStringLiteral("The process has successfully been finished");

std::unique_ptr<TMainForm> ShownForm()
{
    auto form = std::make_unique<TMainForm>();
    form->show();
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    return form;
}

QString Decoded(const std::string &bytes)
{
    const std::u16string text = DecodeCp1251(bytes);
    return QString::fromUtf16(text.data(), qsizetype(text.size()));
}

// The result of a run of the job on the text, straight from the engine.
std::string EngineResult(std::string text, ProcessFlags flags)
{
    COptions options;
    options.ExcludeList = Options->ExcludeList;
    options.MinWord = Options->MinWord;
    options.MaxWord = Options->MaxWord;
    options.MaxChars = Options->MaxChars;
    RunOnWorker(ProcessJob, flags, &text, options);
    return text;
}

QString Describe(const QList<ModalBoxDriver::Box> &boxes)
{
    QStringList parts;
    for (const auto &box : boxes)
        parts << QString::number(int(box.icon)) + ":" + box.text;
    return parts.join(" | ");
}

// The window still works: a case command changes the text and the count follows.
void CheckWindowWorks(TMainForm &form)
{
    SetEditorText(form.RichViewEdit, "still\r\nworking");
    form.UppercaseButton->click();
    QCOMPARE(GetEditorText(form.RichViewEdit, false), "STILL\r\nWORKING"s);
    QCOMPARE(form.KeywordsCountLabel->text(), QStringLiteral("2"));
}

// What a screen reader can do while a command holds the list: press each button through the
// accessibility interface and edit the list through it; and keys, a paste and drops sent to the
// list itself, past any dialog's blocking. Each press lands a moment later, as a click does.
// Returns what was let through; it runs inside the command's own wait, where a failed check
// could not end the test.
QStringList PressAndEditThroughTheReader(TMainForm &form)
{
    QStringList through;
    if (!form.RichViewEdit->isReadOnly())
        through << QStringLiteral("the list is not read-only");
    const QList<QAbstractButton *> buttons = {form.DoAllButton, form.ClearButton,
                                              form.CopyToCPButton, form.UppercaseButton,
                                              form.PasteFromCPButton};
    for (QAbstractButton *button : buttons)
        QAccessible::queryAccessibleInterface(button)->actionInterface()->doAction(
            QAccessibleActionInterface::pressAction());
    QAccessibleEditableTextInterface *reader =
        QAccessible::queryAccessibleInterface(form.RichViewEdit)->editableTextInterface();
    reader->insertText(0, QStringLiteral("inserted "));
    reader->replaceText(0, 3, QStringLiteral("replaced"));
    reader->deleteText(0, 5);
    QTest::keyClicks(form.RichViewEdit, "typed");
    QTest::keyClick(form.RichViewEdit, Qt::Key_V, Qt::ControlModifier);
    QMimeData dropped;
    dropped.setText(QStringLiteral("dropped"));
    dropped.setUrls({QUrl::fromLocalFile(QStringLiteral("/etc/hostname"))});
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.RichViewEdit->viewport(), &enter);
    QDropEvent drop(QPoint(5, 5), Qt::CopyAction, &dropped, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(form.RichViewEdit->viewport(), &drop);
    if (enter.isAccepted() || drop.isAccepted())
        through << QStringLiteral("a drop");
    QTest::qWait(400);
    return through;
}

// Runs the clipboard peer on the clipboard; serve returns once it holds it.
QProcess *StartClipboardPeer(QObject *parent, const QStringList &arguments)
{
    auto *peer = new QProcess(parent);
    peer->start(QStringLiteral(CLIPBOARD_PEER), arguments);
    return peer;
}

// Throws from its event handler, as a faulty handler anywhere in the window would.
class ThrowingObject : public QObject
{
public:
    static constexpr QEvent::Type Type = QEvent::Type(QEvent::User + 7);
    bool event(QEvent *event) override
    {
        if (event->type() == Type)
            throw std::runtime_error(
                "handler failed: \xD0\xBE\xD1\x88\xD0\xB8\xD0\xB1\xD0\xBA\xD0\xB0");
        return QObject::event(event);
    }
};

} // namespace

class TestWindowHardening : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();

    void binaryClipboardThroughACleaningRun();
    void exclusionListOf100000Entries();
    void nothingElseWhileARunHoldsTheList();
    void nothingElseWhileAPasteWaits_data();
    void nothingElseWhileAPasteWaits();

    void failingButtonHandlerIsReported_data();
    void failingButtonHandlerIsReported();
    void exceptionFromAnyEventHandlerIsReported();
    void failureOnTheWorkerIsOneErrorMessage_data();
    void failureOnTheWorkerIsOneErrorMessage();
};

void TestWindowHardening::init()
{
    Options = std::make_unique<COptions>();
    QGuiApplication::clipboard()->clear();
}

void TestWindowHardening::cleanup()
{
    Options.reset();
}

void TestWindowHardening::binaryClipboardThroughACleaningRun()
{
    // Every Windows-1251 character but NUL, in lines broken every way, then a NUL and more.
    std::string bytes;
    for (int round = 0; round < 40; ++round) {
        for (int b = 1; b < 256; ++b)
            bytes += char((b * (round + 1)) % 255 + 1);
        bytes += round % 3 == 0 ? "\r\n" : round % 3 == 1 ? "\n" : "\r";
    }
    const std::string afterNul = "never seen";
    QGuiApplication::clipboard()->setText(Decoded(bytes) + QChar(u'\0') + Decoded(afterNul));

    auto form = ShownForm();
    ModalBoxDriver boxes;
    form->PasteFromCPButton->click();
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(Describe(boxes.boxes)));
    const std::string pasted = GetEditorText(form->RichViewEdit, false);
    QVERIFY(!pasted.empty());
    QVERIFY(pasted.find("never seen") == std::string::npos);

    for (auto *button : {form->RemoveDuplicatesButton, form->DoAllButton}) {
        const std::string before = GetEditorText(form->RichViewEdit, false);
        SeedRandom(99);
        const std::string expected =
            EngineResult(before, button == form->DoAllButton ? pfDoAll : pfDuplicates);
        SeedRandom(99);
        button->click();
        QTRY_COMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].text, SuccessText);
        boxes.boxes.clear();
        QCOMPARE(GetEditorText(form->RichViewEdit, false), std::string(TrimControls(expected)));
    }
    // The result goes out again as it is shown.
    form->CopyToCPButton->click();
    QCOMPARE(QGuiApplication::clipboard()->text(),
             Decoded(GetEditorText(form->RichViewEdit, false)));
}

void TestWindowHardening::exclusionListOf100000Entries()
{
    for (int i = 0; i < 100000; ++i)
        Options->ExcludeList.push_back("ex" + std::to_string(1000000 + i) + "z");
    std::string text;
    for (int i = 0; i < 2000; ++i)
        text += "buy car x" + std::string(i % 2 ? "EX" : "ex") + std::to_string(1000000 + i * 97) +
            (i % 2 ? "Z" : "z") + "y\r\n";
    const std::string expected = EngineResult(text, pfExcludes);
    QVERIFY(expected.size() < text.size() && !expected.empty());

    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, text);
    ModalBoxDriver boxes;
    form->RemoveExcludesButton->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, SuccessText);
    QCOMPARE(GetEditorText(form->RichViewEdit, false), std::string(TrimControls(expected)));
}

// The run reads the list where it lies: from the dialog's start to its end the list cannot be
// edited and no other command starts, also through a screen reader, which no dialog blocks.
void TestWindowHardening::nothingElseWhileARunHoldsTheList()
{
    std::string text;
    for (int i = 0; i < 20000; ++i)
        text += "keyword " + std::to_string(i % 5000) + "\r\n";
    SeedRandom(7);
    const std::string expected = EngineResult(text, pfDoAll);

    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, text);
    ModalBoxDriver boxes;
    QStringList through = {QStringLiteral("nothing tried")};
    QTimer::singleShot(0, form.get(), [&] { through = PressAndEditThroughTheReader(*form); });
    SeedRandom(7);
    form->DoAllButton->click();
    QTRY_VERIFY(!QApplication::activeModalWidget());
    QTest::qWait(200);

    QVERIFY2(through.isEmpty(), qPrintable(through.join(", ")));
    QVERIFY(!form->RichViewEdit->isReadOnly());
    // One run, one outcome; no Clear, no case change, no edit, no second run.
    QCOMPARE(Describe(boxes.boxes), "1:" + SuccessText);
    QCOMPARE(GetEditorText(form->RichViewEdit, false), std::string(TrimControls(expected)));
}

void TestWindowHardening::nothingElseWhileAPasteWaits_data()
{
    QTest::addColumn<bool>("fromTheList");
    QTest::newRow("the Paste button") << false;
    QTest::newRow("Ctrl+V in the list") << true;
}

// A paste that waits on a slow program: nothing else changes the list or the clipboard meanwhile,
// and the list is then what the clipboard held.
void TestWindowHardening::nothingElseWhileAPasteWaits()
{
    QFETCH(bool, fromTheList);
    QTemporaryFile file;
    QVERIFY(file.open());
    std::string sent;
    for (int i = 0; i < 4000; ++i)
        sent += "pasted " + std::to_string(i) + "\n";
    file.write(sent.data(), qint64(sent.size()));
    file.flush();
    // 2 kB pieces, 40 ms apart: the paste takes about a second.
    QProcess *peer = StartClipboardPeer(
        this,
        {QStringLiteral("serve"), file.fileName(), QStringLiteral("2048"), QStringLiteral("40")});
    QVERIFY(peer->waitForReadyRead(10000));

    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, "before\r\npaste");
    ModalBoxDriver boxes;
    QStringList through = {QStringLiteral("nothing tried")};
    QTimer::singleShot(100, form.get(), [&] { through = PressAndEditThroughTheReader(*form); });
    if (fromTheList) {
        form->RichViewEdit->selectAll();
        QTest::keyClick(form->RichViewEdit, Qt::Key_V, Qt::ControlModifier);
    } else {
        form->PasteFromCPButton->click();
    }
    QTest::qWait(500);

    QVERIFY2(through.isEmpty(), qPrintable(through.join(", ")));
    QVERIFY(!form->RichViewEdit->isReadOnly());
    QVERIFY2(boxes.boxes.isEmpty(), qPrintable(Describe(boxes.boxes)));
    std::string expected = sent;
    for (std::size_t at = 0; (at = expected.find('\n', at)) != std::string::npos; at += 2)
        expected.insert(at, 1, '\r');
    QCOMPARE(GetEditorText(form->RichViewEdit, false), std::string(TrimControls(expected)));
    peer->kill();
    peer->waitForFinished();
}

void TestWindowHardening::failingButtonHandlerIsReported_data()
{
    QTest::addColumn<int>("failure");
    QTest::addColumn<QString>("message");
    QTest::newRow("std::exception, UTF-8 message")
        << 0 << QStringLiteral("Cannot open \u00ABpage\u00BB");
    QTest::newRow("std::bad_alloc") << 1 << QStringLiteral("std::bad_alloc");
    QTest::newRow("not a std::exception") << 2 << QStringLiteral("Unknown exception");
}

void TestWindowHardening::failingButtonHandlerIsReported()
{
    QFETCH(int, failure);
    QFETCH(QString, message);
    auto form = ShownForm();
    form->OpenUrlDirectly = [failure](const QUrl &) -> bool {
        if (failure == 0)
            throw std::runtime_error("Cannot open \xC2\xABpage\xC2\xBB");
        if (failure == 1)
            throw std::bad_alloc();
        throw 42;
    };
    form->StartDetached = [](const QString &, const QStringList &) {
        return true;
    };

    ModalBoxDriver boxes;
    QTest::mouseClick(form->BannerPanel, Qt::LeftButton, {}, QPoint(60, 60));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].text, message);
    // The hourglass of the failed command is gone, and every command still works.
    QVERIFY(QGuiApplication::overrideCursor() == nullptr);
    CheckWindowWorks(*form);
    int opened = 0;
    form->OpenUrlDirectly = [&opened](const QUrl &) {
        return ++opened > 0;
    };
    QTest::mouseClick(form->BannerPanel, Qt::LeftButton, {}, QPoint(60, 60));
    QCOMPARE(opened, 1);
    QCOMPARE(boxes.boxes.size(), 1);
}

void TestWindowHardening::exceptionFromAnyEventHandlerIsReported()
{
    QVERIFY(qobject_cast<CrashReporterApplication *>(qApp));
    auto form = ShownForm();
    ThrowingObject faulty;
    ModalBoxDriver boxes;

    QEvent sent(ThrowingObject::Type);
    QCoreApplication::sendEvent(&faulty, &sent);
    QCoreApplication::postEvent(&faulty, new QEvent(ThrowingObject::Type));
    QCoreApplication::processEvents();

    QCOMPARE(boxes.boxes.size(), 2);
    for (const auto &box : boxes.boxes) {
        QCOMPARE(box.icon, QMessageBox::Critical);
        QCOMPARE(box.text, QStringLiteral("handler failed: ошибка"));
    }
    CheckWindowWorks(*form);
}

void TestWindowHardening::failureOnTheWorkerIsOneErrorMessage_data()
{
    QTest::addColumn<QString>("pass");
    QTest::addColumn<int>("failure");
    for (const char *pass :
         {"TextToKeywordList", "FilterPass", "ShufflePass", "KeywordListToText"}) {
        QTest::addRow("%s, std::bad_alloc", pass) << QString::fromLatin1(pass) << 1;
        QTest::addRow("%s, not a std::exception", pass) << QString::fromLatin1(pass) << 2;
    }
}

void TestWindowHardening::failureOnTheWorkerIsOneErrorMessage()
{
    QFETCH(QString, pass);
    QFETCH(int, failure);
    auto form = ShownForm();
    SetEditorText(form->RichViewEdit, "b\r\na\r\nA");
    ModalBoxDriver boxes;
    const std::string failing = pass.toStdString();
    {
        // The real job with its real crash-reporter notify; only the failure is injected.
        TProcessForm dialog(form.get(), form->RichViewEdit, pfDoAll,
                            [&failing, failure](const JobContext &context) {
                                JobContext injected = context;
                                injected.PassStarting = [&failing, failure](std::string_view p) {
                                    if (p != failing)
                                        return;
                                    if (failure == 1)
                                        throw std::bad_alloc();
                                    throw 42;
                                };
                                ProcessJob(injected);
                            });
        QCOMPARE(dialog.exec(), int(QDialog::Rejected));
    }
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QCOMPARE(boxes.boxes[0].text, QStringLiteral("Unexpected error has happened"));
    QCOMPARE(boxes.boxes[1].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[1].text, CanceledText);
    QCOMPARE(GetEditorText(form->RichViewEdit, false), "b\r\na\r\nA"s);

    // The next run in the same window works.
    boxes.boxes.clear();
    form->RemoveDuplicatesButton->click();
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text, SuccessText);
    QCOMPARE(GetEditorText(form->RichViewEdit, false), "b\r\na"s);
}

// The program's own application object, so that its crash reporter is under test.
int main(int argc, char **argv)
{
    CrashReporterApplication application(argc, argv);
    TestWindowHardening test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_WindowHardening.moc"
