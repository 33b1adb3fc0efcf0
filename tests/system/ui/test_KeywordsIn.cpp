// Keywords coming in other ways than the Paste button: a file dropped on the list or named on
// the command line, text dragged from another program, and the X11 primary selection.
#include "app/Application.h"
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "tests/support/MessageBoxRecorder.h"
#include "tests/support/ProgressDialogCanceller.h"
#include "ui/uMainForm.h"

#include <QClipboard>
#include <QDropEvent>
#include <QFile>
#include <QGuiApplication>
#include <QLabel>
#include <QMimeData>
#include <QProcess>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTemporaryFile>
#include <QTest>
#include <QUrl>

#include <chrono>
#include <climits>
#include <functional>
#include <memory>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// Drops data on the editor's view at a point, through the widget's drop handling.
bool Drop(KeywordEditor *editor, QMimeData *data, QPoint at)
{
    QWidget *view = editor->viewport();
    QDragEnterEvent enter(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &enter);
    if (!enter.isAccepted())
        return false;
    QDropEvent drop(at, Qt::CopyAction, data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view, &drop);
    return drop.isAccepted();
}

QString WriteFile(const QTemporaryDir &dir, const char *name, const QByteArray &bytes)
{
    const QString path = dir.filePath(QLatin1String(name));
    QFile file(path);
    if (!file.open(QIODevice::WriteOnly) || file.write(bytes) != bytes.size())
        qFatal("cannot write %s", qPrintable(path));
    return path;
}

// Runs the clipboard peer on the primary selection; serve returns once it holds it.
QProcess *StartPeer(QObject *parent, const QStringList &arguments)
{
    auto *peer = new QProcess(parent);
    QProcessEnvironment environment = QProcessEnvironment::systemEnvironment();
    environment.insert(QStringLiteral("PEER_SELECTION"), QStringLiteral("PRIMARY"));
    peer->setProcessEnvironment(environment);
    peer->start(QStringLiteral(CLIPBOARD_PEER), arguments);
    return peer;
}

// The warning of a list too large for the cleaning commands.
QString TooLargeText(const char *bytes)
{
    return QStringLiteral("The list holds %1 bytes. The window cleans lists under 2 GiB, so its "
                          "cleaning commands cannot take this one.\n\n"
                          "The command-line cleaner lorvandine-clean cleans lists of any size, "
                          "for example:\n"
                          "lorvandine-clean --duplicates FILE -o CLEANED")
        .arg(QLatin1String(bytes));
}

} // namespace

class TestKeywordsIn : public QObject
{
    Q_OBJECT

private slots:
    void init();
    void cleanup();
    void droppedFileReplacesTheList();
    void unreadableFileIsNamed_data();
    void unreadableFileIsNamed();
    void fileNamedOnTheCommandLine();
    void lostBytesOfAFileAreCounted_data();
    void lostBytesOfAFileAreCounted();
    void fifoIsReadWithoutFreezing();
    void fileTooLargeToCleanLoadsWithAWarning_data();
    void fileTooLargeToCleanLoadsWithAWarning();
    void warningAtTheRunsOwnLimit();
    void droppedTextGoesWhereItIsDropped();
    void middleClickPastesThePrimarySelection();
    void selectingOffersThePrimarySelection();

private:
    std::unique_ptr<TMainForm> m_form;
    KeywordEditor *m_editor = nullptr;
    QTemporaryDir m_dir;
};

void TestKeywordsIn::init()
{
    m_form = std::make_unique<TMainForm>();
    m_form->show();
    QVERIFY(QTest::qWaitForWindowExposed(m_form.get()));
    m_editor = m_form->RichViewEdit;
    SetEditorText(m_editor, "first\r\nsecond"s);
}

void TestKeywordsIn::cleanup()
{
    m_form.reset();
}

void TestKeywordsIn::droppedFileReplacesTheList()
{
    // UTF-8 found from the bytes, one character outside the code page, and a warning for it.
    const QString path = WriteFile(m_dir, "list.txt", "мир\r\nкот \xF0\x9F\x98\x80\r\n");
    auto *data = new QMimeData;
    data->setUrls({QUrl::fromLocalFile(path)});
    const std::unique_ptr<QMimeData> owner(data);
    MessageBoxRecorder boxes;
    QVERIFY(Drop(m_editor, data, QPoint(5, 5)));
    // The drop is taken, and the dragging program told so, before any box of the loading.
    QVERIFY(boxes.boxes.isEmpty());
    QTRY_COMPARE(GetEditorText(m_editor, false), "\xEC\xE8\xF0\r\n\xEA\xEE\xF2 ?"s);
    QCOMPARE(m_form->KeywordsCountLabel->text(), QStringLiteral("2"));
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
}

void TestKeywordsIn::unreadableFileIsNamed_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("reason");
    QTest::newRow("missing") << QStringLiteral("missing.txt") << QStringLiteral("No such file");
    QTest::newRow("folder") << QStringLiteral("folder")
                            << QStringLiteral("A folder, not a file of keywords.");
    // A device may never end: refused before a byte is read.
    QTest::newRow("device") << QStringLiteral("/dev/zero")
                            << QStringLiteral("A device, not a file of keywords.");
}

