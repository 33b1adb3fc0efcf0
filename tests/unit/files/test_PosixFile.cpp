#include "files/PosixFile.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <fcntl.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gathers what readToEnd reads into a string, noting each read; stops once it holds stopAt
// bytes.
struct RecordingTarget : ReadTarget
{
    std::string bytes;
    std::vector<std::size_t> sizes;
    std::vector<bool> streams;
    std::size_t stopAt = std::string::npos;
    std::size_t used = 0;

    std::span<char> room(std::size_t capacity) override
    {
        bytes.resize(std::max(bytes.size(), capacity));
        return std::span<char>(bytes).subspan(used);
    }
    bool arrived(std::size_t count, bool stream) override
    {
        used += count;
        sizes.push_back(used);
        streams.push_back(stream);
        return used < stopAt;
    }
    std::string read() const { return bytes.substr(0, sizes.empty() ? 0 : sizes.back()); }
};

std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// A pipe already holding bytes, its writing end closed: reads return what the room allows.
FileDescriptor pipeHolding(const std::string &bytes)
{
    int ends[2];
    EXPECT_EQ(::pipe(ends), 0);
    EXPECT_EQ(::write(ends[1], bytes.data(), bytes.size()), static_cast<ssize_t>(bytes.size()));
    ::close(ends[1]);
    return FileDescriptor(ends[0]);
}

TEST(PosixFile, ReadToEndReadsAStreamInGrowingRoomAndAFileInOneRead)
{
    const std::string bytes = pattern(50000); // below a pipe's buffer
    {
        const FileDescriptor pipe = pipeHolding(bytes);
        RecordingTarget target;
        EXPECT_FALSE(readToEnd(pipe.get(), target, 16));
        EXPECT_EQ(target.read(), bytes);
        EXPECT_GT(target.sizes.size(), 5u) << "the room starts small and doubles";
        EXPECT_EQ(target.streams.front(), true);
    }
    TemporaryFolder folder;
    const std::string path = folder.file("keywords.txt");
    writeBytes(path, bytes);
    const FileDescriptor file(::open(path.c_str(), O_RDONLY));
    RecordingTarget target;
    EXPECT_FALSE(readToEnd(file.get(), target, 16));
    EXPECT_EQ(target.read(), bytes);
    EXPECT_EQ(target.sizes, std::vector<std::size_t>({bytes.size()}));
    EXPECT_EQ(target.streams, std::vector<bool>({false}));
}

TEST(PosixFile, ReadToEndStopsWhenTheTargetSaysSo)
{
    const std::string bytes = pattern(50000);
    const FileDescriptor pipe = pipeHolding(bytes);
    RecordingTarget target;
    target.stopAt = 100;
    EXPECT_FALSE(readToEnd(pipe.get(), target, 64));
    EXPECT_EQ(target.sizes.back(), 128u) << "no read after the one that reached 100 bytes";
    EXPECT_EQ(target.read(), bytes.substr(0, 128));
}

TEST(PosixFile, ReadOnlyMeansOwnerWriteBitClear)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    EXPECT_FALSE(isReadOnlyFile(path));
    writeBytes(path, "x");
    EXPECT_FALSE(isReadOnlyFile(path));
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(isReadOnlyFile(path));
}

TEST(PosixFile, ReadReportsWhy)
{
    TemporaryFolder folder;
    std::string bytes;
    EXPECT_EQ(readFileBytes(folder.file("missing.xml"), bytes),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(readFileBytes(folder.path().string(), bytes), std::errc::is_a_directory);
    EXPECT_EQ(readFileBytes(folder.path().string(), bytes, true),
              std::errc::operation_not_supported);
    writeBytes(folder.file("config.xml"), "<a/>");
    EXPECT_FALSE(readFileBytes(folder.file("config.xml"), bytes, true));
    EXPECT_EQ(bytes, "<a/>");
    // A bound: exactly as large is read, larger (a file or a stream without end) is not.
    EXPECT_FALSE(readFileBytes(folder.file("config.xml"), bytes, false, 4));
    EXPECT_EQ(readFileBytes(folder.file("config.xml"), bytes, false, 3), std::errc::file_too_large);
    EXPECT_EQ(readFileBytes("/dev/zero", bytes, false, 1 << 20), std::errc::file_too_large);
    EXPECT_LE(bytes.size(), std::size_t(1) << 20);
}

} // namespace
