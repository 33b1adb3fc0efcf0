#pragma once

#include "settings/ConfigStorage.h"
#include "settings/uOptions.h"

#include <QObject>
#include <QString>

#include <memory>

class QFileDialog;

// The program's non-visual parts: the configuration storage, the Save As dialog and the
// version text. Created once at start-up, before the options are loaded.
class TMainDataModule : public QObject
{
    Q_OBJECT

public:
    // Creates the components, removes the temporary files that a copy of the program killed
    // while it wrote the configuration file left behind, and puts back the old bytes of a
    // rewrite in place it left unfinished (saying so when they cannot be put back).
    explicit TMainDataModule(QObject *parent = nullptr);
    ~TMainDataModule() override;

    // Points the storage at the configuration file and returns the options saved in it. A
    // file that cannot be read or parsed is reported once and the program goes on with what
    // was read before the fault, or the defaults.
    COptions ReadOptions();

    ::ConfigStorage ConfigStorage;
    // Parentless, because the data module is no widget; the main window borrows it.
    std::unique_ptr<QFileDialog> SaveDialog;
    // The program's "FileVersion" text.
    const QString VersionText;

private:
    void DataModuleCreate();
};
