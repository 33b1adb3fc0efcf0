#include "ui/BackgroundFileTask.h"

#include "editor/HourglassCursor.h"
#include "files/CancellableIo.h"
#include "files/FileReplacer.h"
#include "files/RewriteBackup.h"
#include "worker/WorkerThread.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QMessageBox>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <exception>
#include <functional>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

namespace {

// How long the window may wait for a file before it shows the dialog: most files are done by
// then, and a dialog that flashes up helps nobody.
constexpr auto QuietWait = std::chrono::milliseconds(250);

QString ShownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

// Shows a task's progress until loop ends, cancelling the task when the user asks.
void WaitWithDialog(QWidget *parent, const std::function<QString()> &describe, QEventLoop &loop,
                    const std::function<void()> &cancel)
{
    QProgressDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Please wait"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    dialog.setRange(0, 0);
    dialog.setMinimumDuration(0);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    const auto update = [&] {
        dialog.setLabelText(describe());
    };
    update();
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &dialog, update);
    progress.start(100);
    // The Cancel button, Escape and the close box all cancel.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, cancel);
    QObject::connect(&dialog, &QDialog::rejected, &dialog, cancel);
    dialog.show();
    loop.exec();
}

// Runs task on a worker of its own with the busy pointer and, after a moment, the dialog;
// rethrows what the task threw. The worker's stop request cancels the task's reading or
// writing.
void RunInBackground(QWidget *parent, const std::function<QString()> &describe,
                     IoCancellation &cancellation, const std::function<void()> &task)
{
    const HourglassCursor hourglass;
    QEventLoop loop;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::exception_ptr failure;
    WorkerThread worker([&](const StopRequest &) {
        try {
            task();
        } catch (...) {
            failure = std::current_exception();
        }
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_one();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    worker.setOnTerminate([&cancellation] { cancellation.cancel(); });
    worker.Run();
    bool quick = false;
    {
        std::unique_lock lock(mutex);
        quick = ended.wait_for(lock, QuietWait, [&done] { return done; });
    }
    if (!quick) {
        WaitWithDialog(parent, describe, loop, [&worker] { worker.Terminate(); });
        // The loop also ends when the program quits; the task must not outlive it.
        worker.Terminate();
    }
    worker.Join();
    if (failure)
        std::rethrow_exception(failure);
}

QString Bytes(const std::atomic<std::size_t> &count)
{
    return QLocale::system().toString(qulonglong(count.load(std::memory_order_relaxed)));
}

} // namespace

void SaveTextToFile(const QString &fileName, const std::string &text)
{
    // Written as every file of the program is: an existing file is replaced only once all of
    // the text is on the disk, and keeps its mode and owner; links, FIFOs and devices are
    // written through.
    try {
        ReplaceFile(QFile::encodeName(fileName).toStdString(), text);
    } catch (const FileReplaceError &e) {
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2")
                                     .arg(ShownPath(fileName), QString::fromLocal8Bit(e.reason()))
                                     .toStdString());
    }
}

std::optional<std::string> ReadFileInBackground(QWidget *parent, const QString &fileName)
{
    IoCancellation cancellation;
    std::atomic<std::size_t> arrived {0};
    std::string bytes;
    CancellableReadResult result;
    RunInBackground(
        parent,
        [&] {
            return QStringLiteral("Reading \"%1\": %2 bytes so far.")
                .arg(ShownPath(fileName), Bytes(arrived));
        },
        cancellation,
        [&] {
            result = ReadFileCancellably(QFile::encodeName(fileName).toStdString(), bytes,
                                         cancellation, arrived);
        });
    const auto failure = [&fileName](const QString &reason) {
        return std::runtime_error(QStringLiteral("Cannot read file \"%1\". %2")
                                      .arg(ShownPath(fileName), reason)
                                      .toStdString());
    };
    if (!result.refusal.empty())
        throw failure(QString::fromStdString(result.refusal));
    if (result.error)
        throw failure(qt_error_string(result.error.value()));
    if (result.canceled)
        return std::nullopt;
    return bytes;
}

bool WriteFileInBackground(QWidget *parent, const QString &fileName, const std::string &text)
{
    const std::string path = QFile::encodeName(fileName).toStdString();
    if (!IsFifo(path)) {
        IoCancellation unused;
        std::vector<std::string> recovered;
        RunInBackground(
            parent, [&] { return QStringLiteral("Saving \"%1\".").arg(ShownPath(fileName)); },
            unused,
            [&] {
                // What a copy of the program killed while writing in this folder left.
                recovered = RecoverInterruptedWrites(path);
                SaveTextToFile(fileName, text);
            });
        if (!recovered.empty()) {
            QStringList lines;
            for (const std::string &line : recovered)
                lines.append(QString::fromLocal8Bit(line));
            QMessageBox::warning(parent, QStringLiteral("Warning"), lines.join(u'\n'));
        }
        return true;
    }
    IoCancellation cancellation;
    std::atomic<std::size_t> written {0};
    std::error_code error;
    bool canceled = false;
    RunInBackground(
        parent,
        [&] {
            return written.load() == 0
                ? QStringLiteral("Waiting for a program to read \"%1\".").arg(ShownPath(fileName))
                : QStringLiteral("Writing \"%1\": %2 of %3 bytes taken.")
                      .arg(ShownPath(fileName), Bytes(written),
                           QLocale::system().toString(qulonglong(text.size())));
        },
        cancellation,
        [&] { error = WriteFifoCancellably(path, text, cancellation, written, canceled); });
    if (error)
        throw std::runtime_error(QStringLiteral("Cannot create file \"%1\". %2")
                                     .arg(ShownPath(fileName), qt_error_string(error.value()))
                                     .toStdString());
    return !canceled;
}
