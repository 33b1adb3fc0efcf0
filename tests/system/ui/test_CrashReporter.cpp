// The program's application object and its terminate handler: a failure nothing caught is
// reported before the process ends, and Enter presses the focused button in every window.

#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "settings/uOptions.h"
#include "ui/CrashReporter.h"
#include "ui/SpinEdit.h"
#include "ui/uMainForm.h"
#include "ui/uOptionsForm.h"

#include <QMessageBox>
#include <QProcess>
#include <QPushButton>
#include <QTest>
#include <QTimer>

#include <cstdio>
#include <cstring>
#include <stdexcept>
#include <thread>

namespace {

// Child modes: each ends the process through the terminate handler.
void Fail()
{
    throw std::runtime_error("the list could not be kept");
}
// Called through a pointer, so that the compiler does not see the throw coming.
void (*volatile FailingCall)() = Fail;
void ThrowPastNoexcept() noexcept
{
    FailingCall();
}

int RunTerminatingChild(const char *mode, int argc, char **argv)
{
    InstallCrashReporter();
    if (std::strcmp(mode, "worker") == 0) {
        // An exception that leaves a thread's function, with no application object at all.
        std::thread([] { throw std::runtime_error("the worker failed"); }).join();
    } else if (std::strcmp(mode, "plain") == 0) {
        std::terminate();
    } else if (std::strcmp(mode, "window") == 0) {
        CrashReporterApplication application(argc, argv);
        // Answers the box as a person would, after noting what it says.
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [] {
            if (auto *box = qobject_cast<QMessageBox *>(QApplication::activeModalWidget())) {
                std::fprintf(stderr, "box: %s|%s\n", qPrintable(box->windowTitle()),
                             qPrintable(box->text()));
                box->button(QMessageBox::Ok)->click();
            }
        });
        poll.start(20);
        QTimer::singleShot(0, [] { ThrowPastNoexcept(); });
        return application.exec();
    }
    return 0;
}

void ShowAndActivate(QWidget &window)
{
    window.show();
    QVERIFY(QTest::qWaitForWindowExposed(&window));
    // Without a window manager nothing activates a new window; ask for the focus ourselves.
    window.activateWindow();
    QVERIFY(QTest::qWaitForWindowActive(&window));
}

} // namespace

class TestCrashReporter : public QObject
{
    Q_OBJECT

private slots:
    void init() { Options = std::make_unique<COptions>(); }
    void cleanup() { Options.reset(); }

    void terminateIsReported_data()
    {
        QTest::addColumn<QString>("mode");
        QTest::addColumn<QStringList>("reported");
        QTest::newRow("exception leaving a thread")
            << "worker" << QStringList {"Lorvandine: the worker failed"};
        QTest::newRow("exception on the window's thread: error box")
            << "window"
            << QStringList {"Lorvandine: the list could not be kept",
                            "box: Error|the list could not be kept"};
        QTest::newRow("terminate without an exception")
            << "plain" << QStringList {"Lorvandine: The program ended abnormally"};
    }

    void terminateIsReported()
    {
        QFETCH(QString, mode);
        QFETCH(QStringList, reported);
        QProcess child;
        child.start(QCoreApplication::applicationFilePath(),
                    {QStringLiteral("--terminate"), mode, QStringLiteral("-platform"),
                     QGuiApplication::platformName()});
        QVERIFY(child.waitForFinished(60000));
        const QString errors = QString::fromLocal8Bit(child.readAllStandardError());
        for (const QString &line : reported)
            QVERIFY2(errors.contains(line), qPrintable(errors));
        // The process ends abnormally, as it must: nothing is left in a known state.
        QCOMPARE(child.exitStatus(), QProcess::CrashExit);
    }

    void enterInTheOptionsDialog_data()
    {
        QTest::addColumn<QString>("focus");
        QTest::addColumn<bool>("open");
        QTest::addColumn<int>("minWord");
        QTest::addColumn<QString>("memo");
        // The dialog has no default button: Enter where no button has the focus presses none.
        QTest::newRow("on Close: closes, keeps the options") << "Close" << false << 0 << "a";
        QTest::newRow("on Save && Close: saves") << "Save" << false << 3 << "a";
        QTest::newRow("in the memo: a line break") << "memo" << true << 0 << "a\n";
        QTest::newRow("in a number box: the number taken") << "number" << true << 0 << "a";
    }

    void enterInTheOptionsDialog()
    {
        QFETCH(QString, focus);
        QFETCH(bool, open);
        QFETCH(int, minWord);
        QFETCH(QString, memo);

        TOptionsForm form(nullptr);
        ShowAndActivate(form);
        QTest::keyClicks(form.ExcludeListMemo, QStringLiteral("a"));
        form.MinWordSpinEdit->setFocus();
        QTest::keyClick(form.MinWordSpinEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClick(form.MinWordSpinEdit, Qt::Key_Backspace);
        QTest::keyClicks(form.MinWordSpinEdit, QStringLiteral("3"));
        QWidget *target = form.MinWordSpinEdit;
        if (focus == u"Close")
            target = form.CloseButton;
        else if (focus == u"Save")
            target = form.SaveButton;
        else if (focus == u"memo")
            target = form.ExcludeListMemo;
        target->setFocus();
        QTest::keyClick(target, Qt::Key_Return);

        QCOMPARE(form.isVisible(), open);
        QCOMPARE(Options->MinWord, minWord);
        // The memo's lines as they stand, joined by line feeds.
        const KeywordDocument *document = form.ExcludeListMemo->document();
        QString lines;
        for (int64_t line = 0; line < document->lineCount(); ++line) {
            if (line > 0)
                lines += u'\n';
            lines += QString::fromLatin1(document->line(line));
        }
        QCOMPARE(lines, memo);
        if (focus == u"number")
            QCOMPARE(form.MinWordSpinEdit->value(), 3);
    }

    void enterInTheMainWindow()
    {
        TMainForm form;
        ShowAndActivate(form);
        SetEditorText(form.RichViewEdit, "one\r\ntwo");
        form.ClearButton->setFocus();
        QTest::keyClick(form.ClearButton, Qt::Key_Enter, Qt::KeypadModifier);
        QCOMPARE(GetEditorText(form.RichViewEdit, false), std::string());
    }
};

int main(int argc, char **argv)
{
    if (argc >= 3 && std::strcmp(argv[1], "--terminate") == 0)
        return RunTerminatingChild(argv[2], argc, argv);
    // The program's own application object, as main creates it.
    CrashReporterApplication application(argc, argv);
    TestCrashReporter test;
    return QTest::qExec(&test, argc, argv);
}

#include "test_CrashReporter.moc"
