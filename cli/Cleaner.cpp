#include "cli/Cleaner.h"

#include "cli/BoundedRun.h"
#include "cli/CleanerCommandLine.h"
#include "cli/CleanerJob.h"
#include "cli/InputText.h"
#include "cli/LargeInput.h"
#include "cli/MemoryBudget.h"
#include "cli/RunFiles.h"
#include "cli/SavedOptions.h"
#include "cli/TextEncoding.h"
#include "engine/KeywordLines.h"
#include "engine/uCommon.h"
#include "files/FileReplacer.h"
#include "files/OwnDescriptors.h"
#include "files/PosixFile.h"
#include "files/RewriteBackup.h"
#include "files/TemporaryFileNames.h"
#include "lorvandine/Version.h"
#include "text/EntryList.h"
#include "text/LineReader.h"
#include "text/Trim.h"

#include <algorithm>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <new>
#include <optional>
#include <stdexcept>
#include <sys/stat.h>
#include <system_error>
#include <thread>
#include <unistd.h>
#include <vector>

namespace {

// The files the run reads, as named on the command line.
std::vector<RunSource> sourcesOf(const CleanerCommandLine &commandLine)
{
    std::vector<RunSource> sources = {{"input file", "keywords", commandLine.Input, true}};
    if (commandLine.ExcludeListFile)
        sources.push_back({"exclusion list", "exclusion list", *commandLine.ExcludeListFile, true});
    if (commandLine.ConfigFile)
        sources.push_back({"configuration file", "", *commandLine.ConfigFile, false});
    return sources;
}

// Whether the result goes to standard output ("-o -" or no -o).
bool toStandardOutput(const CleanerCommandLine &commandLine)
{
    return commandLine.Output.empty() || commandLine.Output == "-";
}

void writeStandardOutput(std::FILE *out, std::string_view data)
{
    if (std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fflush(out) != 0)
        throw FileReplaceError(std::string("standard output: ") + std::strerror(errno));
}

// Where the result goes, as it comes: standard output (an empty path), or a file that is
// replaced only when the result is complete.
class ResultOutput
{
public:
    ResultOutput(std::FILE *standardOutput, const std::string &path)
        : m_out(standardOutput)
    {
        if (!path.empty())
            m_file.emplace(path);
    }

    void write(std::string_view bytes)
    {
        if (m_file)
            m_file->write(bytes);
        else if (std::fwrite(bytes.data(), 1, bytes.size(), m_out) != bytes.size())
            throw FileReplaceError(std::string("standard output: ") + std::strerror(errno));
    }

