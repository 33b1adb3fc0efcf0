// The clipboard at scale, against xclip in the same run: a keyword list held by xclip, pasted
// into the window, copied back, and read by xclip again. Run it under a display with xclip
// installed (bench/clipboard.sh makes the lists):
//   bench_Clipboard FILE [ROUNDS]
// FILE is the list as UTF-8 with CR LF. Prints, for each round:
//   floor    xclip -o reading the list from xclip -i (the peer of paste and of the read-back)
//   paste    the Paste button, click until the document holds the list
//   owned    the Copy button, click until the window holds the clipboard
//   copy     the same, click until the window is idle again (the list copied)
//   read     xclip -o reading the copied list from the window (its UTF-8 made then)
//   again    the same read once more
//   peak     the most memory above the start during the round, against the list's
//            Windows-1251 and UTF-8 sizes
#include "document/KeywordDocument.h"
#include "editor/KeywordEditor.h"
#include "editor/uRichViewHelper.h"
#include "ui/uMainForm.h"

#include <QApplication>
#include <QClipboard>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QFileInfo>
#include <QMimeData>
#include <QProcess>
#include <QPushButton>
#include <QTest>

#include <cstdio>
#include <fstream>
#include <functional>
#include <string>

namespace {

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
    // Waiting in an event loop, not polling: the machine's cores go to xclip and the server.
    QEventLoop loop;
    QObject::connect(&xclip, &QProcess::finished, &loop, &QEventLoop::quit);
    QElapsedTimer timer;
    timer.start();
    xclip.start(QStringLiteral("xclip"),
                {QStringLiteral("-selection"), QStringLiteral("clipboard"), QStringLiteral("-o")});
    if (xclip.state() != QProcess::NotRunning)
        loop.exec();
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
    if (argc < 2) {
        std::fprintf(stderr, "usage: bench_Clipboard FILE [ROUNDS]\n");
        return 2;
    }
    const QString file = QString::fromLocal8Bit(argv[1]);
    const int rounds = argc > 2 ? std::stoi(argv[2]) : 3;
    const double utf8MiB = QFileInfo(file).size() / 1048576.0;

    TMainForm form;
    form.show();
    if (!QTest::qWaitForWindowExposed(&form))
        return 1;

    std::printf("%s, %.1f MiB as UTF-8\n", qPrintable(QFileInfo(file).fileName()), utf8MiB);
    std::printf("%-5s %8s %8s %8s %8s %8s %8s %8s %8s %8s %9s %9s\n", "round", "floor", "paste",
                "p-floor", "owned", "copy", "read", "again", "r/floor", "p+c-fl", "peak/1251",
                "peak/utf8");
    for (int round = 1; round <= rounds; ++round) {
        ClearDocument(form.RichViewEdit);
        QApplication::processEvents();
        const long start = StatusKiB("VmRSS");
        ResetPeak();

        double floor = 0;
        double paste = 0;
        {
            const XclipHolder holder(file);
            floor = XclipRead();
            paste = Seconds([&] { form.PasteFromCPButton->click(); });
        }
        const double cp1251MiB = form.RichViewEdit->document()->size() / 1048576.0;
        // Owned once Qt says so, which it does after the server has made the window the
        // clipboard's owner; the click itself may go on copying the list.
        double owned = -1;
        QElapsedTimer clicked;
        const QMetaObject::Connection watch = QObject::connect(
            QGuiApplication::clipboard(), &QClipboard::changed, [&](QClipboard::Mode mode) {
                if (mode == QClipboard::Clipboard && owned < 0)
                    owned = clicked.nsecsElapsed() / 1e9;
            });
        clicked.start();
        form.CopyToCPButton->click();
        const double copy = clicked.nsecsElapsed() / 1e9;
        QObject::disconnect(watch);
        if (!QGuiApplication::clipboard()->ownsClipboard()) {
            std::fprintf(stderr, "the window does not hold the clipboard after Copy\n");
            return 1;
        }
        const double read = XclipRead();
        const double again = XclipRead();
        const double peak = (StatusKiB("VmHWM") - start) / 1024.0;
        std::printf("%-5d %7.3fs %7.3fs %7.3fs %7.3fs %7.3fs %7.3fs %7.3fs %7.2fx %7.3fs %8.2fx "
                    "%8.2fx\n",
                    round, floor, paste, paste - floor, owned, copy, read, again, read / floor,
                    paste + copy - floor, peak / cp1251MiB, peak / utf8MiB);
        std::fflush(stdout);
    }
    return 0;
}
