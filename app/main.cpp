#include "app/Application.h"
#include "engine/uCommon.h"
#include "files/TemporaryFileCleanup.h"
#include "settings/AppDataPath.h"
#include "ui/CrashReporter.h"

int main(int argc, char **argv)
{
    InstallCrashReporter();
    // A fault or a signal other than the three that close the window removes the temporary
    // files being written, and waits while a file is rewritten in place.
    RemoveTemporaryFilesOnTerminationSignals();
    int code = 0;
    {
        CrashReporterApplication application(argc, argv);
        QApplication::setApplicationName(QStringLiteral("Lorvandine"));
        RandomizeFromClock();
        InitAppDataPath();
        code = RunMainBlock(application);
    }
    // Closed by a signal: everything is saved, and the parent learns what ended the program.
    if (code > 128)
        endBySignal(code - 128);
    return code;
}
