#include "cli/Cleaner.h"

#include "cli/CleanerJob.h"
#include "cli/CleanerOptions.h"
#include "cli/TextEncoding.h"
#include "cli/UserOptions.h"
#include "engine/HugeBuffer.h"
#include "engine/JobContext.h"
#include "engine/KeywordLines.h"
#include "engine/uCommon.h"
#include "lorvandine/Version.h"
#include "settings/FileAccess.h"
#include "settings/FileReplacer.h"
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
#include <unistd.h>
#include <vector>

namespace {

// An input that cannot be read; what() is the message for the user.
class InputError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// Looks for faults in input that is still arriving, so that a stream that breaks the
// encoding's rules (a NUL, bytes that are no UTF-8) ends the reading at its first bad stretch
// instead of filling memory: /dev/zero is refused at once. It only says whether a fault was
// seen; the message comes from decoding what was read, which names the right line.
class EarlyFaultCheck
{
public:
    EarlyFaultCheck(TextEncoding requested, bool encodingGiven)
        : m_requested(requested)
        , m_given(encodingGiven)
    { }

    // Whether the bytes read so far, data[0, size), hold a fault; each call looks only at
    // the whole characters that arrived since the last.
    bool faultIn(const char *data, std::size_t size)
    {
        if (!m_encoding) {
            // The first two bytes may be a byte-order mark that decides the encoding.
            if (size < 2)
                return false;
            char head[2] = {data[0], data[1]};
            TextEncoding found = m_requested;
            try {
                DecodeToCp1251InPlace(head, 2, m_requested, {}, found, m_given);
            } catch (const EncodingError &) {
                // Two bytes may be half a character; the stretch check below decides.
            }
            m_encoding = found;
        }
        const std::size_t end = wholeCharactersEnd(data, size);
        if (end <= m_checked)
            return false;
        const std::size_t from = m_checked;
        m_checked = end;
        if (*m_encoding == TextEncoding::Cp1251)
            return std::memchr(data + from, 0, end - from) != nullptr;
        m_scratch.assign(data + from, end - from);
        try {
            TextEncoding ignored;
            DecodeToCp1251InPlace(m_scratch.data(), m_scratch.size(), *m_encoding, {}, ignored,
                                  true);
        } catch (const EncodingError &) {
            return true;
        }
        return false;
    }

private:
    // Where the last whole character of data[0, size) ends, so that no stretch ends inside
    // a character that the next read completes.
    std::size_t wholeCharactersEnd(const char *data, std::size_t size) const
    {
        const auto *bytes = reinterpret_cast<const unsigned char *>(data);
        switch (*m_encoding) {
        case TextEncoding::Cp1251:
            return size;
        case TextEncoding::Utf8:
            for (std::size_t back = 1; back <= 3 && back <= size - m_checked; ++back) {
                const unsigned char c = bytes[size - back];
                if (c < 0x80)
                    break;
                if (c >= 0xC0) {
                    const std::size_t length = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : 2;
                    return back < length ? size - back : size;
                }
            }
            return size;
        case TextEncoding::Utf16LE:
        case TextEncoding::Utf16BE: {
            std::size_t end = size & ~std::size_t(1);
            // The first half of a surrogate pair waits for its second.
            if (end >= m_checked + 2) {
                const unsigned char high =
                    bytes[*m_encoding == TextEncoding::Utf16LE ? end - 1 : end - 2];
                if ((high & 0xFC) == 0xD8)
                    end -= 2;
            }
            return end;
        }
        }
        return size;
    }

