#include "cli/Cleaner.h"

#include "cli/CleanerOptions.h"
#include "cli/UserOptions.h"
#include "engine/JobContext.h"
#include "engine/JobRunner.h"
#include "engine/MessageBuffer.h"
#include "engine/ProcessJob.h"
#include "engine/uCommon.h"
#include "lorvandine/Version.h"
#include "settings/FileReplacer.h"
#include "text/Trim.h"

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstring>
#include <new>
#include <optional>
#include <sys/stat.h>
#include <unistd.h>

namespace {

// An input that cannot be read; what() is the message for the user.
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

std::string readStream(std::FILE *file, const std::string &name)
{
    std::string data;
    // A regular file is read straight into a string of its size, without growing copies.
    struct stat info
    {
    };
    if (::fstat(::fileno(file), &info) == 0 && S_ISREG(info.st_mode))
        data.reserve(static_cast<std::size_t>(info.st_size) + 1);
    std::size_t used = 0;
    for (;;) {
        if (data.size() - used < (1 << 16))
            data.resize(std::max<std::size_t>(data.capacity(), used + (1 << 20)));
        const std::size_t got = std::fread(data.data() + used, 1, data.size() - used, file);
        used += got;
        if (got == 0)
            break;
    }
    data.resize(used);
    if (std::ferror(file))
        throw InputError("cannot read '" + name + "': " + std::strerror(errno));
    return data;
}

// Closes a file opened with fopen.
struct FileCloser
{
    void operator()(std::FILE *file) const { std::fclose(file); }
};

std::string readInput(const std::string &path, std::FILE *standardInput)
{
    if (path == "-")
        return readStream(standardInput, "standard input");
    std::unique_ptr<std::FILE, FileCloser> file(std::fopen(path.c_str(), "rb"));
    if (!file)
        throw InputError("cannot open '" + path + "': " + std::strerror(errno));
    return readStream(file.get(), path);
}

// The lines of a text, split at CR LF, lone CR or lone LF; a final line break adds no line.
std::vector<std::string> splitEntries(std::string_view text)
{
    std::vector<std::string> entries;
    std::size_t pos = 0;
    while (pos < text.size()) {
        std::size_t end = pos;
        while (end < text.size() && text[end] != '\r' && text[end] != '\n')
            ++end;
        entries.emplace_back(text.substr(pos, end - pos));
        pos = end;
        if (pos < text.size() && text[pos] == '\r') {
            ++pos;
            if (pos < text.size() && text[pos] == '\n')
                ++pos;
        } else if (pos < text.size() && text[pos] == '\n') {
            ++pos;
        }
    }
    return entries;
}

// Shows the job's progress texts on standard error: rewritten in place on a terminal (at
// most ten times a second), one line each otherwise.
class ProgressPrinter
{
public:
    ProgressPrinter(std::FILE *err, bool enabled)
        : m_err(err)
        , m_enabled(enabled)
        , m_terminal(enabled && ::isatty(::fileno(err)))
    { }

    void show(const TUpdateMsg &message)
    {
        if (!m_enabled || message.Kind != umProgress)
            return;
        const auto now = std::chrono::steady_clock::now();
        const bool last = message.Position == message.MaxValue;
        if (m_terminal && !last && now - m_lastShown < std::chrono::milliseconds(100))
            return;
        m_lastShown = now;
        std::string line = message.Text;
        if (line.find_first_of("0123456789") == std::string::npos) {
            const long long percent =
                message.MaxValue > 0 ? 100LL * message.Position / message.MaxValue : 100;
            line += " " + std::to_string(percent) + "%";
        }
        if (m_terminal)
            std::fprintf(m_err, "\r\033[K%s", line.c_str());
        else
            std::fprintf(m_err, "%s\n", line.c_str());
        m_dirty = m_terminal;
    }

