// A file too large for the window, cleaned file to file from the window: the same bytes as
// lorvandine-clean writes with the same options, and nothing written when the run is stopped
// or fails; the list in the window stays as it was.
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "settings/uOptions.h"
#include "ui/LargeFileForm.h"
#include "ui/LargeFileRun.h"
#include "ui/PassingNote.h"
#include "ui/uMainForm.h"

#include "tests/support/ModalBoxDriver.h"
#include "tests/support/ProgressDialogCanceller.h"
#include "tests/support/QtFiles.h"

#include <QCheckBox>
#include <QDir>
#include <QFile>
#include <QFileDialog>
#include <QPushButton>
#include <QTemporaryDir>
#include <QTest>
#include <QTimer>

#include <memory>
#include <vector>

#include <fcntl.h>
#include <random>
#include <spawn.h>
#include <string>
#include <sys/wait.h>

using namespace std::string_literals;

// Drives the window's file-to-file cleaning through its real dialogs and compares the bytes
// written with those of the command-line cleaner. Each test writes an input file, opens a window
// whose size limit and memory budget are tiny, and installs drivers that answer the modal dialogs
// from timers while the load call blocks. The cleaner runs as a child process under the same rules
// as the shared Options, which are set up afresh before each test. Afterwards the tests look at
// the result, at the folders for leftovers, and at the list and note in the window. The last test
// calls the encoding detection directly, without a window.
extern char **environ;

namespace {

// The caller passes its own empty folder for the spilled pieces, so that it can check afterwards
// that the folder is empty again.
std::unique_ptr<TMainForm> ShownForm(const QString &temporaryFolder)
{
    auto form = std::make_unique<TMainForm>();
    // A native dialog is not made of Qt widgets, so a driver inside the test could not find it and
    // fill it in.
    form->SaveDialog->setOption(QFileDialog::DontUseNativeDialog);
    // Every file is large to this window, and its runs spill after a few pieces.
    form->LargeFileSize = 1;
    // 256 << 10 is 262144, about a quarter of the roughly one million bytes that 40000 generated
    // keywords take in Windows-1251.
    form->LargeFileBudget.memory = 256 << 10;
    form->LargeFileBudget.temporaryFolder = QFile::encodeName(temporaryFolder).toStdString();
    form->show();
    // QVERIFY returns without a value, which a function returning a window cannot do, so a window
    // that stays hidden ends the whole program.
    if (!QTest::qWaitForWindowExposed(form.get()))
        qFatal("the window was not shown");
    return form;
}

// Ticks the given commands in the large-file dialog and goes on, or cancels it with none.
class LargeFileFormDriver : public QObject
{
public:
    // The commands are compared with the check boxes' exact texts. An empty list means Cancel.
    explicit LargeFileFormDriver(QStringList commands)
        : m_commands(std::move(commands))
    {
        // The call that opens the dialog blocks in the dialog's own event loop, so the answer has
        // to come from a timer that fires inside that loop. The driver must therefore exist before
        // the file is loaded.
        connect(&m_timer, &QTimer::timeout, this, [this] {
            auto *form = qobject_cast<TLargeFileForm *>(QApplication::activeModalWidget());
            // A dialog already answered may still be open at the next tick, 20 ms later;
            // remembering it keeps it from being counted and clicked twice.
            if (!form || form == m_last)
                return;
            m_last = form;
            ++shown;
            explanation = form->ExplanationLabel->text();
            // Boxes that are not asked for are unticked as well, so the dialog's initial ticks do
            // not influence the run.
            for (QCheckBox *check : form->findChildren<QCheckBox *>())
                check->setChecked(m_commands.contains(check->text()));
            QPushButton *button = m_commands.isEmpty() ? form->CancelButton : form->CleanButton;
            // Queued, so that the click is handled after this timer handler has returned and not
            // in the middle of it.
            QMetaObject::invokeMethod(button, &QPushButton::click, Qt::QueuedConnection);
        });
        m_timer.start(20);
    }

