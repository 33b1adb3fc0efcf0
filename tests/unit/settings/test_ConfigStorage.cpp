/*
 * Tests ConfigStorage, which keeps settings as an XML document in memory, finds them by paths such
 * as "Common\\MinWord" and writes the document back to its file. setFileName reads the file,
 * changes go into the document and, unless writing is held back, to disk at once; the destructor
 * writes again. Most tests compare the document through outline or the bytes of the file. The
 * later ones cover files that are damaged, unreadable, read-only or special, some in a forked
 * child that may drop its privileges.
 */
#include "settings/ConfigStorage.h"
#include "settings/XmlWriter.h"

#include "tests/support/SettingsTestSupport.h"

#include "tests/support/FileSizeLimit.h"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <functional>
#include <thread>

#include <grp.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

using List = std::vector<std::string>;

// What a written file starts with when the file read had no declaration of its own. Lines end in
// CR LF.
constexpr std::string_view Declaration = "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n";

// A storage that has read the given file text and never writes it back.
std::unique_ptr<ConfigStorage> storageWith(const TemporaryFolder &folder, std::string_view bytes)
{
    const std::string path = folder.file("config.xml");
    writeBytes(path, bytes);
    auto storage = std::make_unique<ConfigStorage>();
    // Has to come before the file is named, so that reading a damaged file makes no copy. Changes
    // still go into the document, so tests can write values and look at the result.
    storage->setWriteEnabled(false);
    storage->setFileName(path);
    return storage;
}

TEST(ConfigStorage, NumberTexts)
{
    // A text that is no number gives -1, not the caller's default. A number is taken as 64 bits
    // and cut to its low 32: 4294967297 is 2^32 + 1 and gives 1, 2147483648 gives INT32_MIN. One
    // that needs more than 64 bits counts as no number, so $10000000000000000 gives -1 although
    // its low bits are zero. Spaces may lead but not follow, and a sign stands before the
    // hexadecimal prefix.
    struct Case
    {
        const char *text;
        int32_t expected;
    } cases[] = {
        {"12", 12},
        {"-3", -3},
        {"+8", 8},
        {" 7", 7},
        {"   007", 7},
        {"7 ", -1},
        {"", -1},
        {"abc", -1},
        {"-", -1},
        {"1e3", -1},
        {"4294967297", 1},
        {"4294967295", -1},
        {"2147483648", INT32_MIN},
        {"-2147483649", INT32_MAX},
        {"9223372036854775807", -1},
        {"9223372036854775808", -1},
        {"-9223372036854775808", 0},
        {"99999999999999999999999", -1},
        {"$1F", 31},
        {"$1f", 31},
        {"x1F", 31},
        {"X10", 16},
        {"0x10", 16},
        {"0X10", 16},
        {"-$10", -16},
        {"$FFFFFFFF", -1},
        {"$100000005", 5},
        {"$FFFFFFFFFFFFFFFF", -1},
        {"$10000000000000000", -1},
        {"$", -1},
        {"0x", -1},
        {"$G", -1},
    };
    ConfigStorage storage;
    for (const Case &c : cases) {
        // No file name is set, so the value goes no further than the document; each case replaces
        // the one before.
        storage.writeString("Common\\MinWord", c.text);
        EXPECT_EQ(storage.readInteger("Common\\MinWord", 0), c.expected) << '"' << c.text << '"';
    }
    // The default is for values that are absent, whether the last name or the whole path is.
    EXPECT_EQ(storage.readInteger("Common\\Missing", 42), 42);
    EXPECT_EQ(storage.readInteger("Nowhere\\MinWord", 0), 0);
}

