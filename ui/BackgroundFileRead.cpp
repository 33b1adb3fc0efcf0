#include "ui/BackgroundFileRead.h"

#include "editor/HourglassCursor.h"
#include "files/CancellableRead.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QLocale>
#include <QProgressDialog>
#include <QTimer>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <mutex>
#include <stdexcept>
#include <thread>

namespace {

// How long the window may wait for a reading before it shows the dialog: most files are read
// by then, and a dialog that flashes up helps nobody.
constexpr auto QuietWait = std::chrono::milliseconds(250);

QString ShownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

// Shows the reading's progress until it ends, cancelling it when the user asks.
void WaitWithDialog(QWidget *parent, const QString &fileName, QEventLoop &loop,
                    ReadCancellation &cancellation, const std::atomic<std::size_t> &arrived)
{
    QProgressDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Reading"));
    dialog.setCancelButtonText(QStringLiteral("Cancel"));
    dialog.setRange(0, 0);
    dialog.setMinimumDuration(0);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    const auto update = [&] {
        dialog.setLabelText(
            QStringLiteral("Reading \"%1\": %2 bytes so far.")
                .arg(ShownPath(fileName), QLocale::system().toString(qulonglong(arrived.load()))));
    };
    update();
    QTimer progress;
    QObject::connect(&progress, &QTimer::timeout, &dialog, update);
    progress.start(100);
    // The Cancel button, Escape and the close box all cancel.
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog,
                     [&cancellation] { cancellation.cancel(); });
    QObject::connect(&dialog, &QDialog::rejected, &dialog,
                     [&cancellation] { cancellation.cancel(); });
    dialog.show();
    loop.exec();
}

} // namespace

std::optional<std::string> ReadFileInBackground(QWidget *parent, const QString &fileName)
{
    const HourglassCursor hourglass;
    ReadCancellation cancellation;
    std::atomic<std::size_t> arrived {0};
    std::string bytes;
    CancellableReadResult result;
    QEventLoop loop;
    std::mutex mutex;
    std::condition_variable ended;
    bool done = false;
    std::thread reader([&] {
        result = readFileCancellably(QFile::encodeName(fileName).toStdString(), bytes, cancellation,
                                     arrived);
        {
            const std::lock_guard lock(mutex);
            done = true;
        }
        ended.notify_one();
        QMetaObject::invokeMethod(&loop, &QEventLoop::quit, Qt::QueuedConnection);
    });
    bool quick = false;
    {
        std::unique_lock lock(mutex);
        quick = ended.wait_for(lock, QuietWait, [&done] { return done; });
    }
    if (!quick) {
        WaitWithDialog(parent, fileName, loop, cancellation, arrived);
        // The loop also ends when the program quits; the reading must not outlive it.
        cancellation.cancel();
    }
    reader.join();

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