    int shown = 0;
    QString explanation;

private:
    QStringList m_commands;
    QTimer m_timer;
    TLargeFileForm *m_last = nullptr;
};

// Keywords with repeats in other letter cases, excluded strings, long words and word counts
// of one to six, with every kind of line break and blank lines.
QByteArray MixedKeywords(std::size_t count, bool cyrillic)
{
    // A fixed seed, with plain remainders instead of library distributions, gives the same text on
    // every run and with every standard library.
    std::mt19937 random(7);
    // Both vocabularies hold six words, so the same draws give the same keyword lengths and line
    // breaks in either language. Each has "cheap", which is excluded, and one word of 13 or 15
    // letters, above the limit of 12 set in init().
    const std::vector<std::string> words = cyrillic
        ? std::vector<std::string> {"\xEA\xF3\xEF\xE8\xF2\xFC",
                                    "\xC4\xE8\xE2\xE0\xED",
                                    "cheap",
                                    "\xEE\xF7\xE5\xED\xFC\xE4\xEB\xE8\xED\xED\xEE\xE5\xE5",
                                    "sofa",
                                    "\xD1\xCE\xD4\xC0"}
        : std::vector<std::string> {"buy", "Sofa", "cheap", "extraordinarily", "red", "SOFA"};
    const std::vector<std::string> breaks = {"\r\n", "\n", "\r", "\n\r", "\r\n\r\n"};
    std::string text;
    for (std::size_t i = 0; i < count; ++i) {
        // The remainder is 0 to 5, so the length is 1 to 6; lengths 1, 5 and 6 fall outside the 2
        // to 4 words that init() allows.
        const int length = 1 + int(random() % 6);
        for (int w = 0; w < length; ++w)
            text += (w ? " " : "") + words[random() % words.size()];
        text += breaks[random() % breaks.size()];
    }
    return QByteArray::fromStdString(text);
}

// Windows-1251 text as UTF-8 (the letters the fixtures use).
QByteArray Utf8Of(const QByteArray &cp1251)
{
    QString text;
    for (const char c : cp1251) {
        // Where char is signed, 0xEA would be negative and pass the test for ASCII below.
        const unsigned char b = static_cast<unsigned char>(c);
        // The letters from 0xC0 on lie in the same order in Unicode from U+0410: 0xEA gives 0x0410
        // + 0x2A = U+043A. Bytes 0x80 to 0xBF become question marks, and the fixtures contain
        // none.
        text += b < 0x80 ? QChar(b) : b >= 0xC0 ? QChar(0x0410 + (b - 0xC0)) : QChar(u'?');
    }
    return text.toUtf8();
}

QByteArray Utf16LeOf(const QByteArray &cp1251)
{
    const QString text = QString::fromUtf8(Utf8Of(cp1251));
    // The byte order mark is what identifies the encoding: the UTF-16 row tells the cleaner
    // nothing about it.
    QByteArray bytes("\xFF\xFE");
    for (const QChar c : text) {
        // Low byte first: U+043A is written as 3A 04.
        bytes.append(char(c.unicode() & 0xFF));
        bytes.append(char(c.unicode() >> 8));
    }
    return bytes;
}

// What lorvandine-clean writes for the input with the window's test options.
QByteArray CleanerResult(const QString &input, const QStringList &operations,
                         const QString &encoding, const QDir &folder)
{
    const QString excludes = folder.filePath(QStringLiteral("excludes.txt"));
    WriteFile(excludes, "cheap\r\nxyz\r\n");
    const QString output = folder.filePath(QStringLiteral("expected.txt"));
    QStringList arguments = operations;
    // These limits and the exclusion file above repeat what init() puts into Options; change both
    // together, or the two results differ for no fault of the run. The memory differs from the
    // window's budget on purpose of the comparison: the bytes must not depend on it.
    arguments << "--exclude-list" << excludes << "--min-word"
              << "2"
              << "--max-word"
              << "4"
              << "--max-chars"
              << "12"
              << "--memory"
              << "64K"
              << "-o" << output << input;
    if (!encoding.isEmpty())
        arguments << "--encoding" << encoding;
    // Started without a fork: a fork of this many-threaded process is what ThreadSanitizer
    // refuses.
    std::vector<std::string> words {LORVANDINE_CLEAN};
    for (const QString &argument : arguments)
        words.push_back(QFile::encodeName(argument).toStdString());
    // The pointers lead into the strings of words, so that vector must not change from here until
    // the child has been started.
    std::vector<char *> argv;
    for (std::string &word : words)
        argv.push_back(word.data());
    argv.push_back(nullptr);
    const std::string errors = QFile::encodeName(folder.filePath("errors.txt")).toStdString();
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // Descriptor 2 is the child's standard error; it goes to a file so that a failure can be
    // returned with the cleaner's own message.
    posix_spawn_file_actions_addopen(&actions, 2, errors.c_str(), O_WRONLY | O_CREAT | O_TRUNC,
                                     0600);
    pid_t child = -1;
    const int started = posix_spawn(&child, argv[0], &actions, nullptr, argv.data(), environ);
    posix_spawn_file_actions_destroy(&actions);
    int status = 0;
    // The order matters: if the start failed, child is still -1, and waitpid would then wait for
    // any child of this process. A child ended by a signal counts as failed too.
    if (started != 0 || ::waitpid(child, &status, 0) != child || !WIFEXITED(status) ||
        WEXITSTATUS(status) != 0)
        return "<cleaner failed: " + FileBytes(folder.filePath("errors.txt")) + ">";
    return FileBytes(output);
}

} // namespace

