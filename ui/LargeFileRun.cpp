#include "ui/LargeFileRun.h"

#include "editor/HourglassCursor.h"
#include "engine/uCommon.h"
#include "filerun/InputError.h"
#include "filerun/KeywordWriter.h"
#include "filerun/LargeInput.h"
#include "files/FileReplacer.h"
#include "files/PosixFile.h"
#include "files/RewriteBackup.h"
#include "worker/WorkerThread.h"

#include <QDir>
#include <QEventLoop>
#include <QFile>
#include <QFileInfo>
#include <QProgressDialog>
#include <QTimer>

#include <cerrno>
#include <cstring>
#include <exception>
#include <fcntl.h>
#include <mutex>
#include <new>
#include <stdexcept>
#include <string>
#include <sys/stat.h>
#include <system_error>

namespace {

// The run's progress as the worker reports it and the dialog reads it.
class SharedProgress final : public PassProgress
{
public:
    explicit SharedProgress(const StopRequest &stop)
        : m_stop(stop)
    { }

    void passStarting(OutOfCorePass pass, int number, int passes, uint64_t total) override
    {
        const std::lock_guard held(m_lock);
        m_label = OutOfCorePassLabel(pass, number, passes);
        m_total = total;
        m_done = 0;
        m_began = NowMilliseconds();
    }
    void progress(uint64_t done) override
    {
        const std::lock_guard held(m_lock);
        m_done = done;
    }
    void passEnded() override
    {
        const std::lock_guard held(m_lock);
        m_done = m_total;
    }
    void checkStop() override { m_stop.CheckTerminate(); }

    // The status line and the share of the pass done, in thousandths.
    QString text(int &permille) const
    {
        const std::lock_guard held(m_lock);
        if (m_label.empty()) {
            permille = 0;
            return QStringLiteral("Reading the file's ends.");
        }
        permille = m_total > 0 ? int(m_done * 1000 / m_total) : 0;
        return QString::fromStdString(
            PassStatusText(m_label, m_done, m_total, NowMilliseconds() - m_began));
    }

private:
    const StopRequest &m_stop;
    mutable std::mutex m_lock;
    std::string m_label;
    uint64_t m_total = 0;
    uint64_t m_done = 0;
    int64_t m_began = 0;
};

QString ShownPath(const QString &fileName)
{
    return QDir::toNativeSeparators(QFileInfo(fileName).absoluteFilePath());
}

// The file the result would replace is the file being cleaned: its old bytes would be lost
// before the last pass reads them.
bool SameFile(const std::string &a, const std::string &b)
{
    struct stat first
    {
    }, second {};
    return ::stat(a.c_str(), &first) == 0 && ::stat(b.c_str(), &second) == 0 &&
        first.st_dev == second.st_dev && first.st_ino == second.st_ino;
}

// The run itself, on the worker.
LargeFileOutcome Clean(const LargeFileRun &run, SharedProgress &progress)
{
    const std::string source = QFile::encodeName(run.source).toStdString();
    const std::string result = QFile::encodeName(run.result).toStdString();
    if (SameFile(source, result))
        throw std::runtime_error(
            QStringLiteral("The cleaned list cannot replace \"%1\", the file being cleaned.")
                .arg(ShownPath(run.source))
                .toStdString());
    const FileDescriptor file(::open(source.c_str(), O_RDONLY | O_CLOEXEC));
    struct stat info
    {
    };
    if (file.get() < 0 || ::fstat(file.get(), &info) != 0)
        throw InputError("cannot open '" + ShownPath(run.source).toStdString() +
                         "': " + std::strerror(errno));
    char head[1 << 16];
    std::size_t read = 0;
    if (const std::error_code error = ReadAt(file.get(), 0, {head, sizeof head}, read))
        throw InputError("cannot read '" + ShownPath(run.source).toStdString() +
                         "': " + error.message());
    const LargeFileEncoding encoding = LargeFileEncodingOf({head, read});
    LargeInput input(file.get(), 0, uint64_t(info.st_size), ShownPath(run.source).toStdString(),
                     encoding.requested, encoding.given, PieceBytes(run.budget));
    // What a copy of the program killed while writing in that folder left is put back first.
    RecoverInterruptedWrites(result);
    FileReplacer out(result,
                     std::min<uint64_t>(FileReplacer::DefaultKeptInMemory, run.budget.memory / 8),
                     run.budget.temporaryFolder);
    KeywordWriter writer(input.encoding(), [&out](std::string_view bytes) { out.write(bytes); });
    const FileRunFigures figures =
        CleanFileToFile(input, run.operations, run.options, run.budget, writer,
                        out.streamsAsWritten(), progress, RandomSeed());
    out.commit();
    return {false, figures.lines, writer.keywords()};
}

} // namespace

