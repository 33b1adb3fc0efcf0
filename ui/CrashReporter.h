#pragma once

#include <QApplication>

#include <exception>

// The text of an exception's message as the user reads it: UTF-8 when it is valid UTF-8,
// otherwise the program's Windows-1251 bytes.
QString ExceptionText(const std::exception &e);

// Reports an exception that no handler caught: writes its message to standard error and,
// on the user-interface thread, shows it in a modal error box. The program goes on.
void ReportException(const std::exception &e);
// The same for an exception that is not a std::exception.
void ReportUnknownException();

// Runs a handler and reports whatever escapes it, so that an event handler's failure ends
// the command and not the program.
template<typename Handler>
void RunReported(Handler &&handler)
{
    try {
        handler();
    } catch (const std::exception &e) {
        ReportException(e);
    } catch (...) {
        ReportUnknownException();
    }
}

// Installs the handler of exceptions that leave the program entirely (std::terminate): it
// reports the exception on standard error, in an error box when it can, and ends the process.
// Called first thing in main, before the application object exists.
void InstallCrashReporter();

// The application object that reports exceptions escaping event handlers instead of ending
// the program. It also lets Enter press the focused button in every window.
class CrashReporterApplication : public QApplication
{
    Q_OBJECT

public:
    CrashReporterApplication(int &argc, char **argv);

    // Delivers the event; an exception that escapes the receiver's handler is reported.
    bool notify(QObject *receiver, QEvent *event) override;
};