class TestLargeFileRun : public QObject
{
    Q_OBJECT

private Q_SLOTS:
    // Qt Test calls init() and cleanup() around each test function and each data row. A test's
    // window is a local of the test, so it is gone before cleanup() drops the Options.
    void init()
    {
        Options = std::make_unique<COptions>();
        Options->ExcludeList = {"cheap", "xyz"};
        Options->MinWord = 2;
        Options->MaxWord = 4;
        Options->MaxChars = 12;
    }
    void cleanup() { Options.reset(); }

    void givesTheCleanersBytes_data();
    void givesTheCleanersBytes();
    void stopLeavesNothingBehind();
    void faultsLeaveNothingBehind_data();
    void faultsLeaveNothingBehind();
    void encodingFromTheFilesHead();
};

void TestLargeFileRun::givesTheCleanersBytes_data()
{
    QTest::addColumn<QStringList>("commands"); // ticked in the dialog
    QTest::addColumn<QStringList>("options");  // the same for the cleaner
    QTest::addColumn<QString>("form");         // the file's encoding
    QTest::addColumn<QString>("encoding");     // what the cleaner is told of it

    // The two lists name the same four rules, one by the dialog's texts and one by the cleaner's
    // switches, and must stay in step.
    const QStringList all {"Excludes", "Duplicates", "Min Max Words", "Max Characters"};
    const QStringList allOptions {"--excludes", "--duplicates", "--min-max-words",
                                  "--max-characters"};
    QTest::newRow("duplicates, Windows-1251")
        << QStringList {"Duplicates"} << QStringList {"--duplicates"} << "cp1251"
        << "";
    QTest::newRow("every rule, Windows-1251") << all << allOptions << "cp1251"
                                              << "";
    // Only the cleaner is told that this file is UTF-8; the window has to find it out from the
    // file.
    QTest::newRow("every rule, UTF-8") << all << allOptions << "utf-8"
                                       << "utf-8";
    QTest::newRow("every rule, UTF-16 with its mark") << all << allOptions << "utf-16"
                                                      << "";
    QTest::newRow("excludes and max characters, English")
        << QStringList {"Excludes", "Max Characters"}
        << QStringList {"--excludes", "--max-characters"} << "english"
        << "";
}

