/*
 * Runs COptions::Load and Save through ConfigStorage against real files in temporary folders. A
 * typical test prepares a file or leaves it out, loads, changes some fields, saves, and then
 * compares the bytes on disk or loads them again with a fresh storage. The storage and options
 * that save live in an inner block, so the checks after it see the file as it stands once the
 * storage is destroyed.
 */
#include "settings/ConfigStorage.h"
#include "settings/uOptions.h"

#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>

namespace {

using List = std::vector<std::string>;

// Filled by position in the tables below: {{}, 3, 0, 16} means an empty list, MinWord 3, MaxWord 0
// and MaxChars 16.
struct Values
{
    List excludeList;
    int32_t minWord, maxWord, maxChars;
};

// EXPECT rather than ASSERT, so one wrong field does not hide the others.
void expectValues(const COptions &options, const Values &expected)
{
    EXPECT_EQ(options.ExcludeList, expected.excludeList);
    EXPECT_EQ(options.MinWord, expected.minWord);
    EXPECT_EQ(options.MaxWord, expected.maxWord);
    EXPECT_EQ(options.MaxChars, expected.maxChars);
}

// Reads with a storage and options of its own, so the result comes from the file and not from
// anything an earlier storage still holds in memory.
COptions loadFrom(const std::string &path)
{
    ConfigStorage storage;
    // Writing is turned off before the file is named, so that checking a file cannot change it.
    storage.setWriteEnabled(false);
    storage.setFileName(path);
    COptions options;
    options.Load(storage);
    return options;
}

// Covers quotes, markup characters, an empty entry in the middle that must keep its place, and a
// byte above 0x7F. It has to agree with config_worked_example.xml, which the first test compares
// byte for byte.
const Values WorkedExample {{"free", "\"cheap\" & 'fast'", "", "caf\xE9"}, 2, 5, 20};

TEST(COptions, WorkedExampleWrittenOnFirstRunAndReadBack)
{
    // Both values of flush must leave the complete file on disk by the time Save returns.
    for (bool flush : {false, true}) {
        TemporaryFolder folder;
        const std::string path = folder.file("config.xml");
        {
            ConfigStorage storage;
            storage.setFileName(path);
            COptions options;
            options.Load(storage);
            options.ExcludeList = WorkedExample.excludeList;
            options.MinWord = WorkedExample.minWord;
            options.MaxWord = WorkedExample.maxWord;
            options.MaxChars = WorkedExample.maxChars;
            options.Save(storage, flush);
            EXPECT_EQ(readBytes(path), fixture("config_worked_example.xml")) << "when Save returns";
        }
        // Read a second time because the storage has been destroyed since, and its end must not
        // alter what Save wrote.
        EXPECT_EQ(readBytes(path), fixture("config_worked_example.xml"));
        expectValues(loadFrom(path), WorkedExample);
    }
}

TEST(COptions, FirstRunWithoutChanges)
{
    TemporaryFolder folder;
    // The test does not create this subfolder itself; the file still has to be there after Save.
    const std::string path = folder.file("Lorvandine/config.xml");
    {
        ConfigStorage storage;
        storage.setFileName(path);
        COptions options;
        options.Load(storage);
        expectValues(options, {{}, 0, 0, 0});
        // Saving untouched defaults must still produce a file.
        options.Save(storage, false);
    }
    EXPECT_EQ(readBytes(path), fixture("config_first_run.xml"));
}

TEST(COptions, HandEditedFileKeepsWhatItHolds)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    writeBytes(path, fixture("config_hand_edited.xml"));
    {
        ConfigStorage storage;
        storage.setFileName(path);
        COptions options;
        options.Load(storage);
        // The blanks around "spaced" belong to the entry and must survive loading.
        expectValues(options, {{"\xE4\xEB\xFF", " spaced "}, 3, 0, 0});
        // The list shrinks from two entries to one, so the comparison below also settles what
        // becomes of the old second item.
        options.ExcludeList = {"x"};
        options.MinWord = 4;
        options.Save(storage, false);
    }
    EXPECT_EQ(readBytes(path), fixture("config_hand_edited_saved.xml"));
}

TEST(COptions, EntriesSurviveWriteAndRead)
{
    // Each entry could be spoilt by a careless round trip: text that looks like an entity, blanks
    // at either end, nothing at all, markup, bytes above 0x7F, and a tab.
    const List entries {"&amp;", " lead", "trail ", "", "<a href='x'>", "\x80\xFF\xC0", "a\tb"};
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    {
        ConfigStorage storage;
        storage.setFileName(path);
        COptions options;
        options.ExcludeList = entries;
        // Saved without a Load first: the list must reach the file even so.
        options.Save(storage, false);
    }
    // The entry "&amp;" needs its ampersand escaped; stored unchanged it would be read back as
    // "&".
    EXPECT_NE(readBytes(path).find("<Item0>&amp;amp;</Item0>"), std::string::npos);
    EXPECT_EQ(loadFrom(path).ExcludeList, entries);
}