TEST(ConfigStorage, ListCounts)
{
    // The count alone decides the length. Without one the caller's list stays as it was, while a
    // negative or unreadable one empties it. Items are then looked up by exact number, ignoring
    // case, so Item01 does not stand for Item1.
    struct Case
    {
        const char *name;
        std::string listXml;
        List expected;
    } cases[] = {
        {"missing count leaves list untouched", "<L><Item0>a</Item0></L>", {"untouched"}},
        {"no list at all leaves list untouched", "", {"untouched"}},
        {"missing items are empty", "<L><Count>3</Count><Item0>a</Item0></L>", {"a", "", ""}},
        {"negative count", "<L><Count>-2</Count><Item0>a</Item0></L>", {}},
        {"count not a number", "<L><Count>two</Count><Item0>a</Item0></L>", {}},
        {"items from count up not read",
         "<L><Count>1</Count><Item0>a</Item0><Item1>b</Item1></L>",
         {"a"}},
        {"later equal name wins", "<L><Count>1</Count><Item0>a</Item0><ITEM0>b</ITEM0></L>", {"b"}},
        {"leading zero is another name",
         "<L><Count>2</Count><Item01>x</Item01><Item1>b</Item1></L>",
         {"", "b"}},
        {"names ignore case", "<l><COUNT>1</COUNT><item0>a</item0></l>", {"a"}},
    };
    TemporaryFolder folder;
    for (const Case &c : cases) {
        auto storage =
            storageWith(folder, "<Configuration><C>" + c.listXml + "</C></Configuration>");
        // A starting entry makes a list left alone differ from one that was emptied.
        List list {"untouched"};
        storage->readStringList("C\\L", list);
        EXPECT_EQ(list, c.expected) << c.name;
    }
}

TEST(ConfigStorage, ListsAreBoundedByWhatTheFileHolds)
{
    // A count in the file is not believed outright, as 2147483647 entries would exhaust memory.
    // The length may reach the number of items stored plus MaxMissingListItems: one stored item
    // allows 1 + MaxMissingListItems entries however high its index, and no items allow
    // MaxMissingListItems. A count of 3 with three items is within the bound and is read in full.
    struct Case
    {
        const char *name;
        std::string listXml;
        std::size_t size;
        std::size_t index;
        const char *entry;
    } cases[] = {
        {"huge count, one low item", "<Count>2147483647</Count><Item5>x</Item5>",
         1 + ConfigStorage::MaxMissingListItems, 5, "x"},
        {"huge count, one far item does not lift the bound",
         "<Count>2000000000</Count><Item1999999999>free</Item1999999999>",
         1 + ConfigStorage::MaxMissingListItems, 1024, ""},
        {"three million, one far item", "<Count>3000000</Count><Item2999999>x</Item2999999>",
         1 + ConfigStorage::MaxMissingListItems, 0, ""},
        {"count without items", "<Count>30000000</Count>", ConfigStorage::MaxMissingListItems, 0,
         ""},
        {"items the count covers are all read",
         "<Count>3</Count><Item2>c</Item2><Item0>a</Item0><Item1>b</Item1>", 3, 2, "c"},
    };
    TemporaryFolder folder;
    for (const Case &c : cases) {
        auto storage =
            storageWith(folder, "<Configuration><L>" + c.listXml + "</L></Configuration>");
        List list;
        storage->readStringList("L", list);
        // Must stop the test on a mismatch, as the next line indexes the list.
        ASSERT_EQ(list.size(), c.size) << c.name;
        EXPECT_EQ(list[c.index], c.entry) << c.name;
    }

    // Shrinking from such a count removes the stored items without walking the whole range.
    auto storage = storageWith(
        folder, "<Configuration><L><Count>2147483647</Count><Item5>x</Item5></L></Configuration>");
    storage->setWriteEnabled(true);
    storage->writeStringList("L", {"a"});
    // Item5 lies between the new count of 1 and the old one, so it is removed.
    EXPECT_EQ(outline(*storage->document().root().findChild("L")), "L{Count=\"1\" Item0=\"a\"}");
}