    void commit()
    {
        if (m_file)
            m_file->commit();
        else if (std::fflush(m_out) != 0)
            throw FileReplaceError(std::string("standard output: ") + std::strerror(errno));
    }

private:
    std::FILE *m_out;
    std::optional<FileReplacer> m_file;
};

int runCleaner(const std::vector<std::string> &arguments, std::FILE *in, std::FILE *out,
               std::FILE *err)
{
    auto complain = [&](const std::string &message) {
        std::fprintf(err, "lorvandine-clean: %s\n", message.c_str());
    };
    CleanerCommandLine commandLine;
    try {
        commandLine = ParseCleanerArguments(arguments);
    } catch (const UsageError &e) {
        complain(std::string(e.what()) + " (see --help)");
        return 2;
    }
    if (commandLine.Help || commandLine.Version) {
        try {
            writeStandardOutput(out,
                                commandLine.Help ? CleanerUsage()
                                                 : "lorvandine-clean " LORVANDINE_VERSION_TEXT
                                                   "\n");
        } catch (const FileReplaceError &e) {
            complain(std::string("cannot write ") + e.what());
            return 1;
        }
        return 0;
    }

    InputText input;
    KeywordLines keywords;
    COptions filter;
    bool hinted = false;
    auto hint = [&](bool looksLikeUtf8, const std::string &path) {
        if (commandLine.EncodingGiven || !looksLikeUtf8 || hinted)
            return;
        hinted = true;
        complain("warning: " + (path == "-" ? std::string("standard input") : path) +
                 " looks like UTF-8 but is read as Windows-1251; give --encoding utf-8 to read "
                 "it as UTF-8");
    };
    try {
        const std::vector<RunSource> sources = sourcesOf(commandLine);
        CheckSourcesAreDistinct(sources, ::fileno(in));
        if (!toStandardOutput(commandLine))
            CheckOutputIsNoSource(commandLine.Output, sources);
        filter = LoadSavedOptions(commandLine.ConfigFile, complain);
        if (commandLine.ExcludeListFile) {
            const InputText list = ReadInputText(*commandLine.ExcludeListFile, in,
                                                 commandLine.Encoding, commandLine.EncodingGiven);
            hint(list.looksLikeUtf8, *commandLine.ExcludeListFile);
            filter.ExcludeList = SplitEntries(list.text);
        }
        if (commandLine.MinWord)
            filter.MinWord = *commandLine.MinWord;
        if (commandLine.MaxWord)
            filter.MaxWord = *commandLine.MaxWord;
        if (commandLine.MaxChars)
            filter.MaxChars = *commandLine.MaxChars;
    } catch (const std::runtime_error &e) {
        complain(e.what());
        return 2;
    }
    // Opened before the work, as the shell's ">" would: a file that may not be written is
    // refused at once, and the old file stays whole until the result is complete.
    std::optional<ResultOutput> output;
    // A run killed part-way may have left a temporary file or a half-rewritten output behind.
    for (const std::string &message : toStandardOutput(commandLine)
             ? std::vector<std::string>()
             : recoverInterruptedWrites(commandLine.Output))
        complain("warning: " + message);
    try {
        // A standard stream that was closed is open on /dev/null for reading only, so that no
        // file takes its place; naming it fails as writing to it would.
        if (const int fd =
                toStandardOutput(commandLine) ? -1 : ownDescriptorNamed(commandLine.Output);
            fd >= 0 && !isOpenForWriting(fd))
            throw FileReplaceError(commandLine.Output, std::strerror(EBADF));
        output.emplace(out, toStandardOutput(commandLine) ? std::string() : commandLine.Output);
    } catch (const FileReplaceError &e) {
        complain(std::string("cannot write ") + e.what());
        return 1;
    }
    // A list that fits is read whole; a larger one (a file by its size, a stream once it
    // outgrows the memory, spooled to a temporary file) is cleaned out of core.
    RunBudget budget;
    budget.memory = commandLine.MemoryLimit ? *commandLine.MemoryLimit : DefaultMemoryCap();
    budget.temporaryFolder = temporaryFolder(commandLine.TempDir);
    budget.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    std::optional<FileDescriptor> largeFile;
    int largeFd = -1;
    uint64_t largeBase = 0;
    uint64_t largeSize = 0;
    const std::string inputName =
        commandLine.Input == "-" ? std::string("standard input") : commandLine.Input;
    try {
        struct stat info
        {
        };
        if (commandLine.Input != "-" && ::stat(commandLine.Input.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode) && !CleanedInMemory(uint64_t(info.st_size), budget.memory)) {
            largeFile.emplace(::open(commandLine.Input.c_str(), O_RDONLY | O_CLOEXEC));
            if (largeFile->get() < 0 || ::fstat(largeFile->get(), &info) != 0)
                throw InputError("cannot open '" + commandLine.Input +
                                 "': " + std::strerror(errno));
            largeFd = largeFile->get();
            largeSize = uint64_t(info.st_size);
        } else if (const off_t at = ::lseek(::fileno(in), 0, SEEK_CUR); commandLine.Input == "-" &&
                   ::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode) && at >= 0 &&
                   at <= info.st_size &&
                   !CleanedInMemory(uint64_t(info.st_size - at), budget.memory)) {
            // Standard input from a file is read where it stands, without a copy.
            largeFd = ::fileno(in);
            largeBase = uint64_t(at);
            largeSize = uint64_t(info.st_size - at);
        } else {
            // The most CleanedInMemory takes, so that a stream held whole is cleaned in memory.
            const StreamLimit limit {std::min<uint64_t>(budget.memory / 2, MaxRunTextSize - 1),
                                     budget.temporaryFolder};
            input = ReadInputText(commandLine.Input, in, commandLine.Encoding,
                                  commandLine.EncodingGiven, &limit);
            if (input.spooled) {
                largeFd = input.spooled->descriptor();
                largeSize = input.spooled->size();
            } else {
                hint(input.looksLikeUtf8, commandLine.Input);
                // Read in place by the window's rules, then trimmed as the window's export is.
                const std::size_t size = ReadLinesInPlace(input.bytes.data(), input.text.size());
                keywords = KeywordLines(TrimControls({input.bytes.data(), size}));
            }
        }
    } catch (const std::system_error &e) {
        complain(e.what());
        return 1;
    } catch (const std::runtime_error &e) {
        complain(e.what());
        return 2;
    }

