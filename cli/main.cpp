#include "cli/Cleaner.h"
#include "files/TemporaryFileCleanup.h"

#include <cstdio>

int main(int argc, char **argv)
{
    // Descriptors 0 to 2 are always open, so no file the run opens can take their place.
    OpenClosedStandardDescriptors();
    // An interrupted run leaves no temporary file beside its output; a write beyond the
    // file-size limit fails with an error instead of ending the process.
    RemoveTemporaryFilesOnTerminationSignals();
    return RunCleaner(std::vector<std::string>(argv + 1, argv + argc), stdin, stdout, stderr);
}
