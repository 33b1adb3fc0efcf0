/*
 * Turns the arguments after the program name into one CleanerCommandLine, or throws UsageError for
 * the first thing it cannot take. A single pass from left to right sorts each argument into an
 * input name, an operation flag or a setting, and the number parsers above it turn values into
 * checked integers. Settings that were not given stay empty optionals, so a caller can tell them
 * from a given 0. Rules that concern several options at once are tested after the pass, when their
 * order no longer matters.
 */
#include "cli/CleanerCommandLine.h"

#include "filerun/MemoryBudget.h"

#include <charconv>
#include <limits>

namespace {

// Pairs the exact spelling of an operation option with the flag it switches on.
struct OperationOption
{
    const char *name;
    ProcessFlags flag;
};

// Searched by whole-string comparison, so abbreviations are not accepted. A new operation needs a
// row here, and also a mention in the help text and in the "no operation given" message, which are
// written out by hand.
constexpr OperationOption OperationOptions[] = {
    {"--excludes", pfExcludes},         {"--duplicates", pfDuplicates},
    {"--min-max-words", pfMinMaxWords}, {"--max-characters", pfMaxChars},
    {"--shuffle", pfShuffle},           {"--do-all", pfDoAll},
};

// Reads the whole of text as a decimal Number. std::from_chars skips no blanks and takes no plus
// sign, and it takes a minus only for signed types, so " 5" and "+5" are refused for every type
// and "-1" for uint32_t.
template<typename Number>
Number parseNumber(const std::string &option, const std::string &text)
{
    Number value {};
    const char *end = text.data() + text.size();
    const auto [stop, error] = std::from_chars(text.data(), end, value);
    // An empty text is caught here, so it gets the "in range" message, as does 3000000000 for
    // int32_t.
    if (text.empty() || error == std::errc::result_out_of_range)
        throw UsageError("option '" + option + "' needs a whole number in range, not '" + text +
                         "'");
    // Digits followed by anything else parse successfully but stop early: "12x" yields 12 with
    // stop at the x, and must not pass as 12.
    if (error != std::errc() || stop != end)
        throw UsageError("option '" + option + "' needs a whole number, not '" + text + "'");
    return value;
}

// A count: a whole number of 0 or more. A negative one would mean "no limit" as 0 does, so
// it is refused rather than taken for a typing slip that silently turns the filter off.
int32_t parseCount(const std::string &option, const std::string &text)
{
    const auto value = parseNumber<int32_t>(option, text);
    if (value < 0)
        throw UsageError("option '" + option + "' needs 0 (no limit) or more, not '" + text + "'");
    return value;
}

// A size as sort -S takes it: a whole number of KiB, or of bytes with "b", of KiB, MiB, GiB or
// TiB with k, m, g or t (either case), or a percentage of the physical memory with "%".
uint64_t parseMemorySize(const std::string &option, const std::string &text,
                         uint64_t physicalMemory)
{
    uint64_t number = 0;
    const char *end = text.data() + text.size();
    // The number is unsigned, so "-5" matches nothing and leaves stop at the start, which the
    // first test below refuses.
    const auto [stop, error] = std::from_chars(text.data(), end, number);
    // On overflow stop still lies behind the last digit, so the suffix is right even for a number
    // that does not fit.
    const std::string suffix(stop, end);
    const auto refuse = [&](const std::string &why) {
        return UsageError("option '" + option + "' needs " + why + ", not '" + text + "'");
    };
    const std::string wanted = "a size such as 512M or 2G";
    if (stop == text.data() || (error != std::errc() && error != std::errc::result_out_of_range))
        throw refuse(wanted);
    // One character at most: "5MB" and "5 M" are both refused.
    if (suffix.size() > 1)
        throw refuse(wanted);
    // Must precede the test for 0: from_chars leaves number at 0 on overflow, and a huge size
    // would otherwise be reported as too small.
    if (error == std::errc::result_out_of_range)
        throw refuse("a size in range");
    if (number == 0)
        throw refuse("a size above 0");

    if (suffix == "%") {
        if (physicalMemory == 0)
            throw UsageError("option '" + option +
                             "' cannot take a share of the memory: the system does not tell "
                             "how much there is");
        // The product is taken in 128 bits, as it can pass 64 bits before the division brings it
        // back. With 16 GiB, "50%" gives 8589934592 bytes; shares above 100% are accepted.
        const unsigned __int128 share = (unsigned __int128)physicalMemory * number / 100;
        if (share > std::numeric_limits<uint64_t>::max())
            throw refuse("a size in range");
        // The division rounds down, so a tiny share of a small memory can end at 0 although number
        // is not 0.
        if (share == 0)
            throw refuse("a size above 0");
        return uint64_t(share);
    }
    int shift = 0;
    // Without a suffix the number counts KiB: "1000" is shifted by 10 to 1024000 bytes, while
    // "1000b" stays 1000.
    switch (suffix.empty() ? 'k' : suffix[0]) {
    case 'b':
        break;
    case 'k':
    case 'K':
        shift = 10;
        break;
    case 'm':
    case 'M':
        shift = 20;
        break;
    case 'g':
    case 'G':
        shift = 30;
        break;
    case 't':
    case 'T':
        shift = 40;
        break;
    default:
        throw refuse(wanted);
    }
    // Tested before shifting, since bits pushed out at the top are lost silently. For t the
    // largest number is 16777215; 16777216 shifted by 40 would be 2^64 and wrap to 0.
    if (number > (std::numeric_limits<uint64_t>::max() >> shift))
        throw refuse("a size in range");
    return number << shift;
}

} // namespace

