#include "cli/Cleaner.h"

#include "cli/CleanerCommandLine.h"
#include "cli/CleanerJob.h"
#include "cli/InputText.h"
#include "cli/Meters.h"
#include "cli/RunFiles.h"
#include "cli/SavedOptions.h"
#include "engine/KeywordLines.h"
#include "engine/uCommon.h"
#include "filerun/EncodingPolicy.h"
#include "filerun/FileToFileRun.h"
#include "filerun/LargeInput.h"
#include "filerun/MemoryBudget.h"
#include "files/FileReplacer.h"
#include "files/OwnDescriptors.h"
#include "files/PosixFile.h"
#include "files/RewriteBackup.h"
#include "files/TemporaryFileNames.h"
#include "lorvandine/Version.h"
#include "text/EntryList.h"
#include "text/ReadLinesInPlace.h"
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
    // A file rewritten in place keeps at most keptInMemory of the result in memory and the
    // rest in spillFolder.
    ResultOutput(std::FILE *standardOutput, const std::string &path, std::size_t keptInMemory,
                 const std::string &spillFolder)
        : m_out(standardOutput)
    {
        if (!path.empty())
            m_file.emplace(path, keptInMemory, spillFolder);
    }

    // Whether the bytes reach their reader as they are written, not only at commit.
    bool streamed() const { return !m_file || m_file->streamsAsWritten(); }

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

// Warnings and errors on standard error, and the one hint that a Windows-1251 read looks
// like UTF-8.
class Complaints
{
public:
    Complaints(std::FILE *err, bool encodingGiven)
        : m_err(err)
        , m_encodingGiven(encodingGiven)
    { }

    void operator()(const std::string &message) const
    {
        std::fprintf(m_err, "lorvandine-clean: %s\n", message.c_str());
    }
    void hint(bool looksLikeUtf8, const std::string &path)
    {
        if (m_encodingGiven || !looksLikeUtf8 || m_hinted)
            return;
        m_hinted = true;
        (*this)("warning: " + (path == "-" ? std::string("standard input") : path) +
                " looks like UTF-8 but is read as Windows-1251; give --encoding utf-8 to read "
                "it as UTF-8");
    }

private:
    std::FILE *m_err;
    bool m_encodingGiven;
    bool m_hinted = false;
};

// A run with its files open: the rules' options, the output, and the input either held whole
// (keywords) or left where it lies for an out-of-core run (largeFd).
struct OpenedRun
{
    COptions filter;
    std::optional<ResultOutput> output;
    RunBudget budget;
    InputText input;
    KeywordLines keywords;
    std::optional<FileDescriptor> largeFile;
    int largeFd = -1;
    uint64_t largeBase = 0;
    uint64_t largeSize = 0;
    std::string inputName;
};

// Reads the command line; an exit status when there is nothing more to do (--help, --version,
// a usage error).
std::optional<int> parseCommandLine(const std::vector<std::string> &arguments, std::FILE *out,
                                    const Complaints &complain, CleanerCommandLine &commandLine)
{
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
    return std::nullopt;
}

// What an exclusion list takes in memory: its bytes twice (the entries and the matcher's
// folded copy) and a few dozen bytes of bookkeeping an entry.
uint64_t exclusionListBytes(const std::vector<std::string> &entries)
{
    uint64_t bytes = 0;
    for (const std::string &entry : entries)
        bytes += 2 * entry.size() + 64;
    return bytes;
}

// The rules' options: the saved ones, then the exclusion list and limits the command line gives.
COptions loadRules(const CleanerCommandLine &commandLine, std::FILE *in, Complaints &complain)
{
    COptions filter = LoadSavedOptions(commandLine.ConfigFile, complain);
    if (commandLine.ExcludeListFile) {
        const InputText list = ReadInputText(*commandLine.ExcludeListFile, in, commandLine.Encoding,
                                             commandLine.EncodingGiven);
        complain.hint(list.looksLikeUtf8, *commandLine.ExcludeListFile);
        filter.ExcludeList = SplitEntries(list.text);
    }
    if (commandLine.MinWord)
        filter.MinWord = *commandLine.MinWord;
    if (commandLine.MaxWord)
        filter.MaxWord = *commandLine.MaxWord;
    if (commandLine.MaxChars)
        filter.MaxChars = *commandLine.MaxChars;
    return filter;
}

