// The clipboard at scale, against xclip in the same run: a Russian keyword list held by xclip,
// pasted into the window, copied back, and read by xclip again. Run it under a display with
// xclip installed (bench/clipboard.sh):
//   bench_Clipboard COUNT [ROUNDS]
// Prints, for each round, xclip's own read of the list (the floor), Paste until the window is
// idle, the same paste through QClipboard::text() (the way before), Copy until the window
// holds the clipboard and the same through QClipboard::setText (the way before), xclip's read
// of the copy, and the peak memory above the start during paste, copy and that read, against
// the list's Windows-1251 size.
#include "editor/EditorText.h"
#include "editor/uRichViewHelper.h"
#include "ui/uMainForm.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTemporaryFile>
#include <QTest>

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <vector>

namespace {

// count Russian keywords as UTF-8, CR LF after each: two to five words and a number.
QByteArray RussianKeywords(std::size_t count)
{
    static const char *const words[] = {
        "купить",  "дешево",  "лучший", "бесплатно", "красный", "машина", "ноутбук",  "обувь",
        "онлайн",  "скидка",  "отзыв",  "новый",     "цена",    "рядом",  "как",      "починить",
        "сад",     "телефон", "чехол",  "зимние",    "шины",    "москва", "отель",    "акции",
        "детские", "игрушки", "кофе",   "ремонт",    "б/у",     "2024",   "доставка", "отзывы",
    };
    std::mt19937 random(1);
    std::string text;
    text.reserve(count * 56);
    for (std::size_t i = 0; i < count; ++i) {
        const int wordCount = 2 + int(random() % 4);
        for (int w = 0; w < wordCount; ++w) {
            text += words[random() % (sizeof words / sizeof *words)];
            text += ' ';
        }
        text += std::to_string(random() % 100000);
        text += "\r\n";
    }
    return QByteArray(text.data(), qsizetype(text.size()));
}

long StatusKiB(const char *field)
{
    std::ifstream status("/proc/self/status");
    std::string line;
    const std::string prefix = std::string(field) + ":";
    while (std::getline(status, line)) {
        if (line.rfind(prefix, 0) == 0)
            return std::stol(line.substr(prefix.size()));
    }
    return 0;
}

void ResetPeak()
{
    std::ofstream("/proc/self/clear_refs") << "5";
}

// Runs xclip reading the clipboard to nothing while this program's event loop goes on (it may
// be the holder); the seconds it took.
double XclipRead()
{
    QProcess xclip;
    xclip.setStandardOutputFile(QProcess::nullDevice());
    QElapsedTimer timer;
    timer.start();
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    while (xclip.state() != QProcess::NotRunning)
        QCoreApplication::processEvents(QEventLoop::AllEvents, 5);
    return timer.nsecsElapsed() / 1e9;
}

// xclip holding the text; returns once it holds the clipboard.
struct XclipHolder
{
    explicit XclipHolder(const QString &file)
    {
        process.setStandardInputFile(file);
        process.start(QStringLiteral("xclip"),
                      {QStringLiteral("-selection"), QStringLiteral("clipboard"),
                       QStringLiteral("-i"), QStringLiteral("-quiet")});
        process.waitForStarted();
        // xclip takes the clipboard once it has read all of its input.
        const QClipboard *clipboard = QGuiApplication::clipboard();
        for (int i = 0;
             i < 2000 && (clipboard->ownsClipboard() || !clipboard->mimeData()->hasText()); ++i)
            QTest::qWait(10);
    }
    ~XclipHolder()
    {
        process.kill();
        process.waitForFinished();
    }
    QProcess process;
};

double Seconds(const std::function<void()> &step)
{
    QElapsedTimer timer;
    timer.start();
    step();
    return timer.nsecsElapsed() / 1e9;
}

} // namespace

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    const std::size_t count = argc > 1 ? std::stoul(argv[1]) : 1000000;
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;

    QTemporaryFile file;
    file.open();
    const QByteArray utf8 = RussianKeywords(count);
    file.write(utf8);
    file.flush();

    TMainForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    std::printf("%zu keywords, %.1f MiB as UTF-8\n", count, utf8.size() / 1048576.0);
    std::printf("%-6s %9s %9s %9s %9s %9s %9s %9s %8s\n", "round", "floor", "paste", "p-floor",
                "old-paste", "copy", "old-copy", "xclip-o", "peak/txt");
    for (int round = 1; round <= rounds; ++round) {
        ClearDocument(form.RichViewEdit);
        QApplication::processEvents();
        const long start = StatusKiB("VmRSS");
        ResetPeak();

        double floor = 0;
        double paste = 0;
        {
            const XclipHolder holder(file.fileName());
            floor = XclipRead();
            paste = Seconds([&] { form.PasteFromCPButton->click(); });
        }
        const double textMiB = GetEditorText(form.RichViewEdit, false).size() / 1048576.0;
        const double copy = Seconds([&] { form.CopyToCPButton->click(); });
        const double readBack = XclipRead();
        const long peak = StatusKiB("VmHWM");

        // The way before: the whole text as a QString, then encoded.
        double oldPaste = 0;
        {
            const XclipHolder holder(file.fileName());
            oldPaste = Seconds([&] {
                std::size_t replaced = 0;
                QString text = QGuiApplication::clipboard()->mimeData()->text();
                std::string bytes = EncodeEditorText(text, &replaced);
                text = QString();
                SetEditorText(form.RichViewEdit, std::move(bytes));
            });
        }
        const double oldCopy = Seconds([&] {
            QGuiApplication::clipboard()->setText(
                DecodeEditorText(GetEditorText(form.RichViewEdit, false)));
        });
        std::printf("%-6d %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs %8.3fs %7.2fx\n", round, floor,
                    paste, paste - floor, oldPaste, copy, oldCopy, readBack,
                    (peak - start) / 1024.0 / textMiB);
        std::fflush(stdout);
    }
    return 0;
}
