#pragma once

#include "settings/ConfigStorage.h"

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
    // Creates the components, then points the storage at the configuration file. A file
    // that cannot be read or parsed is reported and the program goes on with defaults.
    explicit TMainDataModule(QObject *parent = nullptr);
    ~TMainDataModule() override;

    ::ConfigStorage ConfigStorage;
    // Parentless, because the data module is no widget; the main window borrows it.
    std::unique_ptr<QFileDialog> SaveDialog;
    // The program's "FileVersion" text.
    const QString VersionText;

private:
    void DataModuleCreate();
};
