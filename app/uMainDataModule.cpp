#include "app/uMainDataModule.h"

#include "files/RewriteBackup.h"
#include "lorvandine/Version.h"
#include "settings/AppDataPath.h"
#include "settings/OptionsLoader.h"
#include "ui/CrashReporter.h"
#include "ui/uMainForm.h"

#include <QFileDialog>

#include <stdexcept>

TMainDataModule::TMainDataModule(QObject *parent)
    : QObject(parent)
    , SaveDialog(std::make_unique<QFileDialog>())
    , VersionText(QStringLiteral(LORVANDINE_VERSION_TEXT))
{
    ConfigureSaveDialog(SaveDialog.get());
    RunReported([this] { DataModuleCreate(); });
}

TMainDataModule::~TMainDataModule() = default;

void TMainDataModule::DataModuleCreate()
{
    // A copy of the program killed while it wrote the file leaves its temporary file behind,
    // or, in the middle of a rewrite in place, the copy of the old bytes: those are put back.
    if (AppDataPath.empty())
        return;
    std::string lines;
    for (const std::string &line :
         RecoverInterruptedWrites(AppDataPath + std::string(ConfigFileName)))
        lines += (lines.empty() ? "" : "\n") + line;
    if (!lines.empty())
        ReportException(std::runtime_error(lines));
}

COptions TMainDataModule::ReadOptions()
{
    // Without a home folder there is no place for the file; the options then live only as
    // long as the program runs.
    if (AppDataPath.empty())
        return {};
    const LoadedOptions loaded = LoadOptions(
        ConfigStorage, AppDataPath + std::string(ConfigFileName), ConfigFileNaming::UsualPlace);
    // A damaged or unreadable file must not stop start-up: one box says so.
    if (loaded.fault)
        ReportException(std::runtime_error(loaded.fault->message));
    return loaded.options;
}