void TestLargeFileRun::givesTheCleanersBytes()
{
    QFETCH(QStringList, commands);
    QFETCH(QStringList, options);
    QFETCH(QString, form);
    QFETCH(QString, encoding);

    // The cleaner leaves its exclusion list, output and error file in folder, so the window's
    // result gets a folder of its own where any leftover shows.
    QTemporaryDir folder, spill, results;
    const QByteArray cp1251 = MixedKeywords(40000, form != "english");
    const QByteArray bytes = form == "utf-8" ? Utf8Of(cp1251)
        : form == "utf-16"                   ? Utf16LeOf(cp1251)
                                             : cp1251;
    const QString input = folder.filePath(QStringLiteral("base.txt"));
    WriteFile(input, bytes);
    const QByteArray expected = CleanerResult(input, options, encoding, QDir(folder.path()));
    // On failure CleanerResult returns a text beginning with "<", which no generated keyword does,
    // and the cleaner's message appears in the test log.
    QVERIFY2(!expected.startsWith("<"), expected.constData());

    auto window = ShownForm(spill.path());
    SetEditorText(window->RichViewEdit, "kept\r\nas it was");
    const QString result = results.filePath(QStringLiteral("cleaned.txt"));
    {
        LargeFileFormDriver commandsDriver(commands);
        ModalBoxDriver boxes(result);
        window->LoadKeywordFile(input);
        QCOMPARE(commandsDriver.shown, 1);
        QVERIFY(commandsDriver.explanation.contains(
            QLocale(QLocale::English).toString(qulonglong(bytes.size())) + " bytes"));
        QCOMPARE(boxes.fileDialogs, 1);
        // Offered beside the file, under its name.
        QCOMPARE(boxes.offeredFiles, QStringList {folder.filePath("base-cleaned.txt")});
        QVERIFY(boxes.boxes.isEmpty());
    }
    QCOMPARE(FileBytes(result), expected);
    // Hidden files are listed too, so a temporary file left beside the result would fail the test.
    QCOMPARE(QDir(results.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList {"cleaned.txt"});
    QCOMPARE(QDir(spill.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    // The note tells what was kept; the list is untouched.
    QVERIFY(window->NoteLabel->isVisible());
    QVERIFY(window->NoteLabel->text().contains("cleaned.txt"));
    QVERIFY(window->NoteLabel->text().contains(" keywords kept"));
    QCOMPARE(GetEditorText(window->RichViewEdit, false), "kept\r\nas it was"s);
    // The cleaned file must not become the source file of the list in the window.
    QCOMPARE(window->SourceFileName, QString());
}

void TestLargeFileRun::stopLeavesNothingBehind()
{
    QTemporaryDir folder, spill, results;
    const QString input = folder.filePath(QStringLiteral("base.txt"));
    // At about 26 bytes a keyword this is some 39 MB, to keep the run going long enough for its
    // progress dialog to be cancelled.
    WriteFile(input, MixedKeywords(1500000, true));
    const QString result = results.filePath(QStringLiteral("cleaned.txt"));
    WriteFile(result, "old result");

    auto window = ShownForm(spill.path());
    {
        LargeFileFormDriver commandsDriver({"Duplicates"});
        ModalBoxDriver boxes(result);
        const ProgressDialogCanceller stop(window.get());
        window->LoadKeywordFile(input);
        QCOMPARE(stop.cancelled, 1);
        // The one box asked whether to replace the old result.
        QCOMPARE(boxes.boxes.size(), 1);
    }
    // The user agreed to replace the old result, yet a stopped run must leave its bytes as they
    // were.
    QCOMPARE(FileBytes(result), QByteArray("old result"));
    QCOMPARE(QDir(results.path()).entryList(QDir::Files | QDir::Hidden),
             QStringList {"cleaned.txt"});
    QCOMPARE(QDir(spill.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
    QVERIFY(window->NoteLabel->text().startsWith("Stopped"));
}

void TestLargeFileRun::faultsLeaveNothingBehind_data()
{
    QTest::addColumn<QByteArray>("bytes");
    QTest::addColumn<bool>("ontoItself");
    QTest::addColumn<QString>("message");

    // The length is given because the text contains a NUL, at which a plain literal would end: 9 +
    // 12 + 11 = 32 bytes.
    QTest::newRow("a NUL on line 3")
        << QByteArray("one two\r\nthree four\r\nfi\0ve six\r\n", 32) << false << "line 3";
    QTest::newRow("the result onto the file itself")
        << QByteArray("one two\r\nthree four\r\n") << true << "the file being cleaned";
}

void TestLargeFileRun::faultsLeaveNothingBehind()
{
    QFETCH(QByteArray, bytes);
    QFETCH(bool, ontoItself);
    QFETCH(QString, message);

    QTemporaryDir folder, spill;
    const QString input = folder.filePath(QStringLiteral("base.txt"));
    WriteFile(input, bytes);
    const QString result = ontoItself ? input : folder.filePath(QStringLiteral("cleaned.txt"));

    auto window = ShownForm(spill.path());
    // Declared outside the block because the boxes are examined after the run.
    ModalBoxDriver boxes(result);
    {
        LargeFileFormDriver commandsDriver({"Duplicates"});
        window->LoadKeywordFile(input);
    }
    // The replace question when the result is the file itself, then the error.
    QVERIFY(!boxes.boxes.isEmpty());
    QCOMPARE(boxes.boxes.last().icon, QMessageBox::Critical);
    QVERIFY2(boxes.boxes.last().text.contains(message), qPrintable(boxes.boxes.last().text));
    // This matters most when the input was also chosen as the result: the refusal must come before
    // anything is written to it.
    QCOMPARE(FileBytes(input), bytes);
    QCOMPARE(QDir(folder.path()).entryList(QDir::Files | QDir::Hidden), QStringList {"base.txt"});
    QCOMPARE(QDir(spill.path()).entryList(QDir::Files | QDir::Hidden), QStringList());
}

void TestLargeFileRun::encodingFromTheFilesHead()
{
    // Six letters of two bytes each and a line feed. The first three bytes, used in the last case,
    // end after the first byte of the second letter.
    const std::string utf8 = "\xD0\xBA\xD1\x83\xD0\xBF\xD0\xB8\xD1\x82\xD1\x8C\n";
    // Some heads are written as two adjacent literals because a hex escape would otherwise swallow
    // following letters such as "abc" as more digits.
    struct Case
    {
        std::string head;
        TextEncoding requested;
        bool given;
    } cases[] = {
        {"plain ascii\n", TextEncoding::Cp1251, false},
        {"\xEA\xF3\xEF\xE8\xF2\xFC\n", TextEncoding::Cp1251, false},
        {utf8, TextEncoding::Utf8, true},
        {"\xEF\xBB\xBF"
         "abc\n",
         TextEncoding::Utf8, true},
        {"\xFF\xFE"
         "a\0",
         TextEncoding::Cp1251, false}, // UTF-16 is left to its mark
        // The head's last line cut inside a character does not hide UTF-8.
        {utf8 + utf8.substr(0, 3), TextEncoding::Utf8, true},
    };
    for (const Case &c : cases) {
        const LargeFileEncoding found = LargeFileEncodingOf(c.head);
        QCOMPARE(found.requested, c.requested);
        QCOMPARE(found.given, c.given);
    }
}

// Creates the QApplication that the widgets need and runs the slots. The moc file is included
// below because the Q_OBJECT class is defined in this source file.
QTEST_MAIN(TestLargeFileRun)
#include "test_LargeFileRun.moc"