    void finish()
    {
        if (m_dirty)
            std::fputc('\n', m_err);
        m_dirty = false;
    }

private:
    std::FILE *m_err;
    bool m_enabled;
    bool m_terminal;
    bool m_dirty = false;
    std::chrono::steady_clock::time_point m_lastShown;
};

// Whether the result goes to standard output ("-o -" or no -o).
bool toStandardOutput(const CleanerOptions &options)
{
    return options.Output.empty() || options.Output == "-";
}

// Refuses an output file that is the input file itself, under whatever name.
void checkOutputIsNotInput(const CleanerOptions &options)
{
    if (toStandardOutput(options) || options.Input == "-")
        return;
    struct stat input
    {
    };
    struct stat output
    {
    };
    if (::stat(options.Input.c_str(), &input) == 0 &&
        ::stat(options.Output.c_str(), &output) == 0 && input.st_dev == output.st_dev &&
        input.st_ino == output.st_ino)
        throw InputError("the output file '" + options.Output +
                         "' is the input file; write the result to another file");
}

// Runs the job on its worker and message buffer, as the window does. True on success.
bool runJob(ProcessFlags operations, std::string &keywordText, const FilterOptions &filter,
            ProgressPrinter &progress)
{
    bool succeeded = false;
    RunJobOnWorker(ProcessJob,
                   {.Operations = operations,
                    .KeywordText = &keywordText,
                    .Options = &filter,
                    .Notify = DefaultNotify},
                   [&](MessageBuffer::MessagePtr message) {
                       progress.show(*message);
                       if (message->Kind == umFinished)
                           succeeded = true;
                   });
    progress.finish();
    return succeeded;
}

void writeStandardOutput(std::FILE *out, std::string_view data)
{
    if (std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fflush(out) != 0)
        throw FileReplaceError(std::string("standard output: ") + std::strerror(errno));
}

int runCleaner(const std::vector<std::string> &arguments, std::FILE *in, std::FILE *out,
               std::FILE *err)
{
    auto complain = [&](const std::string &message) {
        std::fprintf(err, "lorvandine-clean: %s\n", message.c_str());
    };
    CleanerOptions options;
    try {
        options = ParseCleanerArguments(arguments);
    } catch (const UsageError &e) {
        complain(std::string(e.what()) + " (see --help)");
        return 2;
    }
    if (options.Help || options.Version) {
        try {
            writeStandardOutput(out,
                                options.Help ? CleanerUsage()
                                             : "lorvandine-clean " LORVANDINE_VERSION_TEXT "\n");
        } catch (const FileReplaceError &e) {
            complain(std::string("cannot write ") + e.what());
            return 1;
        }
        return 0;
    }

    std::string keywordText;
    FilterOptions filter;
    try {
        filter = LoadUserOptions(options.ConfigFile, complain);
        if (options.ExcludeListFile)
            filter.ExcludeList = splitEntries(readInput(*options.ExcludeListFile, in));
        if (options.MinWord)
            filter.MinWord = *options.MinWord;
        if (options.MaxWord)
            filter.MaxWord = *options.MaxWord;
        if (options.MaxChars)
            filter.MaxChars = *options.MaxChars;
        checkOutputIsNotInput(options);
    } catch (const std::runtime_error &e) {
        complain(e.what());
        return 2;
    }
    // Opened before the work, as the shell's ">" would: a file that may not be written is
    // refused at once, and the old file stays whole until the result is complete.
    std::optional<FileReplacer> output;
    try {
        if (!toStandardOutput(options))
            output.emplace(options.Output);
    } catch (const FileReplaceError &e) {
        complain(std::string("cannot write ") + e.what());
        return 1;
    }
    try {
        keywordText = readInput(options.Input, in);
        // Trimmed in place: the text can be hundreds of megabytes.
        const std::string_view trimmed = TrimControls(keywordText);
        const std::size_t begin = static_cast<std::size_t>(trimmed.data() - keywordText.data());
        keywordText.resize(begin + trimmed.size());
        keywordText.erase(0, begin);
    } catch (const std::runtime_error &e) {
        complain(e.what());
        return 2;
    }

    if (options.Seed)
        SeedRandom(*options.Seed);
    else
        RandomizeFromClock();

    ProgressPrinter progress(err, options.Progress);
    if (!runJob(options.Operations, keywordText, filter, progress)) {
        complain(UnexpectedErrorText);
        return 1;
    }
    try {
        if (output) {
            output->write(keywordText);
            output->commit();
        } else {
            writeStandardOutput(out, keywordText);
        }
    } catch (const FileReplaceError &e) {
        complain(std::string("cannot write ") + e.what());
        return 1;
    }
    return 0;
}

} // namespace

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