TEST(ConfigStorage, ListShrinksAndGrows)
{
    ConfigStorage storage;
    // The empty third entry is an item like the others and counts towards the four.
    storage.writeStringList("Common\\ExcludeList", {"free", "b", "", "d"});
    storage.writeInteger("Common\\MinWord", 2);
    storage.writeStringList("Common\\ExcludeList", {"free"});
    // Shrinking from four to one removes Item1 to Item3 and leaves the neighbouring MinWord in
    // place.
    EXPECT_EQ(outline(storage.document().root()),
              "Configuration{Common{ExcludeList{Count=\"1\" Item0=\"free\"} MinWord=\"2\"}}");

    // New items go after the last child, even after one the program does not use.
    storage.document().root().findChild("Common")->findChild("ExcludeList")->appendElement("Note");
    // Item0 is reused where it stands. Item1 was removed by the shrinking, so it is made anew and
    // lands behind Note.
    storage.writeStringList("Common\\ExcludeList", {"free", "x", "y"});
    EXPECT_EQ(
        outline(storage.document().root()),
        "Configuration{Common{ExcludeList{Count=\"3\" Item0=\"free\" Note Item1=\"x\" Item2=\"y\"} "
        "MinWord=\"2\"}}");
}

TEST(ConfigStorage, ItemsBeyondBothCountsStay)
{
    TemporaryFolder folder;
    auto storage = storageWith(folder,
                               "<Configuration><L><Count>2</Count><Item0>a</Item0>"
                               "<Item1>b</Item1><Item7>z</Item7></L></Configuration>");
    // Items are removed from the new count up to the old one, here 0 and 1. Item7 is outside that
    // range and survives, and Count stays with the value 0.
    storage->writeStringList("L", {});
    EXPECT_EQ(outline(*storage->document().root().findChild("L")), "L{Count=\"0\" Item7=\"z\"}");
}

TEST(ConfigStorage, ExistingElementsKeepPlaceAndCase)
{
    TemporaryFolder folder;
    // Names are matched without regard to case. A match keeps its spelling and place, so minword
    // changes where it is, whereas the new MaxWord goes behind the last child and is spelled as
    // the caller gave it.
    auto storage = storageWith(
        folder,
        "<Configuration><common><Other/><minword>3</minword><Last/></common></Configuration>");
    EXPECT_EQ(storage->readInteger("Common\\MinWord", 0), 3);
    storage->writeInteger("Common\\MinWord", 9);
    storage->writeInteger("Common\\MaxWord", 1);
    EXPECT_EQ(outline(storage->document().root()),
              "Configuration{common{Other minword=\"9\" Last MaxWord=\"1\"}}");
}

TEST(ConfigStorage, OtherTopElementHoldsConfigurationInside)
{
    TemporaryFolder folder;
    // The values are looked for under an element named Configuration, so those directly under
    // Settings are not seen. The first write adds that element inside the existing top element and
    // leaves what was there alone.
    auto storage =
        storageWith(folder, "<Settings><Common><MinWord>3</MinWord></Common></Settings>");
    EXPECT_EQ(storage->readInteger("Common\\MinWord", 0), 0);
    storage->writeInteger("Common\\MinWord", 4);
    EXPECT_EQ(outline(storage->document().root()),
              "Settings{Common{MinWord=\"3\"} Configuration{Common{MinWord=\"4\"}}}");
    EXPECT_EQ(storage->readInteger("Common\\MinWord", 0), 4);
}

TEST(ConfigStorage, EmptyFilesGiveEmptyDocument)
{
    TemporaryFolder folder;
    // Blank text, a lone byte order mark and a declaration without an element are not damage:
    // setFileName would throw for damage and end the test.
    for (std::string bytes : {"", "  \r\n", "\xEF\xBB\xBF", "<?xml version=\"1.0\"?>\r\n"}) {
        auto storage = storageWith(folder, bytes);
        EXPECT_EQ(outline(storage->document().root()), "Configuration") << bytes;
    }
    ConfigStorage storage;
    storage.setWriteEnabled(false);
    storage.setFileName(folder.file("missing.xml"));
    EXPECT_EQ(outline(storage.document().root()), "Configuration");
    // An absent file can still be written later, unlike one that exists but cannot be read, which
    // makes the storage read-only.
    EXPECT_FALSE(storage.isReadOnly());
}

