/*
 * Turns exceptions into a line on standard error and, where possible, a modal box. Those escaping
 * an event handler are caught in notify, after which the event loop carries on; those reaching
 * std::terminate are reported by a handler that then aborts. Both paths share one function, which
 * writes and flushes the line first, so the message is out before the box waits for the user.
 */
#include "ui/CrashReporter.h"

#include "editor/EditorText.h"
#include "ui/EnterClicksButton.h"

#include <QMessageBox>
#include <QStringDecoder>
#include <QThread>

#include <cstdio>
#include <cstdlib>
#include <string_view>

namespace {

const char *const ErrorTitle = "Error";

void ShowReport(const QString &text)
{
    std::fprintf(stderr, "Lorvandine: %s\n", text.toLocal8Bit().constData());
    std::fflush(stderr);
    // A box needs the application object and its thread; elsewhere standard error is all.
    if (!qApp || QThread::currentThread() != qApp->thread())
        return;
    QMessageBox::critical(QApplication::activeWindow(), QString::fromLatin1(ErrorTitle), text);
}

[[noreturn]] void TerminateHandler()
{
    // Reporting must not throw again from here, whatever the exception holds.
    try {
        // Rethrowing lets the catch clauses below sort the exception by type. std::terminate can
        // also run with no exception in flight, and then the general message is shown.
        if (std::exception_ptr current = std::current_exception())
            std::rethrow_exception(current);
        ShowReport(QStringLiteral("The program ended abnormally"));
    } catch (const std::exception &e) {
        try {
            ShowReport(ExceptionText(e));
        } catch (...) { }
    } catch (...) {
        try {
            ShowReport(QStringLiteral("Unknown exception"));
        } catch (...) { }
    }
    // A terminate handler must not return.
    std::abort();
}

} // namespace

QString ExceptionText(const std::exception &e)
{
    const std::string_view message(e.what());
    // Stateless makes a sequence cut off at the end of the message count as an error, so such text
    // also takes the fallback below.
    QStringDecoder utf8(QStringDecoder::Utf8, QStringDecoder::Flag::Stateless);
    QString text = utf8(QByteArrayView(message.data(), qsizetype(message.size())));
    if (!utf8.hasError())
        return text;
    return DecodeEditorText(message);
}

void ReportException(const std::exception &e)
{
    ShowReport(ExceptionText(e));
}

void ReportUnknownException()
{
    ShowReport(QStringLiteral("Unknown exception"));
}

void InstallCrashReporter()
{
    std::set_terminate(TerminateHandler);
}

CrashReporterApplication::CrashReporterApplication(int &argc, char **argv)
    : QApplication(argc, argv)
{
    // A filter on the application object sees events before their receivers do, whichever window
    // they are for.
    installEventFilter(new EnterClicksButton(this));
}

bool CrashReporterApplication::notify(QObject *receiver, QEvent *event)
{
    try {
        return QApplication::notify(receiver, event);
    } catch (const std::exception &e) {
        ReportException(e);
    } catch (...) {
        ReportUnknownException();
    }
    return false;
}