    TextEncoding m_requested;
    bool m_given;
    std::optional<TextEncoding> m_encoding; // known from the first two bytes on
    std::size_t m_checked = 0;
    std::string m_scratch;
};

// Reads everything from fd in one go into memory advised for huge pages: a regular file
// straight into a buffer of its size, anything else into one that doubles as it fills, with
// the check looking at each stretch as it comes. Returns whether the check found a fault and
// the reading stopped there.
bool readAll(int fd, const std::string &name, EarlyFaultCheck &check, HugeBuffer &buffer)
{
    struct stat info
    {
    };
    std::size_t capacity = std::size_t(4) << 20;
    // A regular file's size bounds what is read; a stream may never end.
    const bool regular = ::fstat(fd, &info) == 0 && S_ISREG(info.st_mode);
    if (regular)
        capacity = static_cast<std::size_t>(info.st_size) + 64;
    buffer = HugeBuffer(capacity);
    std::size_t used = 0;
    for (;;) {
        if (used == buffer.capacity())
            buffer.reserve(buffer.capacity() * 2);
        const ssize_t got = ::read(fd, buffer.data() + used, buffer.capacity() - used);
        if (got < 0 && errno == EINTR)
            continue;
        if (got < 0)
            throw InputError("cannot read '" + name + "': " + std::strerror(errno));
        if (got == 0)
            return false;
        used += static_cast<std::size_t>(got);
        buffer.setSize(used);
        if (!regular && check.faultIn(buffer.data(), used))
            return true;
    }
}

// A file read as Windows-1251 text, whatever its encoding.
struct TextFile
{
    HugeBuffer bytes;
    std::string_view text;
    TextEncoding encoding = TextEncoding::Cp1251;
    bool looksLikeUtf8 = false; // read as Windows-1251 although it is valid UTF-8
};

TextFile readText(const std::string &path, std::FILE *standardInput, TextEncoding requested,
                  bool encodingGiven)
{
    TextFile file;
    const std::string name = path == "-" ? "standard input" : path;
    EarlyFaultCheck check(requested, encodingGiven);
    bool faultSeen = false;
    if (path == "-") {
        faultSeen = readAll(::fileno(standardInput), name, check, file.bytes);
    } else {
        const FileDescriptor fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
        if (fd.get() < 0)
            throw InputError("cannot open '" + path + "': " + std::strerror(errno));
        faultSeen = readAll(fd.get(), name, check, file.bytes);
    }
    const std::string_view raw(file.bytes.data(), file.bytes.size());
    const std::size_t size = DecodeToCp1251InPlace(file.bytes.data(), file.bytes.size(), requested,
                                                   name, file.encoding, encodingGiven);
    // Decoding what was read names the fault the check saw; this is only a safety net.
    if (faultSeen)
        throw InputError(name + ": not text in the chosen encoding; nothing was written");
    file.looksLikeUtf8 = file.encoding == TextEncoding::Cp1251 && LooksLikeUtf8(raw);
    file.text = std::string_view(file.bytes.data(), size);
    return file;
}

// The lines of a text read by the keyword reader's rules; a final line break adds no line.
std::vector<std::string> splitEntries(std::string_view text)
{
    std::string lines(text);
    lines.resize(ReadLinesInPlace(lines.data(), lines.size()));
    std::vector<std::string> entries;
    for (std::size_t pos = 0; pos < lines.size();) {
        const std::size_t end = std::min(lines.find('\n', pos), lines.size());
        entries.emplace_back(lines, pos, end - pos);
        pos = end + 1;
    }
    return entries;
}

// Refuses a file that is standard input under another name (/dev/stdin, /proc/self/fd/0, or
// the same file) while standard input is read as something else: it would be read twice,
// the second time finding it empty.
void checkStandardInputIsReadOnce(const CleanerOptions &options, std::FILE *standardInput)
{
    struct Source
    {
        const char *role;  // for the message
        const char *gives; // what standard input gives when this source is "-"
        std::string path;
        bool dashIsStandardInput;
    };
    std::vector<Source> sources = {{"input file", "keywords", options.Input, true}};
    if (options.ExcludeListFile)
        sources.push_back({"exclusion list", "exclusion list", *options.ExcludeListFile, true});
    if (options.ConfigFile)
        sources.push_back({"configuration file", "", *options.ConfigFile, false});
    const auto reader = std::find_if(sources.begin(), sources.end(), [](const Source &source) {
        return source.dashIsStandardInput && source.path == "-";
    });
    struct stat in
    {
    };
    if (reader == sources.end() || ::fstat(::fileno(standardInput), &in) != 0)
        return;
    for (const Source &source : sources) {
        struct stat info
        {
        };
        if (&source == &*reader || ::stat(source.path.c_str(), &info) != 0)
            continue;
        if (info.st_dev == in.st_dev && info.st_ino == in.st_ino)
            throw InputError(std::string("the ") + source.role + " '" + source.path +
                             "' is standard input, which already gives the " + reader->gives +
                             "; give it as a file of its own");
    }
}

// Whether the result goes to standard output ("-o -" or no -o).
bool toStandardOutput(const CleanerOptions &options)
{
    return options.Output.empty() || options.Output == "-";
}

void writeStandardOutput(std::FILE *out, std::string_view data)
{
    if (std::fwrite(data.data(), 1, data.size(), out) != data.size() || std::fflush(out) != 0)
        throw FileReplaceError(std::string("standard output: ") + std::strerror(errno));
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

    TextFile input;
    KeywordLines keywords;
    COptions filter;
    bool hinted = false;
    auto hint = [&](const TextFile &file, const std::string &path) {
        if (options.EncodingGiven || !file.looksLikeUtf8 || hinted)
            return;
        hinted = true;
        complain("warning: " + (path == "-" ? std::string("standard input") : path) +
                 " looks like UTF-8 but is read as Windows-1251; give --encoding utf-8 to read "
                 "it as UTF-8");
    };
    try {
        checkStandardInputIsReadOnce(options, in);
        filter = LoadUserOptions(options.ConfigFile, complain);
        if (options.ExcludeListFile) {
            const TextFile list =
                readText(*options.ExcludeListFile, in, options.Encoding, options.EncodingGiven);
            hint(list, *options.ExcludeListFile);
            filter.ExcludeList = splitEntries(list.text);
        }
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
    std::optional<ResultOutput> output;
    try {
        output.emplace(out, toStandardOutput(options) ? std::string() : options.Output);
    } catch (const FileReplaceError &e) {
        complain(std::string("cannot write ") + e.what());
        return 1;
    }
    try {
        input = readText(options.Input, in, options.Encoding, options.EncodingGiven);
        hint(input, options.Input);
        // Read in place by the window's rules, then trimmed as the window's export is.
        const std::size_t size = ReadLinesInPlace(input.bytes.data(), input.text.size());
        keywords = KeywordLines(TrimControls({input.bytes.data(), size}));
    } catch (const std::runtime_error &e) {
        complain(e.what());
        return 2;
    }

    if (options.Seed)
        SeedRandom(*options.Seed);
    else
        RandomizeFromClock();

    try {
        KeywordWriter writer(input.encoding, [&](std::string_view bytes) { output->write(bytes); });
        std::optional<ProgressMeter> progress;
        if (options.Progress)
            progress.emplace(err);
        try {
            RunCleanerJob(keywords, options.Operations, filter, writer,
                          progress ? &*progress : nullptr);
        } catch (...) {
            if (progress)
                progress->finish();
            throw;
        }
        if (progress)
            progress->finish();
        output->commit();
    } catch (const FileReplaceError &e) {
        complain(std::string("cannot write ") + e.what());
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
