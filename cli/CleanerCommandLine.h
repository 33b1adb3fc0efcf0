#pragma once

#include "engine/Operations.h"
#include "filerun/EncodingPolicy.h"

#include <cstdint>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

// A command line that cannot be carried out; what() is the one-line message for the user.
class UsageError : public std::runtime_error
{
public:
    using std::runtime_error::runtime_error;
};

// What one run of the command-line cleaner was asked to do.
struct CleanerCommandLine
{
    ProcessFlags Operations = 0;
    std::string Input = "-";
    std::string Output; // empty: standard output
    std::optional<std::string> ExcludeListFile;
    std::optional<std::string> ConfigFile;
    std::optional<int32_t> MinWord;
    std::optional<int32_t> MaxWord;
    std::optional<int32_t> MaxChars;
    std::optional<uint32_t> Seed;
    // What the cleaner may hold in memory, in bytes (--memory).
    std::optional<uint64_t> MemoryLimit;
    // Where its temporary files go (--temp-dir).
    std::optional<std::string> TempDir;
    // Of the input, the exclusion list and the output; utf-16 is given as Utf16LE.
    TextEncoding Encoding = TextEncoding::Cp1251;
    bool EncodingGiven = false;
    bool Progress = false;
    bool Help = false;
    bool Version = false;
};

// Parses the arguments after the program name; throws UsageError for anything it cannot take.
CleanerCommandLine ParseCleanerArguments(const std::vector<std::string> &arguments);

// The text --help prints.
std::string CleanerUsage();