LargeFileEncoding LargeFileEncodingOf(std::string_view head)
{
    if (const std::optional<TextEncoding> marked = EncodingOfMark(head)) {
        // UTF-16 is chosen by its mark as the cleaner chooses it; UTF-8's mark is skipped.
        if (*marked == TextEncoding::Utf8)
            return {TextEncoding::Utf8, true};
        return {};
    }
    // A head cut inside a character would not look like UTF-8: it ends at its last line.
    if (const std::size_t end = head.rfind('\n'); end != std::string_view::npos)
        head = head.substr(0, end + 1);
    if (LooksLikeUtf8(head))
        return {TextEncoding::Utf8, true};
    return {};
}

LargeFileOutcome CleanLargeFileInBackground(QWidget *parent, const LargeFileRun &run)
{
    const HourglassCursor hourglass;
    QEventLoop loop;
    LargeFileOutcome outcome;
    std::exception_ptr failure;
    std::unique_ptr<SharedProgress> progress;
    WorkerThread worker([&](const StopRequest &) {
        try {
            outcome = Clean(run, *progress);
        } catch (const TerminateException &) {
            outcome.stopped = true;
        } catch (...) {
            failure = std::current_exception();
        }
        // By name: the queued call is then made inside Qt, whose locks the thread sanitizer
        // sees through its suppressions, rather than in a template of ours.
        QMetaObject::invokeMethod(&loop, "quit", Qt::QueuedConnection);
    });
    progress = std::make_unique<SharedProgress>(worker.stopRequest());

    QProgressDialog dialog(parent);
    dialog.setWindowTitle(QStringLiteral("Cleaning \"%1\"").arg(QFileInfo(run.source).fileName()));
    dialog.setCancelButtonText(QStringLiteral("Stop"));
    dialog.setRange(0, 1000);
    dialog.setMinimumDuration(0);
    dialog.setWindowModality(Qt::WindowModal);
    dialog.setAutoClose(false);
    dialog.setAutoReset(false);
    dialog.setMinimumWidth(460);
    const auto update = [&] {
        int permille = 0;
        dialog.setLabelText(progress->text(permille));
        dialog.setValue(permille);
    };
    update();
    QTimer timer;
    QObject::connect(&timer, &QTimer::timeout, &dialog, update);
    timer.start(100);
    // Stop, Escape and the close box all stop the run.
    const auto stop = [&worker, &dialog] {
        worker.Terminate();
        dialog.setLabelText(QStringLiteral("Stopping."));
    };
    QObject::connect(&dialog, &QProgressDialog::canceled, &dialog, stop);
    QObject::connect(&dialog, &QDialog::rejected, &dialog, stop);
    worker.Run();
    dialog.show();
    loop.exec();
    // The loop also ends when the program quits; the run must not outlive it.
    if (!worker.isFinished())
        worker.Terminate();
    worker.Join();
    if (failure) {
        try {
            std::rethrow_exception(failure);
        } catch (const FileReplaceError &e) {
            throw std::runtime_error(
                QStringLiteral("Cannot create file \"%1\". %2")
                    .arg(ShownPath(run.result), QString::fromLocal8Bit(e.reason()))
                    .toStdString());
        } catch (const std::bad_alloc &) {
            throw std::runtime_error("Not enough memory to clean this file.");
        }
    }
    return outcome;
}
