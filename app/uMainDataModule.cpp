#include "app/uMainDataModule.h"

#include "files/TemporaryFileNames.h"
#include "lorvandine/Version.h"
#include "settings/AppDataPath.h"
#include "ui/CrashReporter.h"
#include "ui/uMainForm.h"

#include <QFileDialog>

TMainDataModule::TMainDataModule(QObject *parent)
    : QObject(parent)
    , SaveDialog(std::make_unique<QFileDialog>())
    , VersionText(QStringLiteral(LORVANDINE_VERSION_TEXT))
{
    ConfigureSaveDialog(SaveDialog.get());
    // A damaged or unreadable file must not stop start-up: it is reported once and the
    // options keep their defaults.
    RunReported([this] { DataModuleCreate(); });
}

TMainDataModule::~TMainDataModule() = default;

void TMainDataModule::DataModuleCreate()
{
    // Without a home folder there is no place for the file; the options then live only as
    // long as the program runs.
    if (AppDataPath.empty())
        return;
    // A copy of the program killed while it wrote the file leaves its temporary file behind.
    removeStaleTemporaryFiles(AppDataPath);
    ConfigStorage.setFileName(AppDataPath + std::string(ConfigFileName));
}
