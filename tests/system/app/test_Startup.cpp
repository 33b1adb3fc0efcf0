// Start-up and shutdown: what exists when the window opens, and what reaches the file after.

#include "app/Application.h"
#include "lorvandine/Version.h"
#include "settings/AppDataPath.h"
#include "settings/uOptions.h"
#include "tests/support/FileSizeLimit.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/NativeWindowTitle.h"
#include "tests/support/QtFiles.h"
#include "ui/CrashReporter.h"
#include "ui/SpinEdit.h"
#include "ui/uMainForm.h"
#include "ui/uOptionsForm.h"

#include <QClipboard>
#include <QElapsedTimer>
#include <QFile>
#include <QPushButton>
#include <QSet>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <csignal>
#include <functional>
#include <stdexcept>
#include <thread>

#include <sys/stat.h>
#include <unistd.h>

namespace {

TMainForm *ShownMainForm()
{
    for (QWidget *widget : QApplication::topLevelWidgets()) {
        if (auto *form = qobject_cast<TMainForm *>(widget); form && form->isVisible())
            return form;
    }
    return nullptr;
}

// Runs the main block; whileRunning is called once the main window is shown, and the window
// is closed after it. Polled, because start-up may show a box before the window exists.
void RunProgram(const std::function<void(TMainForm &)> &whileRunning, int exitCode = 0)
{
    QTimer poll;
    QElapsedTimer waited;
    waited.start();
    QObject::connect(&poll, &QTimer::timeout, [&] {
        TMainForm *form = ShownMainForm();
        if (form && !QApplication::activeModalWidget()) {
            poll.stop();
            whileRunning(*form);
            form->close();
        } else if (waited.elapsed() > 20000) {
            poll.stop();
            QApplication::quit();
        }
    });
    poll.start(10);
    QCOMPARE(RunMainBlock(*qApp), exitCode);
    QVERIFY2(waited.elapsed() <= 20000, "the main window was never shown");
}

// Opens the options dialog, types a limit of characters as a person would and presses
// Save & Close.
void SaveMaxCharsInOptions(TMainForm &form, const char *typed)
{
    QTimer poll;
    QObject::connect(&poll, &QTimer::timeout, [&poll, typed] {
        auto *options = qobject_cast<TOptionsForm *>(QApplication::activeModalWidget());
        if (!options)
            return;
        poll.stop();
        options->MaxCharsSpinEdit->setFocus();
        QTest::keyClick(options->MaxCharsSpinEdit, Qt::Key_A, Qt::ControlModifier);
        QTest::keyClicks(options->MaxCharsSpinEdit, typed);
        // A Save button left disabled would leave the dialog open for good.
        if (options->SaveButton->isEnabled())
            options->SaveButton->click();
        else
            options->CloseButton->click();
    });
    poll.start(20);
    form.SettingsButton->click();
}

} // namespace

