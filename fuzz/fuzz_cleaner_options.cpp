// Any command line (arguments separated by byte 0): the parser takes it or throws UsageError.
#include "cli/CleanerCommandLine.h"

#include <cstdint>
#include <string>
#include <vector>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    std::vector<std::string> arguments;
    std::string current;
    for (size_t i = 0; i < size; ++i) {
        if (data[i] == 0) {
            arguments.push_back(current);
            current.clear();
        } else {
            current.push_back(static_cast<char>(data[i]));
        }
    }
    arguments.push_back(current);
    try {
        ParseCleanerArguments(arguments);
        CleanerUsage();
    } catch (const UsageError &) { }
    return 0;
}
