#include "app/Application.h"

#include "app/CloseOnSignals.h"
#include "app/uMainDataModule.h"
#include "settings/uOptions.h"
#include "ui/CrashReporter.h"
#include "ui/uMainForm.h"

#include <QApplication>
#include <QTimer>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

QString KeywordFileArgument(const QStringList &arguments)
{
    for (qsizetype i = 1; i < arguments.size(); ++i) {
        // After "--" every argument is a name, one that starts with "-" too.
        if (arguments[i] == QStringLiteral("--"))
            return arguments.value(i + 1);
        if (!arguments[i].startsWith(u'-'))
            return arguments[i];
    }
    return {};
}

int RunMainBlock(QApplication &application)
{
    // Lives until the main block ends, after the window and the options: its storage writes
    // the file once more as it goes, and its dialog must go while the application still runs.
    const auto dataModule = std::make_unique<TMainDataModule>();

    // A logout or a closed terminal closes the window as its close box does; dialogs and
    // boxes still open end with it.
    TMainForm *shown = nullptr;
    const CloseOnSignals closing([&shown] {
        if (!shown || shown->close())
            QCoreApplication::quit();
    });

    Options = std::make_unique<COptions>(dataModule->ReadOptions());

    {
        TMainForm mainForm(dataModule->SaveDialog.get());
        // The main window carries the program's title. It is not made the application's
        // display name: Qt would append that to the title of every other window.
        mainForm.setWindowTitle(QStringLiteral("Lorvandine v") + dataModule->VersionText);
        mainForm.SaveOptions = [&dataModule] {
            Options->Save(dataModule->ConfigStorage, false);
            if (const std::string &error = dataModule->ConfigStorage.lastWriteError();
                !error.empty())
                throw std::runtime_error("The settings could not be saved. " + error);
        };
        mainForm.show();
        // A keyword file named on the command line is loaded once the window shows.
        if (const QString file = KeywordFileArgument(application.arguments()); !file.isEmpty())
            QTimer::singleShot(0, &mainForm, [&mainForm, file] { mainForm.LoadKeywordFile(file); });
        shown = &mainForm;
        // A signal taken while a box of the start-up was open ends the program here.
        if (closing.received() == 0)
            application.exec();
        shown = nullptr;
    }

    Options->Save(dataModule->ConfigStorage, false);
    Options.reset();
    // Closed by a logout, nobody is there to answer a box: standard error only.
    if (const std::string &error = dataModule->ConfigStorage.lastWriteError(); !error.empty()) {
        if (closing.received() == 0)
            ReportException(std::runtime_error("The settings could not be saved. " + error));
        else
            std::fprintf(stderr, "Lorvandine: the settings could not be saved. %s\n",
                         error.c_str());
    }
    return closing.received() == 0 ? 0 : 128 + closing.received();
}