class TestStartup : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    void init()
    {
        QVERIFY(m_folder.isValid());
        AppDataPath = m_folder.path().toStdString() + "/";
        m_config = m_folder.filePath(QStringLiteral("config.xml"));
        QFile::remove(m_config);
    }

    void loadsOptionsShowsTitleAndSavesOnlyAtTheEnd()
    {
        const QByteArray stored = "<?xml version=\"1.0\" encoding=\"windows-1251\"?>\r\n"
                                  "<Configuration>\r\n"
                                  "  <Common>\r\n"
                                  "    <MinWord>2</MinWord>\r\n"
                                  "  </Common>\r\n"
                                  "</Configuration>\r\n";
        WriteFile(m_config, stored);
        MessageBoxRecorder boxes;

        RunProgram([&](TMainForm &form) {
            QCOMPARE(form.windowTitle(), QStringLiteral("Lorvandine v" LORVANDINE_VERSION_TEXT));
            QVERIFY(Options != nullptr);
            QCOMPARE(Options->MinWord, 2);
            Options->MaxChars = 7;
            // Changed options stay in memory while the program runs.
            QCOMPARE(FileBytes(m_config), stored);
        });

        QVERIFY(Options == nullptr);
        QVERIFY(boxes.boxes.isEmpty());
        const QByteArray saved = FileBytes(m_config);
        QVERIFY2(saved.contains("<MinWord>2</MinWord>"), saved.constData());
        QVERIFY2(saved.contains("<MaxChars>7</MaxChars>"), saved.constData());
    }

    // A logout, a closed terminal or Ctrl+C closes the program as the close box does, the
    // options dialog open or not, whichever thread takes the signal: the options reach the file.
    void closingSignalsSaveTheOptions_data()
    {
        QTest::addColumn<int>("signal");
        QTest::addColumn<bool>("dialogOpen");
        QTest::newRow("SIGTERM") << SIGTERM << false;
        QTest::newRow("SIGHUP, options dialog open") << SIGHUP << true;
        QTest::newRow("SIGINT") << SIGINT << false;
    }

    void closingSignalsSaveTheOptions()
    {
        QFETCH(int, signal);
        QFETCH(bool, dialogOpen);
        struct sigaction before
        {
        };
        ::sigaction(signal, nullptr, &before);
        RunProgram(
            [&](TMainForm &form) {
                Options->MaxChars = 9;
                const auto send = [signal] {
                    std::thread([signal] { ::kill(::getpid(), signal); }).join();
                };
                if (!dialogOpen) {
                    send();
                    return;
                }
                QTimer::singleShot(50, send);
                form.SettingsButton->click();
            },
            128 + signal);
        const QByteArray saved = FileBytes(m_config);
        QVERIFY2(saved.contains("<MaxChars>9</MaxChars>"), saved.constData());
        // The handlers before are back, so a later signal is not taken for a close.
        struct sigaction after
        {
        };
        ::sigaction(signal, nullptr, &after);
        QVERIFY(after.sa_handler == before.sa_handler);
    }

    // Save & Close writes the options at once: a crash later does not lose them.
    void saveAndCloseWritesTheFile()
    {
        RunProgram([&](TMainForm &form) {
            SaveMaxCharsInOptions(form, "11");
            const QByteArray saved = FileBytes(m_config);
            QVERIFY2(saved.contains("<MaxChars>11</MaxChars>"), saved.constData());
        });
    }

    // A Save & Close that cannot write the file says so; the file is written at the end.
    void failedSaveAndCloseIsReported()
    {
        MessageBoxRecorder boxes;
        RunProgram([&](TMainForm &form) {
            const FileSizeLimit full(16);
            SaveMaxCharsInOptions(form, "12");
            QCOMPARE(FileBytes(m_config), QByteArray("<missing>"));
        });
        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(
            boxes.boxes[0].text.startsWith(QStringLiteral("The settings could not be saved. ")),
            qPrintable(boxes.boxes[0].text));
        QVERIFY(FileBytes(m_config).contains("<MaxChars>12</MaxChars>"));
    }

    // The window manager is given each window's own caption, and nothing more.
    void everyWindowShowsExactlyItsCaption()
    {
        QSet<QString> shown;
        QTimer poll;
        QObject::connect(&poll, &QTimer::timeout, [&] {
            for (QWidget *window : QApplication::topLevelWidgets()) {
                if (window->isVisible())
                    shown.insert(NativeWindowTitle(window));
            }
            QWidget *modal = QApplication::activeModalWidget();
            if (auto *box = qobject_cast<QMessageBox *>(modal))
                box->button(QMessageBox::Ok)->click();
            else if (auto *options = qobject_cast<TOptionsForm *>(modal))
                options->CloseButton->click();
        });
        poll.start(20);

        RunProgram([&](TMainForm &form) {
            form.SettingsButton->click();         // Options
            form.RemoveDuplicatesButton->click(); // Process, then Information
            QGuiApplication::clipboard()->setText(QStringLiteral("\u65e5"));
            form.PasteFromCPButton->click();               // Warning: the character has no byte
            ReportException(std::runtime_error("failed")); // Error
            QCoreApplication::processEvents();
        });

        const QSet<QString> expected {QStringLiteral("Lorvandine v" LORVANDINE_VERSION_TEXT),
                                      QStringLiteral("Options"),
                                      QStringLiteral("Process"),
                                      QStringLiteral("Information"),
                                      QStringLiteral("Warning"),
                                      QStringLiteral("Error")};
        QCOMPARE(shown, expected);
    }

    void damagedFileIsReportedOnceAndDefaultsUsed()
    {
        WriteFile(m_config, "<Configuration><Common><MinWord>3</MinWord></Comm");
        MessageBoxRecorder boxes;

        RunProgram([&](TMainForm &) { QCOMPARE(Options->MinWord, 0); });

        QCOMPARE(boxes.boxes.size(), 1);
        QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
        QVERIFY2(boxes.boxes[0].text.contains(QStringLiteral("at line 1, column 50")),
                 qPrintable(boxes.boxes[0].text));
        // The box says what became of the settings and of the file.
        QVERIFY2(boxes.boxes[0].text.contains(
                     QStringLiteral("The settings were reset to their defaults; the old file is "
                                    "kept as %1.damaged.")
                         .arg(m_config)),
                 qPrintable(boxes.boxes[0].text));
        // The end of the program leaves a well-formed file behind, and the old bytes beside it.
        QVERIFY(FileBytes(m_config).startsWith("<?xml"));
        QVERIFY(FileBytes(m_config).endsWith("</Configuration>\r\n"));
        QCOMPARE(FileBytes(m_config + ".damaged"),
                 QByteArray("<Configuration><Common><MinWord>3</MinWord></Comm"));
    }

    // A FIFO would make start-up wait for a writer, and every write at the end as well.
    void fifoAtTheUsualPlaceIsReportedAndLeftAlone()
    {
        QCOMPARE(::mkfifo(QFile::encodeName(m_config).constData(), 0600), 0);
        MessageBoxRecorder boxes;

        RunProgram([&](TMainForm &) { Options->MinWord = 5; });

        QCOMPARE(boxes.boxes.size(), 1);
        QVERIFY2(boxes.boxes[0].text.contains(
                     QStringLiteral("cannot read the file: it is a FIFO, not a regular file")),
                 qPrintable(boxes.boxes[0].text));
        struct stat info
        {
        };
        QCOMPARE(::lstat(QFile::encodeName(m_config).constData(), &info), 0);
        QVERIFY(S_ISFIFO(info.st_mode));
        QFile::remove(m_config);
    }

    void staleTemporaryFilesOfTheConfigurationAreRemoved()
    {
        // Left by a copy of the program killed while it wrote the file; process 1 still runs.
        const QString stale = m_folder.filePath(QStringLiteral(".lorvandine-999999999-abcdef.tmp"));
        const QString earlier = m_folder.filePath(QStringLiteral(".config.xml.tmp-999999999-3"));
        const QString running = m_folder.filePath(QStringLiteral(".lorvandine-1-abcdef.tmp"));
        for (const QString &path : {stale, earlier, running})
            WriteFile(path, "<Configuration");
        MessageBoxRecorder boxes;
        RunProgram([](TMainForm &) {});
        QVERIFY(!QFile::exists(stale));
        QVERIFY(!QFile::exists(earlier));
        QVERIFY(QFile::exists(running));
        QFile::remove(running);
    }

    void noHomeFolderMeansNoFile()
    {
        AppDataPath.clear();
        MessageBoxRecorder boxes;
        RunProgram([](TMainForm &) { Options->MinWord = 5; });
        QVERIFY(boxes.boxes.isEmpty());
        QVERIFY(!QFile::exists(m_config));
    }

private:
    QTemporaryDir m_folder;
    QString m_config;
};

QTEST_MAIN(TestStartup)
#include "test_Startup.moc"
