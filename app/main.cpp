#include "app/Application.h"
#include "engine/uCommon.h"
#include "settings/AppDataPath.h"
#include "ui/CrashReporter.h"

int main(int argc, char **argv)
{
    InstallCrashReporter();
    CrashReporterApplication application(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Lorvandine"));
    RandomizeFromClock();
    InitAppDataPath();
    return RunMainBlock(application);
}