// Opens everything the run reads and writes, in the order a user's mistakes are best told in;
// an exit status when the run cannot go on.
std::optional<int> openRun(const CleanerCommandLine &commandLine, std::FILE *in, std::FILE *out,
                           std::FILE *err, Complaints &complain, OpenedRun &run)
{
    try {
        const std::vector<RunSource> sources = sourcesOf(commandLine);
        CheckSourcesAreDistinct(sources, ::fileno(in));
        if (!toStandardOutput(commandLine))
            CheckOutputIsNoSource(commandLine.Output, sources);
        run.filter = loadRules(commandLine, in, complain);
    } catch (const std::runtime_error &e) {
        complain(e.what());
        return 2;
    }
    // Opened before the work, as the shell's ">" would: a file that may not be written is
    // refused at once, and the old file stays whole until the result is complete.
    // A run killed part-way may have left a temporary file or a half-rewritten output behind.
    for (const std::string &message : toStandardOutput(commandLine)
             ? std::vector<std::string>()
             : RecoverInterruptedWrites(commandLine.Output))
        complain("warning: " + message);
    run.budget.memory = commandLine.MemoryLimit ? *commandLine.MemoryLimit : DefaultMemoryCap();
    // The exclusion list is held all along: the run takes what it leaves of the cap.
    const uint64_t listBytes = exclusionListBytes(run.filter.ExcludeList);
    run.budget.memory =
        std::max(run.budget.memory / 2, run.budget.memory - std::min(run.budget.memory, listBytes));
    run.budget.temporaryFolder = ChosenTemporaryFolder(commandLine.TempDir);
    run.budget.threads = std::clamp(std::thread::hardware_concurrency(), 1u, 4u);
    try {
        // A standard stream that was closed is open on /dev/null for reading only, so that no
        // file takes its place; naming it fails as writing to it would.
        if (const int fd =
                toStandardOutput(commandLine) ? -1 : OwnDescriptorNamed(commandLine.Output);
            fd >= 0 && !IsOpenForWriting(fd))
            throw FileReplaceError(commandLine.Output, std::strerror(EBADF));
        run.output.emplace(
            out, toStandardOutput(commandLine) ? std::string() : commandLine.Output,
            std::min<uint64_t>(FileReplacer::DefaultKeptInMemory, run.budget.memory / 8),
            run.budget.temporaryFolder);
    } catch (const FileReplaceError &e) {
        complain(std::string("cannot write ") + e.what());
        return 1;
    }
    // A list that fits is read whole; a larger one (a file by its size, a stream once it
    // outgrows the memory, spooled to a temporary file) is cleaned out of core.
    run.inputName = commandLine.Input == "-" ? std::string("standard input") : commandLine.Input;
    try {
        struct stat info
        {
        };
        if (commandLine.Input != "-" && ::stat(commandLine.Input.c_str(), &info) == 0 &&
            S_ISREG(info.st_mode) && !CleanedInMemory(uint64_t(info.st_size), run.budget.memory)) {
            run.largeFile.emplace(::open(commandLine.Input.c_str(), O_RDONLY | O_CLOEXEC));
            if (run.largeFile->get() < 0 || ::fstat(run.largeFile->get(), &info) != 0)
                throw InputError("cannot open '" + commandLine.Input +
                                 "': " + std::strerror(errno));
            run.largeFd = run.largeFile->get();
            run.largeSize = uint64_t(info.st_size);
        } else if (const off_t at = ::lseek(::fileno(in), 0, SEEK_CUR); commandLine.Input == "-" &&
                   ::fstat(::fileno(in), &info) == 0 && S_ISREG(info.st_mode) && at >= 0 &&
                   at <= info.st_size &&
                   !CleanedInMemory(uint64_t(info.st_size - at), run.budget.memory)) {
            // Standard input from a file is read where it stands, without a copy.
            run.largeFd = ::fileno(in);
            run.largeBase = uint64_t(at);
            run.largeSize = uint64_t(info.st_size - at);
        } else {
            std::optional<SpoolMeter> spoolMeter;
            if (commandLine.Progress)
                spoolMeter.emplace(err, run.inputName);
            const StreamLimit limit {std::min<uint64_t>(run.budget.memory / 2, MaxRunTextSize - 1),
                                     run.budget.temporaryFolder, [&spoolMeter](uint64_t bytes) {
                                         if (spoolMeter)
                                             spoolMeter->spooled(bytes);
                                     }};
            run.input = ReadInputText(commandLine.Input, in, commandLine.Encoding,
                                      commandLine.EncodingGiven, &limit);
            if (run.input.spooled) {
                run.largeFd = run.input.spooled->descriptor();
                run.largeSize = run.input.spooled->size();
            } else {
                complain.hint(run.input.looksLikeUtf8, commandLine.Input);
                // Read in place by the window's rules, then trimmed as the window's export is.
                const std::size_t size =
                    ReadLinesInPlace(run.input.bytes.data(), run.input.text.size());
                run.keywords = KeywordLines(TrimControls({run.input.bytes.data(), size}));
            }
        }
    } catch (const std::system_error &e) {
        complain(e.what());
        return 1;
    } catch (const std::runtime_error &e) {
        complain(e.what());
        return 2;
    }
    return std::nullopt;
}

