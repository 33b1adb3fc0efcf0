/*
 * Checks that UnnamedFile stores bytes in a folder without a name ever showing there, and that
 * reading, moving and failing behave as callers rely on. The tests append a known pattern, read it
 * back and compare, listing the folder before and after. Failures come as std::system_error with
 * the folder in the text.
 */
#include "files/UnnamedFile.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

// 131 * i alone would repeat every 256 bytes; the term i / 251 shifts it along, so a block written
// at the wrong place shows. The seed makes successive pieces differ.
std::string pattern(std::size_t size, unsigned seed)
{
    std::string bytes(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        bytes[i] = static_cast<char>((i * 131 + seed * 7 + i / 251) & 0xFF);
    return bytes;
}

std::vector<std::string> namesIn(const fs::path &folder)
{
    std::vector<std::string> names;
    for (const fs::directory_entry &entry : fs::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    return names;
}

// Asks for exactly size() bytes, since readStart throws when fewer are there.
std::string readAll(const UnnamedFile &file)
{
    std::string bytes(file.size(), '\0');
    file.readStart(bytes.data(), bytes.size());
    return bytes;
}

TEST(UnnamedFile, KeepsWhatIsAppendedAcrossSizesAndLeavesNoName)
{
    TemporaryFolder folder;
    writeBytes(folder.file("neighbour.txt"), "x");
    const std::vector<std::string> before = namesIn(folder.path());
    {
        UnnamedFile file(folder.path().string());
        EXPECT_EQ(file.size(), 0u);
        EXPECT_EQ(namesIn(folder.path()), before) << "the file has no name from the start";
        std::string expected;
        // Empty, tiny, around a page and larger than a write may take at once.
        unsigned seed = 0;
        // The pieces end at 0, 1, 4096, 8193 and 3153921 bytes, so one append ends right on a
        // 4096-byte boundary and the next crosses one. The empty append must change nothing.
        for (const std::size_t size : {std::size_t(0), std::size_t(1), std::size_t(4095),
                                       std::size_t(4097), std::size_t(3) << 20}) {
            const std::string bytes = pattern(size, ++seed);
            file.append(bytes);
            expected += bytes;
            ASSERT_EQ(file.size(), expected.size());
        }
        EXPECT_EQ(readAll(file), expected);
        EXPECT_EQ(namesIn(folder.path()), before);
    }
    // Closing the file must not leave a name behind either.
    EXPECT_EQ(namesIn(folder.path()), before);
}

TEST(UnnamedFile, ReadAtGivesARangeAndNothingPastTheEnd)
{
    TemporaryFolder folder;
    UnnamedFile file(folder.path().string());
    const std::string bytes = pattern(100000, 3);
    file.append(bytes);
    struct Case
    {
        uint64_t offset;
        std::size_t size;
        std::size_t expected;
    };
    // The result is the smaller of size and what follows offset: at 99990 of 100000 bytes a
    // request for 100 gives 10. At the end or beyond it the result is 0, not an error.
    for (const Case c : {Case {0, 100000, 100000}, Case {1, 10, 10}, Case {65536, 4096, 4096},
                         Case {99990, 100, 10}, Case {99999, 1, 1}, Case {100000, 10, 0},
                         Case {200000, 10, 0}, Case {5, 0, 0}}) {
        SCOPED_TRACE("offset " + std::to_string(c.offset) + ", size " + std::to_string(c.size));
        std::string range(c.size, '\0');
        ASSERT_EQ(file.readAt(range.data(), c.size, c.offset), c.expected);
        // The offset is clamped because substr throws for a position past the end, as 200000 would
        // be.
        EXPECT_EQ(range.substr(0, c.expected),
                  bytes.substr(std::min<std::size_t>(c.offset, bytes.size()), c.expected));
    }
    // Reading the start asks for bytes that are there; more is an error naming the folder.
    std::string start(bytes.size() + 1, '\0');
    try {
        // One byte more than the file holds: readAt would return a short count here, readStart
        // throws.
        file.readStart(start.data(), start.size());
        FAIL() << "read more than the file holds";
    } catch (const std::system_error &e) {
        EXPECT_NE(std::string(e.what()).find(folder.path().string()), std::string::npos)
            << e.what();
    }
}

TEST(UnnamedFile, AMovedFileKeepsItsBytesAndTheOldOneNoLongerOwnsThem)
{
    TemporaryFolder folder;
    UnnamedFile first(folder.path().string());
    first.append("first");
    const int descriptor = first.descriptor();
    UnnamedFile moved(std::move(first));
    // A descriptor of -1 marks an object that owns nothing, so destroying it cannot close the file
    // that moved now holds.
    EXPECT_EQ(first.descriptor(), -1);
    EXPECT_EQ(moved.descriptor(), descriptor);
    EXPECT_EQ(readAll(moved), "first");

    UnnamedFile second(folder.path().string());
    second.append("second");
    // The target already has a file of its own. Its six bytes are gone afterwards and the size is
    // 5, that of "first".
    second = std::move(moved);
    EXPECT_EQ(moved.descriptor(), -1);
    EXPECT_EQ(second.size(), 5u);
    EXPECT_EQ(readAll(second), "first");
    EXPECT_TRUE(namesIn(folder.path()).empty());
}

TEST(UnnamedFile, AFolderThatCannotHoldFilesIsAnErrorNamingIt)
{
    TemporaryFolder folder;
    writeBytes(folder.file("plain.txt"), "x");
    // Missing, a file rather than a folder, and a folder of a file system that has neither
    // unnamed nor named files of ours (/proc), which takes the way for file systems without
    // unnamed files.
    for (const std::string &path :
         {folder.file("missing"), folder.file("plain.txt"), std::string("/proc")}) {
        SCOPED_TRACE(path);
        try {
            UnnamedFile file(path);
            FAIL() << "opened a file in " << path;
        } catch (const std::system_error &e) {
            EXPECT_NE(std::string(e.what()).find(path), std::string::npos) << e.what();
            // The exception carries a real system error number, not just text.
            EXPECT_NE(e.code().value(), 0);
        }
    }
    // The failed attempts left nothing in the folder.
    EXPECT_EQ(namesIn(folder.path()), std::vector<std::string>({"plain.txt"}));
}

} // namespace
