#include "cli/Cleaner.h"
#include "settings/FileReplacer.h"

#include <csignal>
#include <cstdio>

int main(int argc, char **argv)
{
    OpenClosedStandardDescriptors();
    // A write beyond the file-size limit must fail with an error, not kill the process.
    std::signal(SIGXFSZ, SIG_IGN);
    // An interrupted run leaves no temporary file beside its output.
    removeTemporaryFilesOnTerminationSignals();
    return RunCleaner(std::vector<std::string>(argv + 1, argv + argc), stdin, stdout, stderr);
}