TEST(ConfigStorage, AutoWriteAfterEachChangeAndOnDestruction)
{
    TemporaryFolder folder;
    const std::string path = folder.file("sub/config.xml");
    {
        ConfigStorage storage;
        storage.setFileName(path);
        // Naming the file creates neither it nor the folder sub; the first change does both.
        EXPECT_FALSE(fs::exists(path));
        storage.writeInteger("A", 1);
        EXPECT_EQ(readBytes(path),
                  std::string(Declaration) +
                      "<Configuration>\r\n  <A>1</A>\r\n</Configuration>\r\n");
        {
            // Holds writes back while it lives and lets them out when it ends, so a group of
            // changes costs one write. The file must not show B until the scope has closed.
            ConfigStorage::UpdateScope update(storage);
            storage.writeInteger("B", 2);
            EXPECT_EQ(readBytes(path).find("<B>"), std::string::npos);
        }
        EXPECT_NE(readBytes(path).find("<B>2</B>"), std::string::npos);
        // Nothing has changed since the last write, so a file found afterwards was written by the
        // destructor regardless.
        fs::remove(path);
    }
    EXPECT_TRUE(fs::exists(path)) << "written once more on destruction";
}

TEST(ConfigStorage, NameWithoutExtensionGetsXml)
{
    TemporaryFolder folder;
    ConfigStorage storage;
    storage.setFileName(folder.file("config"));
    EXPECT_EQ(storage.fileName(), folder.file("config.xml"));
}

TEST(ConfigStorage, NewFileNameWritesPreviousFileFirst)
{
    TemporaryFolder folder;
    writeBytes(folder.path() / "second.xml", "<Configuration><B>2</B></Configuration>");
    ConfigStorage storage;
    storage.setFileName(folder.file("first.xml"));
    // With this off the change stays in memory, so first.xml can receive it only through the
    // change of name below.
    storage.setAutoFlush(false);
    storage.writeInteger("A", 1);
    storage.setFileName(folder.file("second.xml"));
    EXPECT_NE(readBytes(folder.path() / "first.xml").find("<A>1</A>"), std::string::npos);
    EXPECT_EQ(storage.readInteger("B", 0), 2);
    // Values of the previous file are dropped, not merged into the newly read document.
    EXPECT_FALSE(storage.valueExists("A"));
}

TEST(ConfigStorage, DeclarationOfFileReadIsWrittenBack)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    writeBytes(path,
               "<?xml version='1.0' encoding='windows-1251' standalone='yes'?><Configuration/>");
    ConfigStorage storage;
    storage.setFileName(path);
    // Writes although no value changed. The encoding and standalone parts are carried over from
    // the file, while quotes become double and the line break is added.
    storage.flush();
    EXPECT_EQ(readBytes(path),
              "<?xml version=\"1.0\" encoding=\"windows-1251\" standalone=\"yes\"?>"
              "\r\n<Configuration/>\r\n");
}

TEST(ConfigStorage, ReadOnlyFileNeverTouched)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    const std::string original =
        "<Configuration><Common><MinWord>3</MinWord></Common></Configuration>";
    writeBytes(path, original);
    fs::permissions(path, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    // Taken after the permissions are changed; it catches a rewrite that puts back the very same
    // bytes.
    const auto modified = fs::last_write_time(path);
    {
        ConfigStorage storage;
        storage.setFileName(path);
        EXPECT_TRUE(storage.isReadOnly());
        EXPECT_EQ(storage.readInteger("Common\\MinWord", 0), 3);
        // A read-only file blocks changes in memory as well, so the program never shows a value
        // that would be lost. Disabled writing differs: there the document does change.
        storage.writeInteger("Common\\MinWord", 5);
        storage.writeStringList("Common\\ExcludeList", {"x"});
        storage.flush();
        EXPECT_EQ(storage.readInteger("Common\\MinWord", 0), 3) << "document unchanged";
        EXPECT_FALSE(storage.valueExists("Common\\ExcludeList"));
    }
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(fs::last_write_time(path), modified);
    // Just the file itself: no temporary file or copy was left beside it.
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
}

