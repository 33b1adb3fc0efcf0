/*
 * Compares a run's files by device and inode, so that different names for one file are recognised.
 * One check compares the sources with each other, the other compares the output with each source
 * read by name. Both only look at files through stat or fstat and report a clash by throwing
 * InputError. A file that cannot be looked at takes no part in the comparison, which leaves its
 * error to whoever opens it.
 */
#include "cli/RunFiles.h"

#include "cli/InputText.h"

#include <optional>

#include <sys/stat.h>

namespace {

// The file a source opens, or nothing when it cannot be looked at (opening it says why).
std::optional<struct stat> fileOf(const RunSource &source, int standardInput)
{
    struct stat info
    {
    };
    // A dash stands for the descriptor itself, so it is examined with fstat; without the flag it
    // is an ordinary file name.
    const bool dash = source.dashIsStandardInput && source.path == "-";
    if ((dash ? ::fstat(standardInput, &info) : ::stat(source.path.c_str(), &info)) != 0)
        return std::nullopt;
    return info;
}

// An inode number is unique only within its device, so both must match.
bool sameFile(const struct stat &a, const struct stat &b)
{
    return a.st_dev == b.st_dev && a.st_ino == b.st_ino;
}

// Compares the device number the node stands for, not its path.
bool isNullDevice(const struct stat &file)
{
    struct stat null
    {
    };
    return S_ISCHR(file.st_mode) && ::stat("/dev/null", &null) == 0 && file.st_rdev == null.st_rdev;
}

std::string quoted(const RunSource &source)
{
    return std::string(source.role) + " '" + source.path + "'";
}

} // namespace

void CheckSourcesAreDistinct(const std::vector<RunSource> &sources, int standardInput)
{
    // Holds one entry per source, empty ones included, so that an index means the same source in
    // both vectors.
    std::vector<std::optional<struct stat>> files;
    for (const RunSource &source : sources)
        files.push_back(fileOf(source, standardInput));
    // Visits each pair once, with the earlier source first; three sources give the pairs 0-1, 0-2
    // and 1-2.
    for (std::size_t later = 0; later < sources.size(); ++later) {
        for (std::size_t earlier = 0; earlier < later; ++earlier) {
            // The test for empty entries must come first, as the later ones dereference them.
            // Checking one file for the null device is enough, because by then both are known to
            // be the same.
            if (!files[earlier] || !files[later] || !sameFile(*files[earlier], *files[later]) ||
                isNullDevice(*files[later]))
                continue;
            const RunSource &a = sources[earlier];
            const RunSource &b = sources[later];
            const auto isDash = [](const RunSource &s) {
                return s.dashIsStandardInput && s.path == "-";
            };
            // With a dash in the pair, the message says what standard input already gives and
            // blames the other source. If both are dashes, the earlier one counts as the reader.
            if (isDash(a) || isDash(b)) {
                const RunSource &reader = isDash(a) ? a : b;
                const RunSource &other = isDash(a) ? b : a;
                throw InputError("the " + quoted(other) +
                                 " is standard input, which already gives the " + reader.gives +
                                 "; give it as a file of its own");
            }
            struct stat in
            {
            };
            // Neither source is a dash here, but both names may still lead to standard input, as
            // /dev/stdin and /dev/fd/0 do; the message then says so.
            const bool standard = ::fstat(standardInput, &in) == 0 && sameFile(in, *files[later]);
            throw InputError("the " + quoted(b) + " and the " + quoted(a) + " are the same " +
                             (standard ? "file, standard input," : "file,") +
                             " which would be read twice; give each as a file of its own");
        }
    }
}

void CheckOutputIsNoSource(const std::string &output, const std::vector<RunSource> &sources)
{
    struct stat written
    {
    };
    // An output that does not exist yet has nothing to lose, and a character device such as a
    // terminal is not overwritten.
    if (::stat(output.c_str(), &written) != 0 || S_ISCHR(written.st_mode))
        return;
    for (const RunSource &source : sources) {
        struct stat read
        {
        };
        if ((source.dashIsStandardInput && source.path == "-") ||
            ::stat(source.path.c_str(), &read) != 0 || !sameFile(read, written))
            continue;
        throw InputError("the output file '" + output + "' is the " + source.role +
                         "; write the result to another file");
    }
}
