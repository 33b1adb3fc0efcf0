/*
 * Loads options from files in several states and checks that a fault comes back beside whatever
 * could be read, not in place of it. Each row of the table gets its own temporary folder and
 * storage, and the result is compared with the row's option value and fault. Any file made is
 * called config.xml whatever name the row passes to the loader, so the rows that pass "config"
 * show how the naming mode changes the path.
 */
#include "settings/ConfigStorage.h"
#include "settings/OptionsLoader.h"

#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

namespace {

// Its MinWord of 2 differs from the 0 expected when nothing is read, so the two outcomes can be
// told apart.
constexpr const char *Whole = "<Configuration><Common><ExcludeList><Count>1</Count>"
                              "<Item0>free</Item0></ExcludeList><MinWord>2</MinWord>"
                              "</Common></Configuration>";

TEST(LoadOptions, FaultsAreReturnedWithWhatWasRead)
{
    using Kind = ConfigFault::Kind;
    struct Case
    {
        const char *name;
        const char *file; // the bytes of "config.xml"; null: no file; "FIFO": a FIFO
        ConfigFileNaming naming;
        std::string given; // the name given to the loader, inside the folder
        std::optional<Kind> fault;
        bool settingsRead;
        const char *message; // part of the fault's message
        // Once Common is closed, later damage leaves its 3 in place. Bytes that stop at "</Comm"
        // bring back 0, although MinWord itself was complete. The input damaged after the settings
        // has 59 bytes, and its fault is placed just past them, at column 60.
        int32_t minWord;     // what the options hold
    } cases[] = {
        {"a missing file gives the defaults",
         nullptr,
         ConfigFileNaming::UsualPlace,
         "config.xml",
         {},
         false,
         "",
         0},
        {"a whole file gives its options",
         Whole,
         ConfigFileNaming::UsualPlace,
         "config.xml",
         {},
         false,
         "",
         2},
        {"the usual place adds the extension",
         Whole,
         ConfigFileNaming::UsualPlace,
         "config",
         {},
         false,
         "",
         2},
        {"an exact name is read as given",
         Whole,
         ConfigFileNaming::Exact,
         "config",
         {},
         false,
         "",
         0},
        {"damaged after the settings: all of them were read",
         "<Configuration><Common><MinWord>3</MinWord></Common><Other>",
         ConfigFileNaming::UsualPlace, "config.xml", Kind::Damaged, true, "at line 1, column 60",
         3},
        {"damaged inside the settings: all are at their defaults",
         "<Configuration><Common><MinWord>3</MinWord></Comm", ConfigFileNaming::UsualPlace,
         "config.xml", Kind::Damaged, false, "at line 1, column 50", 0},
        {"a FIFO at the usual place is not read", "FIFO", ConfigFileNaming::UsualPlace,
         "config.xml", Kind::Unreadable, false,
         "cannot read the file: it is a FIFO, not a regular file", 0},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        const std::string file = folder.file("config.xml");
        // Nothing writes to this FIFO, so an ordinary blocking open for reading would wait without
        // end.
        if (c.file && std::string(c.file) == "FIFO")
            ASSERT_EQ(::mkfifo(file.c_str(), 0600), 0);
        else if (c.file)
            writeBytes(file, c.file);
        ConfigStorage storage;
        storage.setWriteEnabled(false);
        const LoadedOptions loaded = LoadOptions(storage, folder.file(c.given), c.naming);
        EXPECT_EQ(loaded.options.MinWord, c.minWord);
        // This has to be fatal, since the checks below dereference the fault.
        ASSERT_EQ(loaded.fault.has_value(), c.fault.has_value());
        if (!c.fault)
            continue;
        EXPECT_EQ(loaded.fault->kind, *c.fault);
        EXPECT_EQ(loaded.fault->settingsRead, c.settingsRead);
        EXPECT_NE(loaded.fault->message.find(file + ": "), std::string::npos)
            << loaded.fault->message;
        EXPECT_NE(loaded.fault->message.find(c.message), std::string::npos)
            << loaded.fault->message;
    }
}

} // namespace