TEST(ConfigStorage, FileMadeReadOnlyLaterIsNotReplaced)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    ConfigStorage storage;
    storage.setFileName(path);
    storage.writeInteger("A", 1);
    const std::string written = readBytes(path);
    // The storage read the file while it was writable, so the mode has to be looked at again
    // before a write. Replacing a file by renaming needs write permission on the folder alone, so
    // the system would not refuse it.
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    storage.writeInteger("A", 2);
    EXPECT_EQ(readBytes(path), written);
}

TEST(ConfigStorage, WriteDisabledNeverWrites)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    const std::string original = "<Configuration><A>1</A></Configuration>";
    writeBytes(path, original);
    {
        ConfigStorage storage;
        storage.setWriteEnabled(false);
        // The order matters: with writing disabled first, neither the reading nor the destructor
        // at the end of this block can touch the file.
        storage.setFileName(path);
        storage.writeInteger("A", 2);
        storage.flush();
        // The new value is visible in memory even though it will not reach the disk.
        EXPECT_EQ(storage.readInteger("A", 0), 2);
    }
    EXPECT_EQ(readBytes(path), original);
}

TEST(ConfigStorage, DamagedFileReportedThenReplacedByWellFormedOne)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    // The fault is on the fourth line: four spaces and the eight characters of <Broken> put
    // </Common> at column 13.
    writeBytes(path,
               "<Configuration>\r\n  <Keep><A>1</A></Keep>\r\n  <Common><MinWord>3</MinWord>"
               "\r\n    <Broken></Common>\r\n</Configuration>\r\n");
    {
        ConfigStorage storage;
        try {
            storage.setFileName(path);
            FAIL() << "no fault reported";
        } catch (const ConfigParseError &error) {
            EXPECT_EQ(error.fileName(), path);
            EXPECT_EQ(error.line(), 4);
            EXPECT_EQ(error.column(), 13);
            EXPECT_EQ(std::string(error.what()),
                      path +
                          ": end tag </Common> does not match <Broken> at line 4, column 13\n"
                          "The settings were reset to their defaults; the old file is kept as " +
                          path + ".damaged.");
        }
        // Keep was closed before the fault and is retained. Common was still open, so it is
        // dropped as a whole, including the MinWord inside it that was complete.
        EXPECT_EQ(outline(storage.document().root()), "Configuration{Keep{A=\"1\"}}");
        EXPECT_EQ(storage.readInteger("Common\\MinWord", 0), 0);
        // The storage stays usable after setFileName has thrown, and this change writes the
        // repaired document over the damaged file.
        storage.writeInteger("Common\\MinWord", 6);
    }
    // The damaged file had no declaration, so the default one is written.
    EXPECT_EQ(readBytes(path),
              std::string(Declaration) +
                  "<Configuration>\r\n  <Keep>\r\n    <A>1</A>\r\n  </Keep>\r\n  <Common>\r\n"
                  "    <MinWord>6</MinWord>\r\n  </Common>\r\n</Configuration>\r\n");
}

