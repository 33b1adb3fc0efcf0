#pragma once

#include <QStringList>

class QApplication;

// The keyword file named on the command line: the first argument that is not an option, or
// the one after "--", or an empty name.
QString KeywordFileArgument(const QStringList &arguments);

// The start-up and shutdown around the event loop: the data module, the options loaded, the
// main window with its title, the loop, and the options saved after it. The crash reporter,
// the seeded generator and AppDataPath come first, from main. Returns the exit code: 128 and
// the signal's number when SIGTERM, SIGHUP or SIGINT closed the window.
int RunMainBlock(QApplication &application);