void TestKeywordsIn::unreadableFileIsNamed()
{
    QFETCH(QString, name);
    QFETCH(QString, reason);
    QDir(m_dir.path()).mkdir(QStringLiteral("folder"));
    const QString path = QDir(m_dir.path()).filePath(name);
    MessageBoxRecorder boxes;
    m_form->LoadKeywordFile(path);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Critical);
    QVERIFY2(boxes.boxes[0].text.startsWith(QStringLiteral("Cannot read file \"%1\". ").arg(path)),
             qPrintable(boxes.boxes[0].text));
    QVERIFY2(boxes.boxes[0].text.contains(reason), qPrintable(boxes.boxes[0].text));
    QCOMPARE(GetEditorText(m_editor, false), "first\r\nsecond"s);
}

void TestKeywordsIn::fileNamedOnTheCommandLine()
{
    QCOMPARE(KeywordFileArgument({QStringLiteral("lorvandine"), QStringLiteral("-x"),
                                  QStringLiteral("keywords.txt"), QStringLiteral("other.txt")}),
             QStringLiteral("keywords.txt"));
    QCOMPARE(KeywordFileArgument({QStringLiteral("lorvandine")}), QString());
    QCOMPARE(KeywordFileArgument(
                 {QStringLiteral("lorvandine"), QStringLiteral("--"), QStringLiteral("-dash.txt")}),
             QStringLiteral("-dash.txt"));

    // UTF-16 with its byte-order mark, as Windows programs save it.
    const QString path =
        WriteFile(m_dir, "utf16.txt", QByteArray("\xFF\xFE\x3C\x04\x0D\x00\x0A\x00\x61\x00", 10));
    m_form->LoadKeywordFile(path);
    QCOMPARE(GetEditorText(m_editor, false), "\xEC\r\na"s);
}

// Bytes that could not be kept are counted, and the warning names the file they came from.
void TestKeywordsIn::lostBytesOfAFileAreCounted_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QByteArray>("loaded");
    QTest::addColumn<QString>("count");
    QTest::newRow("NUL bytes of a binary file")
        << QByteArray("a\0b\r\n\x01\0", 7) << QByteArray("a?b\r\n\x01?")
        << QStringLiteral("2 characters");
    QTest::newRow("UTF-16 of an odd length") << QByteArray("\xFF\xFE\x61\x00\x62", 5)
                                             << QByteArray("a?") << QStringLiteral("1 character");
}

void TestKeywordsIn::lostBytesOfAFileAreCounted()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QByteArray, loaded);
    QFETCH(QString, count);
    const QString path = WriteFile(m_dir, "binary.bin", bytes);
    MessageBoxRecorder boxes;
    m_form->LoadKeywordFile(path);
    QCOMPARE(QByteArray::fromStdString(GetEditorText(m_editor, false)), loaded);
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].text,
             QStringLiteral("%1 of the file \"%2\" could not be kept and %3 replaced by \"?\".")
                 .arg(count, path, count.startsWith(u'1') ? "was" : "were"));
}

// A FIFO is read off the window's thread: with no writer the window waits in a dialog that
// cancels, leaving the list; a writer that comes later is read to its end.
void TestKeywordsIn::fifoIsReadWithoutFreezing()
{
    const QByteArray fifo = QFile::encodeName(m_dir.filePath(QStringLiteral("fifo")));
    QCOMPARE(::mkfifo(fifo.constData(), 0600), 0);
    MessageBoxRecorder boxes;
    {
        const ProgressDialogCanceller cancel(m_form.get());
        m_form->LoadKeywordFile(QString::fromLocal8Bit(fifo));
        QCOMPARE(cancel.cancelled, 1);
    }
    QCOMPARE(GetEditorText(m_editor, false), "first\r\nsecond"s);
    QVERIFY(boxes.boxes.isEmpty());

    std::thread writer([&fifo] {
        std::this_thread::sleep_for(std::chrono::milliseconds(400));
        const int fd = ::open(fifo.constData(), O_WRONLY);
        [[maybe_unused]] const ssize_t written = ::write(fd, "late\nwriter", 11);
        ::close(fd);
    });
    m_form->LoadKeywordFile(QString::fromLocal8Bit(fifo));
    writer.join();
    QCOMPARE(GetEditorText(m_editor, false), "late\r\nwriter"s);
    QVERIFY(boxes.boxes.isEmpty());
}

void TestKeywordsIn::fileTooLargeToCleanLoadsWithAWarning_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<QString>("warning");
    // The limit is 10 bytes as exported: each line break counts as CR LF, and the blanks
    // trimmed from both ends of the text not at all.
    QTest::newRow("exactly the limit") << QByteArray("abc\ndefgh") << QString();
    QTest::newRow("trimmed ends not counted") << QByteArray("\n\n abc\ndefgh \n") << QString();
    QTest::newRow("line breaks as CR LF") << QByteArray("abc\ndefg\nh") << TooLargeText("12");
    QTest::newRow("one line over") << QByteArray("abcdefghijk") << TooLargeText("11");
}