TEST(ConfigStorage, DamagedFileKeptBesideItOrNeverWritten)
{
    const std::string damaged = "my notes, not XML\r\n";
    struct Case
    {
        const char *name;
        std::function<void(const fs::path &)> setUp; // config.xml holds or names the bytes
        bool writeEnabled;
        const char *outcome; // part of the message's second line; empty: no second line
        const char *copy;    // config.xml.damaged afterwards; empty: none
        bool overwritten;    // config.xml was written over
    } cases[] = {
        {"a damaged file is kept, replacing an older copy",
         [&](const fs::path &f) {
             writeBytes(f / "config.xml", damaged);
             writeBytes(f / "config.xml.damaged", "an older copy");
         },
         true, "the old file is kept as", "my notes, not XML\r\n", true},
        {"a link to another file: that file is left alone",
         [&](const fs::path &f) {
             writeBytes(f / "notes.txt", damaged);
             // The relative target is resolved in the link's own folder, so it reaches the
             // notes.txt written just before.
             fs::create_symlink("notes.txt", f / "config.xml");
         },
         true, "the file is a link to another file, so it is left as it is", "", false},
        {"no copy can be made: the file is left alone",
         [&](const fs::path &f) {
             writeBytes(f / "config.xml", damaged);
             // A folder under the name of the copy blocks it. Without a copy the damaged file must
             // not be written over, or its content would be lost.
             fs::create_directory(f / "config.xml.damaged");
         },
         true, "as no copy of it could be kept", "", false},
        {"a reader that never writes makes no copy",
         [&](const fs::path &f) { writeBytes(f / "config.xml", damaged); }, false, "", "", false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        c.setUp(folder.path());
        const std::string path = folder.file("config.xml");
        {
            ConfigStorage storage;
            // Set before the file is named, as the reading itself decides whether a copy is made.
            storage.setWriteEnabled(c.writeEnabled);
            try {
                storage.setFileName(path);
                ADD_FAILURE() << "no fault reported";
            } catch (const ConfigParseError &error) {
                const std::string message = error.what();
                // The first line tells the fault and where it is, the second what became of the
                // file and the settings. A storage that never writes has nothing to say in the
                // second.
                const std::size_t cut = message.find('\n');
                if (*c.outcome) {
                    ASSERT_NE(cut, std::string::npos) << message;
                    EXPECT_NE(message.find(c.outcome, cut), std::string::npos) << message;
                    EXPECT_NE(message.find("The settings were reset to their defaults", cut),
                              std::string::npos)
                        << message;
                } else {
                    EXPECT_EQ(cut, std::string::npos) << message;
                }
            }
            // Tried in every case; the checks below tell whether it was allowed to reach
            // config.xml.
            storage.writeInteger("Common\\MinWord", 6);
        }
        if (*c.copy) {
            EXPECT_EQ(readBytes(folder.path() / "config.xml.damaged"), c.copy);
        } else {
            // Asks for a regular file rather than for existence, because one case has a folder of
            // that name.
            EXPECT_FALSE(fs::is_regular_file(folder.path() / "config.xml.damaged"));
        }
        EXPECT_EQ(readBytes(path).find("<MinWord>6</MinWord>") != std::string::npos,
                  c.overwritten && c.writeEnabled);
        if (!c.overwritten) {
            // Reading follows a link, so in that case this checks the bytes of notes.txt.
            EXPECT_EQ(readBytes(path), damaged);
        }
    }
}

TEST(ConfigStorage, ExactFileNameReadsWhatItIsGiven)
{
    TemporaryFolder folder;
    // The two files differ in A, so the value read tells which was opened: 1 for the exact name, 2
    // had .xml been added.
    writeBytes(folder.path() / "myconf", "<Configuration><A>1</A></Configuration>");
    writeBytes(folder.path() / "myconf.xml", "<Configuration><A>2</A></Configuration>");
    ConfigStorage storage;
    storage.setWriteEnabled(false);
    storage.setExactFileName(folder.file("myconf"));
    EXPECT_EQ(storage.readInteger("A", 0), 1);

    // A FIFO is read as it comes.
    const std::string fifo = folder.file("fifo");
    ASSERT_EQ(::mkfifo(fifo.c_str(), 0600), 0);
    // Opening a FIFO waits for the other end, so writing from this thread would block before the
    // storage could open it.
    std::thread writer([&] { writeBytes(fifo, "<Configuration><A>3</A></Configuration>"); });
    storage.setExactFileName(fifo);
    writer.join();
    EXPECT_EQ(storage.readInteger("A", 0), 3);
}

// Runs f in a child process, as the user nobody when this process is root (so that
// permissions apply), and returns what f returned.
std::string inChildProcess(bool asUnprivileged, const std::function<std::string()> &f)
{
    // The result travels through a pipe because the child has its own memory: variables it sets,
    // and failures that the test framework notes there, do not reach the parent.
    int pipeEnds[2];
    if (::pipe(pipeEnds) != 0)
        return "no pipe";
    const pid_t child = ::fork();
    if (child == 0) {
        ::close(pipeEnds[0]);
        ::alarm(20); // a child that waits on a FIFO ends as a failure, not a hang
        // Groups and group number go first, since after setuid the process may no longer change
        // them. A failure ends the child, as permissions would not apply to root.
        if (asUnprivileged && ::geteuid() == 0 &&
            (::setgroups(0, nullptr) != 0 || ::setgid(65534) != 0 || ::setuid(65534) != 0))
            ::_exit(3);
        const std::string result = f();
        const bool written =
            ::write(pipeEnds[1], result.data(), result.size()) == ssize_t(result.size());
        ::_exit(written ? 0 : 4);
    }
    ::close(pipeEnds[1]);
    // The parent's writing end is closed by now. Were it open, the reading below would never see
    // the end of the stream, even after the child had gone.
    std::string result;
    char buffer[4096];
    // Read until the end before waiting for the child: one that had filled the pipe's buffer could
    // not finish, and both would wait for each other.
    for (ssize_t got; (got = ::read(pipeEnds[0], buffer, sizeof buffer)) > 0;)
        result.append(buffer, std::size_t(got));
    ::close(pipeEnds[0]);
    int status = 0;
    ::waitpid(child, &status, 0);
    // A signal, such as the alarm, or a non-zero exit becomes a text that matches no expected
    // result, so the caller's comparison fails.
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0)
        return "child failed with status " + std::to_string(status);
    return result;
}