// A setting given twice keeps its last value, while operations add up and a second input name is
// an error.
CleanerCommandLine ParseCleanerArguments(const std::vector<std::string> &arguments)
{
    CleanerCommandLine options;
    // Needed beside options.Input, whose default "-" looks the same as a "-" that was given.
    bool inputGiven = false;
    bool onlyFiles = false;
    for (std::size_t i = 0; i < arguments.size(); ++i) {
        std::string argument = arguments[i];
        std::optional<std::string> inlineValue;
        // Splits "--seed=5" into name and value at the first equals sign, so a value may contain
        // more of them. Short options are not split, and after "--" a file name such as "--a=b"
        // stays whole.
        if (!onlyFiles && argument.rfind("--", 0) == 0 && argument.size() > 2) {
            const auto equals = argument.find('=');
            if (equals != std::string::npos) {
                inlineValue = argument.substr(equals + 1);
                argument.resize(equals);
            }
        }
        // Takes the text after the equals sign or else the next argument, whatever it looks like,
        // so that "-o -" works and "--min-word -3" reaches parseCount. Advancing i keeps the loop
        // from reading that argument again; call this once per option.
        auto value = [&]() -> std::string {
            if (inlineValue)
                return *inlineValue;
            if (i + 1 >= arguments.size())
                throw UsageError("option '" + argument + "' needs a value");
            return arguments[++i];
        };
        // Refuses forms such as "--shuffle=1", whose value would otherwise be dropped unnoticed.
        auto noValue = [&] {
            if (inlineValue)
                throw UsageError("option '" + argument + "' takes no value");
        };

        // The empty test guards argument[0]; an empty argument counts as an input name.
        if (onlyFiles || argument == "-" || argument.empty() || argument[0] != '-') {
            if (inputGiven)
                throw UsageError("only one input file can be given, got '" + options.Input +
                                 "' and '" + argument + "'");
            options.Input = argument;
            inputGiven = true;
            continue;
        }
        if (argument == "--") {
            onlyFiles = true;
            continue;
        }
        // Remembers the match because a continue inside the inner loop would not leave the outer
        // one.
        bool isOperation = false;
        for (const OperationOption &operation : OperationOptions) {
            if (argument == operation.name) {
                noValue();
                options.Operations |= operation.flag;
                isOperation = true;
            }
        }
        if (isOperation)
            continue;
        if (argument == "-o" || argument == "--output") {
            options.Output = value();
            if (options.Output.empty())
                throw UsageError("option '" + argument + "' needs a file name");
        } else if (argument == "--exclude-list") {
            options.ExcludeListFile = value();
        } else if (argument == "--config") {
            options.ConfigFile = value();
        } else if (argument == "--min-word") {
            options.MinWord = parseCount(argument, value());
        } else if (argument == "--max-word") {
            options.MaxWord = parseCount(argument, value());
        } else if (argument == "--max-chars") {
            options.MaxChars = parseCount(argument, value());
        } else if (argument == "--seed") {
            options.Seed = parseNumber<uint32_t>(argument, value());
        } else if (argument == "--memory") {
            options.MemoryLimit = parseMemorySize(argument, value(), PhysicalMemory());
        } else if (argument == "--temp-dir") {
            options.TempDir = value();
            if (options.TempDir->empty())
                throw UsageError("option '" + argument + "' needs a folder name");
        } else if (argument == "--encoding") {
            const std::string name = value();
            if (name == "cp1251")
                options.Encoding = TextEncoding::Cp1251;
            else if (name == "utf-8")
                options.Encoding = TextEncoding::Utf8;
            else if (name == "utf-16")
                options.Encoding = TextEncoding::Utf16LE;
            else
                throw UsageError("option '--encoding' takes cp1251, utf-8 or utf-16, not '" + name +
                                 "'");
            // Set for cp1251 too, which equals the default, so that an explicit choice can be told
            // from none.
            options.EncodingGiven = true;
        } else if (argument == "--progress") {
            noValue();
            options.Progress = true;
        } else if (argument == "-h" || argument == "--help") {
            // Parsing goes on after this, so a bad argument later in the line still throws.
            noValue();
            options.Help = true;
        } else if (argument == "--version") {
            noValue();
            options.Version = true;
        } else {
            throw UsageError("unknown option '" + argument + "'");
        }
    }
    // Also catches "--exclude-list -" with no INPUT, as Input then still holds its default. An
    // absent list compares unequal to "-".
    if (options.Input == "-" && options.ExcludeListFile == "-")
        throw UsageError("standard input cannot be both the input and the exclusion list");
    if (!options.Help && !options.Version && options.Operations == 0)
        throw UsageError("no operation given; use one or more of --excludes, --duplicates, "
                         "--min-max-words, --max-characters, --shuffle, --do-all");
    return options;
}