void TestKeywordsIn::fileTooLargeToCleanLoadsWithAWarning()
{
    QFETCH(QByteArray, bytes);
    QFETCH(QString, warning);
    m_form->CleanableTextSize = 10;
    const QString path = WriteFile(m_dir, "big.txt", bytes);
    MessageBoxRecorder boxes;
    m_form->LoadKeywordFile(path);
    const std::string loaded = GetEditorText(m_editor, false);
    QCOMPARE(QByteArray::fromStdString(loaded), bytes.trimmed().replace("\n", "\r\n"));
    if (warning.isEmpty()) {
        QCOMPARE(boxes.boxes.size(), 0);
        return;
    }
    QCOMPARE(boxes.boxes.size(), 1);
    QCOMPARE(boxes.boxes[0].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[0].text, warning);

    // A cleaning command gives the same reason instead of starting a run that fails.
    m_form->RemoveDuplicatesButton->click();
    QCOMPARE(boxes.boxes.size(), 2);
    QCOMPARE(boxes.boxes[1].icon, QMessageBox::Warning);
    QCOMPARE(boxes.boxes[1].text, warning);
    QCOMPARE(QByteArray::fromStdString(GetEditorText(m_editor, false)),
             bytes.trimmed().replace("\n", "\r\n"));

    // Pasted, the same list says the same.
    SetEditorText(m_editor, ""s);
    QGuiApplication::clipboard()->setText(QString::fromLatin1(bytes));
    m_form->PasteFromCPButton->click();
    QCOMPARE(boxes.boxes.size(), 3);
    QCOMPARE(boxes.boxes[2].text, warning);
}

void TestKeywordsIn::warningAtTheRunsOwnLimit()
{
    // A text of INT32_MAX bytes that is mapped, not filled, so that it costs no memory: each
    // page read is the kernel's one zero page, and only the page written takes room.
    const std::size_t size = INT32_MAX;
    void *mapped = ::mmap(nullptr, size, PROT_READ | PROT_WRITE,
                          MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0);
    if (mapped == MAP_FAILED)
        QSKIP("cannot map 2 GiB of address space");
    const std::unique_ptr<void, std::function<void(void *)>> unmap(
        mapped, [size](void *p) { ::munmap(p, size); });
    char *text = static_cast<char *>(mapped);
    QCOMPARE(TooLargeToCleanWarning(std::string_view(text, size)), QString());
    text[size / 2] = '\n';
    QCOMPARE(TooLargeToCleanWarning(std::string_view(text, size)), TooLargeText("2,147,483,648"));
}

void TestKeywordsIn::droppedTextGoesWhereItIsDropped()
{
    auto *data = new QMimeData;
    data->setText(QStringLiteral("ёж "));
    const std::unique_ptr<QMimeData> owner(data);
    // The start of the second line.
    const int lineHeight = QFontMetrics(m_editor->font()).height();
    QVERIFY(Drop(m_editor, data, QPoint(1, lineHeight + lineHeight / 2)));
    QCOMPARE(GetEditorText(m_editor, false), "first\r\n\xB8\xE6 second"s);

    // A file's name dropped as text is text, not a file to load.
    data->setText(QStringLiteral("/etc/hostname"));
    QVERIFY(Drop(m_editor, data, QPoint(1, 1)));
    QVERIFY(GetEditorText(m_editor, false).find("/etc/hostname") == 0);
}

void TestKeywordsIn::middleClickPastesThePrimarySelection()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("ёж ");
    file.flush();
    QProcess *peer = StartPeer(
        this,
        {QStringLiteral("serve"), file.fileName(), QStringLiteral("65536"), QStringLiteral("0")});
    QVERIFY(peer->waitForReadyRead(10000));
    const int lineHeight = QFontMetrics(m_editor->font()).height();
    QTest::mouseClick(m_editor->viewport(), Qt::MiddleButton, Qt::NoModifier,
                      QPoint(1, lineHeight + lineHeight / 2));
    QCOMPARE(GetEditorText(m_editor, false), "first\r\n\xB8\xE6 second"s);
    peer->kill();
    peer->waitForFinished();
}

void TestKeywordsIn::selectingOffersThePrimarySelection()
{
    // A drag over "first" with the mouse, as a user selects.
    const int y = QFontMetrics(m_editor->font()).height() / 2;
    QWidget *view = m_editor->viewport();
    QTest::mousePress(view, Qt::LeftButton, Qt::NoModifier, QPoint(1, y));
    QTest::mouseMove(view, QPoint(200, y));
    QTest::mouseRelease(view, Qt::LeftButton, Qt::NoModifier, QPoint(200, y));
    QCOMPARE(m_editor->selectionEnd(), 5);
    QVERIFY(QGuiApplication::clipboard()->ownsSelection());

    QProcess *reader = StartPeer(this, {QStringLiteral("read"), QStringLiteral("UTF8_STRING")});
    QSignalSpy finished(reader, &QProcess::finished);
    QVERIFY(finished.wait(20000));
    QCOMPARE(reader->readAllStandardOutput(), QByteArray("first"));
}

QTEST_MAIN(TestKeywordsIn)
#include "test_KeywordsIn.moc"