TEST(ConfigStorage, UnreadableFileReportedAndNeverWritten)
{
    struct Case
    {
        const char *name;
        std::function<void(const fs::path &)> setUp; // makes Lorvandine/config.xml so
        const char *reason;                          // the message after "cannot read the file: "
        bool unprivileged;                           // permissions must apply
    } cases[] = {
        {"a folder", [](const fs::path &p) { fs::create_directory(p); },
         "it is a folder, not a regular file", false},
        {"a FIFO, which is never opened",
         [](const fs::path &p) { ASSERT_EQ(::mkfifo(p.c_str(), 0600), 0); },
         "it is a FIFO, not a regular file", false},
        {"a link to a device", [](const fs::path &p) { fs::create_symlink("/dev/null", p); },
         "it is a device, not a regular file", false},
        {"a loop of links", [](const fs::path &p) { fs::create_symlink(p.filename(), p); },
         "Too many levels of symbolic links", false},
        {"a folder that may not be searched",
         [](const fs::path &p) {
             // Written while the folder can still be searched; afterwards the path cannot even be
             // looked up.
             writeBytes(p, "<Configuration/>");
             fs::permissions(p.parent_path(), fs::perms::none);
         },
         "Permission denied", true},
        {"a file that may not be read",
         [](const fs::path &p) {
             writeBytes(p, "<Configuration/>");
             // The write bit stays set, so the storage must become read-only because reading
             // failed, not because of the file's mode.
             fs::permissions(p, fs::perms::owner_write);
         },
         "Permission denied", true},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        TemporaryFolder folder;
        fs::create_directory(folder.path() / "Lorvandine");
        const fs::path path = folder.path() / "Lorvandine" / "config.xml";
        c.setUp(path);
        // Does not follow links, so a link that was replaced by a regular file would show as a
        // changed kind below.
        const auto kindBefore = fs::symlink_status(path).type();
        const std::string seen = inChildProcess(c.unprivileged, [&] {
            ConfigStorage storage;
            std::string result;
            try {
                storage.setFileName(path.string());
                result = "read";
            } catch (const ConfigReadError &error) {
                result = error.what();
            }
            // The change and the flush are meant to have no effect; the checks after the child has
            // ended look for traces of them.
            storage.writeInteger("A", 1);
            storage.flush();
            return result + (storage.isReadOnly() ? " (read-only)" : "");
        });
        EXPECT_EQ(seen, path.string() + ": cannot read the file: " + c.reason + " (read-only)");
        // One case took away all permissions; they are given back so that the file can be looked
        // at from here.
        fs::permissions(folder.path() / "Lorvandine", fs::perms::owner_all);
        EXPECT_EQ(fs::symlink_status(path).type(), kindBefore);
        if (fs::is_regular_file(fs::symlink_status(path))) {
            fs::permissions(path, fs::perms::owner_all);
            EXPECT_EQ(readBytes(path), "<Configuration/>");
        }
    }
}

