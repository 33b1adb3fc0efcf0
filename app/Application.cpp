#include "app/Application.h"

#include "app/uMainDataModule.h"
#include "settings/uOptions.h"
#include "ui/uMainForm.h"

#include <QApplication>

#include <memory>

int RunMainBlock(QApplication &application)
{
    // Lives until the main block ends, after the window and the options: its storage writes
    // the file once more as it goes, and its dialog must go while the application still runs.
    const auto dataModule = std::make_unique<TMainDataModule>();

    Options = std::make_unique<COptions>();
    Options->Load(dataModule->ConfigStorage);

    {
        TMainForm mainForm(dataModule->SaveDialog.get());
        // The main window carries the program's title. It is not made the application's
        // display name: Qt would append that to the title of every other window.
        mainForm.setWindowTitle(QStringLiteral("Lorvandine v") + dataModule->VersionText);
        mainForm.show();
        application.exec();
    }

    Options->Save(dataModule->ConfigStorage, false);
    Options.reset();
    return 0;
}