    if (commandLine.Seed)
        SeedRandom(*commandLine.Seed);
    else
        RandomizeFromClock();

    try {
        if (largeFd >= 0) {
            LargeInput source(largeFd, largeBase, largeSize, inputName, commandLine.Encoding,
                              commandLine.EncodingGiven, PieceBytes(budget));
            KeywordWriter writer(source.encoding(),
                                 [&](std::string_view bytes) { output->write(bytes); });
            std::optional<PassMeter> meter;
            if (commandLine.Progress)
                meter.emplace(err);
            RunBoundedCleaner(source, commandLine.Operations, filter, budget, writer,
                              meter ? &*meter : nullptr);
            // Reading the spooled bytes names the fault the spooling stopped at; this is only
            // a safety net.
            if (input.spoolCutAtFault)
                throw InputError(inputName +
                                 ": not text in the chosen encoding; nothing was written");
            // Only a whole reading tells; the list in memory was looked at before its run.
            hint(source.looksLikeUtf8(), commandLine.Input);
        } else {
            KeywordWriter writer(input.encoding,
                                 [&](std::string_view bytes) { output->write(bytes); });
            std::optional<ProgressMeter> progress;
            if (commandLine.Progress)
                progress.emplace(err);
            try {
                RunCleanerJob(keywords, commandLine.Operations, filter, writer,
                              progress ? &*progress : nullptr);
            } catch (...) {
                if (progress)
                    progress->finish();
                throw;
            }
            if (progress)
                progress->finish();
        }
        output->commit();
    } catch (const FileReplaceError &e) {
        complain(std::string("cannot write ") + e.what());
        return 1;
    } catch (const EncodingError &e) {
        // Out of core the input is read as the run goes.
        complain(e.what());
        return 2;
    } catch (const InputError &e) {
        complain(e.what());
        return 2;
    } catch (const std::system_error &e) {
        complain(e.what());
        return 1;
    } catch (const std::length_error &e) {
        complain(e.what());
        return 1;
    }
    return 0;
}

} // namespace

void OpenClosedStandardDescriptors()
{
    for (int fd = 0; fd <= 2; ++fd) {
        if (::fcntl(fd, F_GETFD) != -1 || errno != EBADF)
            continue;
        // The lowest free descriptor is fd itself, as every lower one is open.
        const int opened = ::open("/dev/null", fd == 0 ? O_WRONLY : O_RDONLY);
        if (opened != fd) {
            // Without it the output might land where the warnings go; better not to run.
            if (opened >= 0)
                ::close(opened);
            std::_Exit(2);
        }
    }
}

int RunCleaner(const std::vector<std::string> &arguments, std::FILE *in, std::FILE *out,
               std::FILE *err)
{
    // Reading, the worker's start and writing can run out of memory on inputs of hundreds of
    // megabytes; that ends the run with a message instead of an abort.
    try {
        return runCleaner(arguments, in, out, err);
    } catch (const std::bad_alloc &) {
        std::fprintf(err, "lorvandine-clean: not enough memory for this input\n");
    } catch (const std::exception &e) {
        std::fprintf(err, "lorvandine-clean: %s\n", e.what());
    }
    return 1;
}
