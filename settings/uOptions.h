#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class ConfigStorage;

// The user's cleaning settings: the exclusion list and three limits (0 or less is off). The one
// record of them: the configuration file fills it, the options dialog edits it, and every
// cleaning run, in the window and in the cleaner, reads it.
class COptions
{
public:
    // Inline, so that the engine, which reads the record but never stores it, needs nothing
    // else of the settings library.
    COptions() = default;
    virtual ~COptions() = default;

    // Reads the four options from the storage (missing values keep their defaults).
    void Load(ConfigStorage &storage);
    // Writes the four options to the storage; with flush, the file is written once more.
    void Save(ConfigStorage &storage, bool flush);

    std::string Section = "Common";
    std::vector<std::string> ExcludeList;
    int32_t MinWord = 0;
    int32_t MaxWord = 0;
    int32_t MaxChars = 0;
};

// The program's one options record, alive from start-up until after the event loop.
extern std::unique_ptr<COptions> Options;