std::string CleanerUsage()
{
    // Print this as plain data, not as a printf format: it contains a percent sign.
    return "Usage: lorvandine-clean [OPTIONS] [INPUT]\n"
           "Cleans a list of keywords, one per line, read from INPUT (or standard input when\n"
           "INPUT is absent or '-'), and writes the result with CR LF after every keyword.\n"
           "\n"
           "Operations (at least one; any combination):\n"
           "  --excludes          remove keywords with a word that contains an excluded string\n"
           "  --duplicates        remove keywords that repeat an earlier one, letter case ignored\n"
           "  --min-max-words     remove keywords with too few or too many words\n"
           "  --max-characters    remove keywords with a word longer than the limit\n"
           "  --shuffle           put the keywords into random order\n"
           "  --do-all            all of the above\n"
           "\n"
           "Settings (override the user's configuration file):\n"
           "  --exclude-list FILE excluded strings, one per line, taken as they stand\n"
           "  --min-word N        fewest words a keyword may have (0: no limit; N >= 0)\n"
           "  --max-word N        most words a keyword may have (0: no limit; N >= 0)\n"
           "  --max-chars N       most characters one word may have (0: no limit; N >= 0)\n"
           "  --config FILE       read the settings from FILE instead of the user's config.xml\n"
           "\n"
           "Encoding (of INPUT, the exclusion list and the result):\n"
           "  --encoding NAME     cp1251 (the default, as the window saves), utf-8 or utf-16;\n"
           "                      utf-8 and utf-16 text must hold only characters that\n"
           "                      Windows-1251 has. Without --encoding, a UTF-16 byte-order\n"
           "                      mark selects utf-16 (little- or big-endian by the mark);\n"
           "                      the result is written in the input's encoding, a UTF-16\n"
           "                      one with its mark\n"
           "\n"
           "Memory (the result is the same either way, in the same order):\n"
           "  --memory SIZE       hold at most SIZE in memory; SIZE as sort -S takes it: a\n"
           "                      number of KiB, or with the suffix b (bytes), K, M, G or T,\n"
           "                      or N% of the machine's memory. Without it the cap is half\n"
           "                      the memory available, so a list that fits is cleaned in\n"
           "                      memory and a larger one through temporary files by itself\n"
           "  --temp-dir DIR      put temporary files in DIR (default: $TMPDIR, else /tmp)\n"
           "\n"
           "Other options:\n"
           "  -o, --output FILE   write the result to FILE (replaced only when complete;\n"
           "                      '-': standard output)\n"
           "  --seed N            make --shuffle repeatable\n"
           "  --progress          show the progress on standard error\n"
           "  -h, --help          show this help\n"
           "  --version           show the version\n"
           "\n"
           "Exit status: 0 on success, 1 when the cleaning or writing fails, 2 for bad usage or\n"
           "a file that cannot be read (a NUL byte or a character outside the encoding "
           "included).\n";
}
