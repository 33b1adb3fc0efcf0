#pragma once

#include <string>
#include <vector>

// The files a run reads, compared by the file each name opens rather than by the name:
// /dev/stdin, /dev/fd/0, /proc/self/fd/0 and "-" are all standard input.
struct RunSource
{
    const char *role;         // for messages: "input file", "exclusion list", ...
    const char *gives;        // what standard input gives when this source is "-"
    std::string path;         // as given
    bool dashIsStandardInput; // "-" means standard input, not a file of that name
};

// Refuses two sources that open the same file (throws InputError): a stream is read only once,
// so the second would find it empty or take what the first needs. /dev/null, which gives
// nothing however often it is read, may be named more than once.
void CheckSourcesAreDistinct(const std::vector<RunSource> &sources, int standardInput);

// Refuses an output file that is one of the sources read by name (throws InputError): writing
// it would overwrite what was read with the result. A terminal or another device is no file
// to overwrite.
void CheckOutputIsNoSource(const std::string &output, const std::vector<RunSource> &sources);