// A number that is present but unreadable gives -1, while a missing one gives 0. 4294967297 is
// 2^32 + 1 and keeps only its low 32 bits, hence 1; "$10" is read as hexadecimal, hence 16. A
// count of 2000000000 with one item present yields 1 + MaxMissingListItems empty entries, so the
// count alone cannot make the list huge.
TEST(COptions, LoadCases)
{
    struct Case
    {
        const char *name;
        // Only the inside of the Common element; the loop adds the elements around it.
        std::string common;
        Values expected;
    } cases[] = {
        {"not a number",
         "<MinWord>abc</MinWord><MaxWord/><MaxChars>4294967297</MaxChars>",
         {{}, -1, -1, 1}},
        {"missing values keep defaults", "", {{}, 0, 0, 0}},
        {"lower-case names", "<minword>3</minword><MAXCHARS>$10</MAXCHARS>", {{}, 3, 0, 16}},
        {"count three with one item",
         "<ExcludeList><Count>3</Count><Item0>a</Item0></ExcludeList>",
         {{"a", "", ""}, 0, 0, 0}},
        {"a huge count and a far item give a list bounded by the file",
         "<ExcludeList><Count>2000000000</Count><Item1999999999>free</Item1999999999>"
         "</ExcludeList>",
         {List(1 + ConfigStorage::MaxMissingListItems), 0, 0, 0}},
        {"a comment in a value hides it",
         "<MaxWord>2<!-- at most two --></MaxWord>",
         {{}, 0, -1, 0}},
    };
    TemporaryFolder folder;
    for (const Case &c : cases) {
        const std::string path = folder.file("config.xml");
        writeBytes(path, "<Configuration><Common>" + c.common + "</Common></Configuration>");
        // Adds the case's name to failures reported from inside expectValues, whose own lines are
        // the same for every case.
        SCOPED_TRACE(c.name);
        expectValues(loadFrom(path), c.expected);
    }
}

// A comment inside a value makes it unreadable on loading, so Save has to replace the element's
// content, not just add to it. The searched text is a whole element, opening tag to closing tag,
// and a comment left between them would break the match.
TEST(COptions, ValuesHoldingCommentsAreSavedAsValues)
{
    struct Case
    {
        const char *name;
        std::string common;
        const char *saved;
    } cases[] = {
        {"number", "<MaxWord>2<!-- at most two --></MaxWord>", "<MaxWord>3</MaxWord>"},
        {"list item", "<ExcludeList><Count>1</Count><Item0>a<!-- c --></Item0></ExcludeList>",
         "<Item0>free</Item0>"},
        {"list count", "<ExcludeList><Count>1<!-- c --></Count><Item0>a</Item0></ExcludeList>",
         "<Count>1</Count>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        // A new folder for each case, since this test writes and nothing saved by one case may
        // reach the next.
        TemporaryFolder folder;
        const std::string path = folder.file("config.xml");
        writeBytes(path, "<Configuration><Common>" + c.common + "</Common></Configuration>");
        {
            ConfigStorage storage;
            storage.setFileName(path);
            COptions options;
            options.Load(storage);
            options.MaxWord = 3;
            options.ExcludeList = {"free"};
            options.Save(storage, false);
        }
        EXPECT_NE(readBytes(path).find(c.saved), std::string::npos) << readBytes(path);
        const COptions loaded = loadFrom(path);
        // A comment still in the element would give -1 here, as in LoadCases.
        EXPECT_EQ(loaded.MaxWord, 3);
        EXPECT_EQ(loaded.ExcludeList, List {"free"});
    }
}

TEST(COptions, MissingItemsSavedAsEmptyElements)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    // The count promises three items but only Item0 exists. Loading fills the list up to {"a", "",
    // ""}, and saving must then write the two empty ones so that count and items agree.
    writeBytes(path,
               "<Configuration><Common><ExcludeList><Count>3</Count><Item0>a</Item0>"
               "</ExcludeList></Common></Configuration>");
    {
        ConfigStorage storage;
        storage.setFileName(path);
        COptions options;
        options.Load(storage);
        options.Save(storage, false);
    }
    // Six blanks are three levels of two: Configuration, Common and ExcludeList.
    EXPECT_NE(
        readBytes(path).find("      <Item0>a</Item0>\r\n      <Item1/>\r\n      <Item2/>\r\n"),
        std::string::npos);
}

TEST(COptions, DamagedFileGivesDefaultsAndIsRepaired)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    writeBytes(path, "oops" + fixture("config_worked_example.xml"));
    {
        ConfigStorage storage;
        // The exception does not end the storage's use: the calls below go on with the same
        // object, and Save must still reach this path.
        EXPECT_THROW(storage.setFileName(path), ConfigParseError);
        COptions options;
        options.Load(storage);
        // None of the values after the stray text may be picked up; a damaged file counts as
        // having none.
        expectValues(options, {{}, 0, 0, 0});
        options.Save(storage, false);
    }
    EXPECT_EQ(readBytes(path), fixture("config_first_run.xml"));
    // The user's hand-made lists are still there to be mended.
    EXPECT_EQ(readBytes(path + ".damaged"), "oops" + fixture("config_worked_example.xml"));
    // The user's hand-made lists are still there to be mended.
    EXPECT_EQ(readBytes(path + ".damaged"), "oops" + fixture("config_worked_example.xml"));
}

TEST(COptions, ReadOnlyFileKeepsChangesInMemoryOnly)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    writeBytes(path, fixture("config_worked_example.xml"));
    // Takes away the owner's write bit and leaves the other permissions as they are.
    std::filesystem::permissions(path, std::filesystem::perms::owner_write,
                                 std::filesystem::perm_options::remove);
    {
        ConfigStorage storage;
        storage.setFileName(path);
        COptions options;
        options.Load(storage);
        options.ExcludeList.clear();
        options.MinWord = 1;
        // Even with flush set, a file that cannot be written must not make Save throw or undo the
        // options in memory.
        options.Save(storage, true);
        EXPECT_EQ(options.MinWord, 1);
    }
    EXPECT_EQ(readBytes(path), fixture("config_worked_example.xml"));
}

} // namespace