// Cleans the opened input into the output, in memory or out of core.
void cleanOpened(const CleanerCommandLine &commandLine, std::FILE *err, Complaints &complain,
                 OpenedRun &run)
{
    if (run.largeFd >= 0) {
        LargeInput source(run.largeFd, run.largeBase, run.largeSize, run.inputName,
                          commandLine.Encoding, commandLine.EncodingGiven, PieceBytes(run.budget));
        KeywordWriter writer(source.encoding(),
                             [&](std::string_view bytes) { run.output->write(bytes); });
        std::optional<PassMeter> meter;
        if (commandLine.Progress)
            meter.emplace(err);
        MeterProgress progress(meter ? &*meter : nullptr);
        CleanFileToFile(source, commandLine.Operations, run.filter, run.budget, writer,
                        run.output->streamed(), progress,
                        commandLine.Seed ? *commandLine.Seed : RandomSeed());
        // Standard input from a file is left at its end, as reading it whole would leave it.
        if (!run.largeFile && !run.input.spooled)
            ::lseek(run.largeFd, off_t(run.largeBase + run.largeSize), SEEK_SET);
        // Reading the spooled bytes names the fault the spooling stopped at; this is only
        // a safety net.
        if (run.input.spoolCutAtFault)
            throw InputError(run.inputName +
                             ": not text in the chosen encoding; nothing was written");
        // Only a whole reading tells; the list in memory was looked at before its run.
        complain.hint(source.looksLikeUtf8(), commandLine.Input);
    } else {
        KeywordWriter writer(run.input.encoding,
                             [&](std::string_view bytes) { run.output->write(bytes); });
        std::optional<ProgressMeter> progress;
        if (commandLine.Progress)
            progress.emplace(err);
        try {
            RunCleanerJob(run.keywords, commandLine.Operations, run.filter, writer,
                          progress ? &*progress : nullptr, commandLine.Seed);
        } catch (...) {
            if (progress)
                progress->finish();
            throw;
        }
        if (progress)
            progress->finish();
    }
    run.output->commit();
}

int runCleaner(const std::vector<std::string> &arguments, std::FILE *in, std::FILE *out,
               std::FILE *err)
{
    CleanerCommandLine commandLine;
    if (const std::optional<int> status =
            parseCommandLine(arguments, out, Complaints(err, false), commandLine))
        return *status;
    Complaints complain(err, commandLine.EncodingGiven);
    OpenedRun run;
    if (const std::optional<int> status = openRun(commandLine, in, out, err, complain, run))
        return *status;

    // A seed orders the shuffle by itself alone: the same order in memory and out of core,
    // whatever the memory. Without one the order is drawn afresh.
    if (!commandLine.Seed)
        RandomizeFromClock();

    try {
        cleanOpened(commandLine, err, complain, run);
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
