#include "cli/Cleaner.h"
#include "settings/FileReplacer.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // An interrupted run leaves no temporary file beside its output; a write beyond the
    // file-size limit fails with an error instead of ending the process.
    removeTemporaryFilesOnTerminationSignals();
    return RunCleaner(std::vector<std::string>(argv + 1, argv + argc), stdin, stdout, stderr);
}
