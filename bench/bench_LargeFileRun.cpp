// The window's file-to-file run, timed from outside against lorvandine-clean with the same
// memory (bench/large_file.sh): the window's path from the ticked commands to the result's
// bytes, progress dialog included, without the window itself.
// Usage: bench_LargeFileRun [--duplicates] [--excludes] [--shuffle] --memory BYTES INPUT OUTPUT
#include "settings/uOptions.h"
#include "ui/LargeFileRun.h"

#include <QApplication>

#include <algorithm>

#include <cstdio>
#include <cstdlib>
#include <exception>
#include <memory>
#include <string>
#include <thread>

int main(int argc, char **argv)
{
    QApplication application(argc, argv);
    Options = std::make_unique<COptions>();
    LargeFileRun run;
    run.options = *Options;
    run.budget.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    run.budget.temporaryFolder = "/tmp";
    if (const char *folder = std::getenv("TMPDIR"))
        run.budget.temporaryFolder = folder;
    QStringList files;
    const QStringList arguments = QApplication::arguments().mid(1);
    for (int i = 0; i < arguments.size(); ++i) {
        const QString &argument = arguments[i];
        if (argument == "--duplicates")
            run.operations |= pfDuplicates;
        else if (argument == "--excludes")
            run.operations |= pfExcludes;
        else if (argument == "--shuffle")
            run.operations |= pfShuffle;
        else if (argument == "--memory" && i + 1 < arguments.size())
            run.budget.memory = arguments[++i].toULongLong();
        else
            files.append(argument);
    }
    if (files.size() != 2 || run.operations == 0) {
        std::fprintf(stderr,
                     "usage: bench_LargeFileRun [--duplicates] [--excludes] [--shuffle] "
                     "--memory BYTES INPUT OUTPUT\n");
        return 2;
    }
    run.source = files[0];
    run.result = files[1];
    try {
        const LargeFileOutcome outcome = CleanLargeFileInBackground(nullptr, run);
        std::printf("%llu of %llu keywords kept\n", static_cast<unsigned long long>(outcome.kept),
                    static_cast<unsigned long long>(outcome.keywords));
    } catch (const std::exception &e) {
        std::fprintf(stderr, "bench_LargeFileRun: %s\n", e.what());
        return 1;
    }
    return 0;
}