TEST(ConfigStorage, SpecialFileAtTheUsualPlaceIsLeftAloneLater)
{
    // Read as missing, then something that is no regular file put in its place: never
    // opened for the writes.
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    // Run in a child because opening the FIFO would block; the alarm set there then ends it and
    // the comparison fails instead of hanging.
    const std::string seen = inChildProcess(false, [&] {
        ConfigStorage storage;
        storage.setFileName(path);
        // Made after the storage has found no file and so counts as writable, which means the kind
        // of file has to be checked again at the time of writing.
        if (::mkfifo(path.c_str(), 0600) != 0)
            return "no FIFO";
        storage.writeInteger("A", 1);
        return "written";
    });
    EXPECT_EQ(seen, "written");
    // The FIFO has also not been replaced by a regular file.
    EXPECT_EQ(fs::status(path).type(), fs::file_type::fifo);
}

TEST(ConfigStorage, FailedWritesThrowNothingAreReportedAndRetried)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    const std::string original = fixture("config_worked_example.xml");
    writeBytes(path, original);
    ConfigStorage storage;
    storage.setFileName(path);
    {
        // Files may not grow beyond 64 bytes while this lives, so the document does not fit and
        // the write fails part-way. The block ends the limit before the retry.
        const FileSizeLimit fullDisk(64);
        EXPECT_NO_THROW(storage.writeInteger("Common\\MinWord", 7));
    }
    EXPECT_NE(storage.lastWriteError().find(path), std::string::npos) << storage.lastWriteError();
    EXPECT_NE(storage.lastWriteError().find("File too large"), std::string::npos)
        << storage.lastWriteError();
    // The old content is whole, so the failed write never reached the file itself, and the count
    // below shows that no partial file remains.
    EXPECT_EQ(readBytes(path), original);
    EXPECT_EQ(std::distance(fs::directory_iterator(folder.path()), fs::directory_iterator()), 1);
    // The change is kept in memory although it could not be saved.
    EXPECT_EQ(storage.readInteger("Common\\MinWord", 0), 7);

    // Each write puts out the whole document, so the next change also carries the 7 that failed
    // before.
    storage.writeInteger("Common\\MaxWord", 8);
    const std::string retried = readBytes(path);
    EXPECT_NE(retried.find("<MinWord>7</MinWord>"), std::string::npos);
    EXPECT_NE(retried.find("<MaxWord>8</MaxWord>"), std::string::npos);
    EXPECT_EQ(storage.lastWriteError(), "") << "a write that succeeds clears the failure";

    // A folder that cannot exist: nothing is written, nothing is thrown.
    ConfigStorage blocked;
    // config.xml is a regular file here, so no folder of that name can be made. Naming such a path
    // raises nothing; the failure shows up in lastWriteError once something is written.
    blocked.setFileName(folder.file("config.xml/inner.xml"));
    EXPECT_NO_THROW(blocked.writeInteger("A", 1));
    EXPECT_NO_THROW(blocked.flush());
    EXPECT_NE(blocked.lastWriteError(), "");
}

} // namespace
