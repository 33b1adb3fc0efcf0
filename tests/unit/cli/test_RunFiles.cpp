/*
 * Checks the refusals made before a run: two sources that open the same file, and an output that
 * is one of its sources. Files are laid out under several names (hard link, symbolic link,
 * descriptor paths), so that a comparison of paths alone would fail. The fixture changes the
 * working folder and descriptor 0 of the whole process, and must put both back for the tests that
 * follow. Each case compares the full message, with an empty one for sources that pass.
 */
#include "cli/RunFiles.h"

#include "filerun/InputError.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// The fields are the name that messages give the source, what it supplies when it is standard
// input, its path, and whether "-" as its path means standard input.
RunSource input(const std::string &path)
{
    return {"input file", "keywords", path, true};
}
RunSource exclusions(const std::string &path)
{
    return {"exclusion list", "exclusion list", path, true};
}
RunSource config(const std::string &path)
{
    // With false here a path of "-" is a file of that name, which the fixture creates.
    return {"configuration file", "", path, false};
}

// Files in a folder of their own, which is the working folder meanwhile so that messages name
// them as given, and standard input (descriptor 0) open on standard.txt.
class RunFiles : public testing::Test
{
protected:
    void SetUp() override
    {
        // Taken before the folder is changed, as TearDown has no other way to know where to
        // return.
        m_savedFolder = fs::current_path();
        fs::current_path(m_folder.path());
        writeBytes("keywords.txt", "a\r\n");
        writeBytes("other.txt", "b\r\n");
        writeBytes("config.xml", "<a/>");
        writeBytes("standard.txt", "c\r\n");
        // A file named "-", which only a source that takes "-" for standard input ignores.
        writeBytes("-", "d\r\n");
        // A hard link is a second name of equal standing, with no link to follow, so it shows as
        // the same file only by the file's identity.
        fs::create_hard_link("keywords.txt", "hard.txt");
        fs::create_symlink("keywords.txt", "soft.txt");
        fs::create_symlink("config.xml", "config-link.xml");
        // A duplicate keeps the real standard input open while descriptor 0 is replaced, and
        // TearDown copies it back.
        m_savedInput = ::dup(0);
        const int standard = ::open("standard.txt", O_RDONLY);
        ASSERT_GE(standard, 0);
        // From here on "-", /dev/stdin, /dev/fd/0 and /proc/self/fd/0 all lead to standard.txt.
        ASSERT_EQ(::dup2(standard, 0), 0);
        ::close(standard);
    }
    void TearDown() override
    {
        ::dup2(m_savedInput, 0);
        ::close(m_savedInput);
        // Leaves the temporary folder before it is destroyed along with the fixture, which happens
        // after TearDown.
        fs::current_path(m_savedFolder);
    }

private:
    TemporaryFolder m_folder;
    fs::path m_savedFolder;
    int m_savedInput = -1;
};

// The message the check throws, or "" when it lets the sources pass.
std::string refusalOf(const std::vector<RunSource> &sources)
{
    try {
        // The 0 is the descriptor that stands for standard input, the one SetUp has put
        // standard.txt on.
        CheckSourcesAreDistinct(sources, 0);
    } catch (const InputError &e) {
        return e.what();
    }
    return {};
}

std::string refusalOf(const std::string &output, const std::vector<RunSource> &sources)
{
    try {
        CheckOutputIsNoSource(output, sources);
    } catch (const InputError &e) {
        return e.what();
    }
    return {};
}

TEST_F(RunFiles, SourcesThatOpenTheSameFileAreRefusedWhateverTheirNames)
{
    const std::string twice = " which would be read twice; give each as a file of its own";
    struct Case
    {
        const char *what;
        std::vector<RunSource> sources;
        std::string refusal;
    };
    // The source listed later is named first in the message. The exception is a source given as
    // "-": the other one is then the one to change, whichever comes first, as in the case of "-"
    // after /dev/stdin. A missing file is no concern of this check, and /dev/null may be given
    // twice.
    const Case cases[] = {
        {"distinct files",
         {input("keywords.txt"), exclusions("other.txt"), config("config.xml")},
         ""},
        {"a source that is missing", {input("keywords.txt"), exclusions("missing.txt")}, ""},
        {"/dev/null given twice", {input("/dev/null"), exclusions("/dev/null")}, ""},
        {"a configuration file named -", {input("-"), exclusions("other.txt"), config("-")}, ""},
        {"a hard link",
         {input("keywords.txt"), exclusions("hard.txt")},
         "the exclusion list 'hard.txt' and the input file 'keywords.txt' are the same file," +
             twice},
        {"a symbolic link",
         {input("keywords.txt"), exclusions("other.txt"), config("soft.txt")},
         "the configuration file 'soft.txt' and the input file 'keywords.txt' are the same file," +
             twice},
        {"standard input's file by its name",
         {input("-"), exclusions("standard.txt")},
         "the exclusion list 'standard.txt' is standard input, which already gives the keywords; "
         "give it as a file of its own"},
        {"- after /dev/stdin",
         {input("/dev/stdin"), exclusions("-")},
         "the input file '/dev/stdin' is standard input, which already gives the exclusion list; "
         "give it as a file of its own"},
        {"/dev/fd/0 and /proc/self/fd/0",
         {input("/dev/fd/0"), exclusions("/proc/self/fd/0")},
         "the exclusion list '/proc/self/fd/0' and the input file '/dev/fd/0' are the same file, "
         "standard input," +
             twice},
        {"a file and /dev/stdin",
         {input("standard.txt"), exclusions("/dev/stdin")},
         "the exclusion list '/dev/stdin' and the input file 'standard.txt' are the same file, "
         "standard input," +
             twice},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(refusalOf(c.sources), c.refusal);
    }
}

TEST_F(RunFiles, AnOutputThatIsASourceReadByNameIsRefused)
{
    const std::string another = "; write the result to another file";
    const std::vector<RunSource> named = {input("keywords.txt"), exclusions("other.txt"),
                                          config("config.xml")};
    // The output standard.txt is the same file as this input, yet passes because the input is
    // given as "-". Given as /dev/stdin it counts as read by name and is refused.
    const std::vector<RunSource> standard = {input("-"), exclusions("other.txt")};
    struct Case
    {
        std::string output;
        std::vector<RunSource> sources;
        std::string refusal;
    };
    // The first output does not exist yet, so it can be no source. The links show that files are
    // compared and not names: hard.txt is refused for keywords.txt, and config-link.xml for
    // config.xml.
    const Case cases[] = {
        {"result.txt", named, ""},
        {"/dev/null", {input("/dev/null")}, ""},
        {"hard.txt", named, "the output file 'hard.txt' is the input file" + another},
        {"other.txt", named, "the output file 'other.txt' is the exclusion list" + another},
        {"config-link.xml", named,
         "the output file 'config-link.xml' is the configuration file" + another},
        // Standard input is read before the output is written, not overwritten by it.
        {"standard.txt", standard, ""},
        {"standard.txt",
         {input("/dev/stdin")},
         "the output file 'standard.txt' is the input file" + another},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.output);
        EXPECT_EQ(refusalOf(c.output, c.sources), c.refusal);
    }
}

} // namespace
