/*
 * Exercises ReadToEnd, ReadAt, ReadFileBytes and IsReadOnlyFile on real pipes and temporary files.
 * ReadToEnd asks a target for room, reads into it and reports the bytes through arrived, whose
 * answer decides whether it goes on; RecordingTarget notes those calls so that the tests can
 * compare them. Pipes stand for streams, either filled and closed beforehand or held open so that
 * a read waits. The waiting tests run ReadToEnd in a second thread and join it before they look at
 * the target or the error, which both threads share.
 */
#include "files/PosixFile.h"

#include "files/IoCancellation.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <pthread.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace {

// Gathers what ReadToEnd reads into a string, noting each read; stops once it holds stopAt
// bytes.
struct RecordingTarget : ReadTarget
{
    std::string bytes;
    std::vector<std::size_t> sizes;
    std::vector<bool> streams;
    std::size_t stopAt = std::string::npos;
    std::size_t used = 0;

    // The capacity counts from the start of the buffer, bytes already read included, so the span
    // returned is what lies behind used. The buffer never shrinks here, and a later resize may
    // move it, so a span is good only until the next call.
    std::span<char> room(std::size_t capacity) override
    {
        bytes.resize(std::max(bytes.size(), capacity));
        return std::span<char>(bytes).subspan(used);
    }
    // Stores the running total, not the size of the single read: reads of 16, 16 and 32 bytes give
    // 16, 32, 64. Returning false asks ReadToEnd to stop.
    bool arrived(std::size_t count, bool stream) override
    {
        used += count;
        sizes.push_back(used);
        streams.push_back(stream);
        return used < stopAt;
    }
    // Cuts off the room that was handed out but not filled.
    std::string read() const { return bytes.substr(0, sizes.empty() ? 0 : sizes.back()); }
};

std::string pattern(std::size_t size)
{
    // A period of 23 shares no factor with the power-of-two rooms, so a block that is repeated,
    // dropped or shifted by such a size changes the text.
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// A pipe already holding bytes, its writing end closed: reads return what the room allows.
FileDescriptor pipeHolding(const std::string &bytes)
{
    // Everything is written before anyone reads, so bytes must fit in the pipe's buffer; a larger
    // write would block here for good.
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
        EXPECT_FALSE(ReadToEnd(pipe.get(), target, 16));
        EXPECT_EQ(target.read(), bytes);
        // With rooms doubling from 16, twelve full ones reach 32768 bytes and 50000 needs one
        // more, well above the five asked for.
        EXPECT_GT(target.sizes.size(), 5u) << "the room starts small and doubles";
        EXPECT_EQ(target.streams.front(), true);
    }
    TemporaryFolder folder;
    const std::string path = folder.file("keywords.txt");
    writeBytes(path, bytes);
    const FileDescriptor file(::open(path.c_str(), O_RDONLY));
    RecordingTarget target;
    EXPECT_FALSE(ReadToEnd(file.get(), target, 16));
    EXPECT_EQ(target.read(), bytes);
    // One entry holding the full size means that the file came in a single read in spite of the
    // starting room of 16, and that the end of the file was not reported as an arrival of zero
    // bytes.
    EXPECT_EQ(target.sizes, std::vector<std::size_t>({bytes.size()}));
    EXPECT_EQ(target.streams, std::vector<bool>({false}));
}

TEST(PosixFile, ReadToEndStopsWhenTheTargetSaysSo)
{
    const std::string bytes = pattern(50000);
    const FileDescriptor pipe = pipeHolding(bytes);
    RecordingTarget target;
    target.stopAt = 100;
    EXPECT_FALSE(ReadToEnd(pipe.get(), target, 64));
    // The first read fills 64 bytes, which is below 100, so reading goes on; the second brings the
    // total to 128 and arrived returns false. Stopping works by whole reads, so more than stopAt
    // bytes can arrive.
    EXPECT_EQ(target.sizes.back(), 128u) << "no read after the one that reached 100 bytes";
    EXPECT_EQ(target.read(), bytes.substr(0, 128));
}

// A pipe whose writing end stays open, so that a read of it waits.
struct OpenPipe
{
    // A negative number marks an end as closed, which lets a test close the writer early without
    // the destructor closing that number a second time.
    int ends[2] = {-1, -1};
    OpenPipe() { EXPECT_EQ(::pipe(ends), 0); }
    ~OpenPipe()
    {
        closeWriter();
        ::close(ends[0]);
    }
    void closeWriter()
    {
        if (ends[1] >= 0)
            ::close(ends[1]);
        ends[1] = -1;
    }
};

// A handler has to exist: SIGUSR1 would end the process by default, and an ignored signal would
// not interrupt a read.
void ignoreSignal(int) { }

TEST(PosixFile, ReadToEndMakesAReadCutShortBySignalAgain)
{
    // Installed without SA_RESTART, so that the signal makes the waiting read fail with EINTR.
    struct sigaction handler
    {
    };
    handler.sa_handler = ignoreSignal;
    struct sigaction saved
    {
    };
    ASSERT_EQ(::sigaction(SIGUSR1, &handler, &saved), 0);
    IoCancellation cancellation;
    // A null pointer takes the path without a cancellation, the other one waits with it; both have
    // to survive the interruption.
    for (const IoCancellation *cancel : {static_cast<IoCancellation *>(nullptr), &cancellation}) {
        SCOPED_TRACE(cancel ? "waiting with a cancellation" : "plain read");
        OpenPipe pipe;
        RecordingTarget target;
        std::error_code error;
        std::thread reader([&] { error = ReadToEnd(pipe.ends[0], target, 16, cancel); });
        // Gives the reader time to block in its wait. A signal that came sooner would be handled
        // before the read, and the test would pass without an interrupted one.
        std::this_thread::sleep_for(std::chrono::milliseconds(100));
        ::pthread_kill(reader.native_handle(), SIGUSR1);
        // Leaves time for the interrupted call to return before there is data, so that the bytes
        // below can only come from a repeated read.
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        ASSERT_EQ(::write(pipe.ends[1], "abc", 3), 3);
        // Closing the writer gives the reader its end of stream; without it ReadToEnd would wait
        // on and the join would never return.
        pipe.closeWriter();
        reader.join();
        EXPECT_FALSE(error) << error.message();
        EXPECT_EQ(target.read(), "abc");
    }
    ::sigaction(SIGUSR1, &saved, nullptr);
}

// Cancels the reading once the first bytes have arrived.
struct CancellingTarget : RecordingTarget
{
    IoCancellation *cancellation = nullptr;
    bool arrived(std::size_t count, bool stream) override
    {
        // Cancels first and then records as usual, so the read that triggered it still counts. The
        // base returns true here, as stopAt is unset, so it is the cancellation that ends the
        // reading.
        cancellation->cancel();
        return RecordingTarget::arrived(count, stream);
    }
};

TEST(PosixFile, ACancellationEndsTheReadingBetweenReadsAndWhileAStreamWaits)
{
    const std::string bytes = pattern(50000);
    TemporaryFolder folder;
    writeBytes(folder.file("keywords.txt"), bytes);
    const FileDescriptor file(::open(folder.file("keywords.txt").c_str(), O_RDONLY));
    const FileDescriptor pipe = pipeHolding(bytes);
    // The regular file can deliver all its bytes in the first read, the pipe just 16 of them; in
    // both cases the cancellation is reported, even if nothing was left to read.
    for (const int fd : {file.get(), pipe.get()}) {
        IoCancellation cancellation;
        CancellingTarget target;
        target.cancellation = &cancellation;
        EXPECT_EQ(ReadToEnd(fd, target, 16, &cancellation), std::errc::operation_canceled);
        EXPECT_EQ(target.sizes.size(), 1u) << "no read after the cancellation";
    }
    // A pipe that no one writes to: only the cancellation ends the wait.
    OpenPipe waiting;
    IoCancellation cancellation;
    RecordingTarget target;
    std::error_code error;
    std::thread reader([&] { error = ReadToEnd(waiting.ends[0], target, 16, &cancellation); });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    // Called from this thread while the reader waits, so cancel has to wake a wait in progress,
    // not merely be noticed before the next read.
    cancellation.cancel();
    reader.join();
    EXPECT_EQ(error, std::errc::operation_canceled);
    EXPECT_TRUE(target.sizes.empty());
}

TEST(PosixFile, ReadAtReadsARangeAndStopsAtTheEnd)
{
    const std::string bytes = pattern(100000);
    TemporaryFolder folder;
    writeBytes(folder.file("keywords.txt"), bytes);
    const FileDescriptor file(::open(folder.file("keywords.txt").c_str(), O_RDONLY));
    std::string range(70000, '\0');
    std::size_t read = 0;
    EXPECT_FALSE(ReadAt(file.get(), 1000, range, read));
    EXPECT_EQ(read, range.size());
    EXPECT_EQ(range, bytes.substr(1000, range.size()));
    EXPECT_EQ(::lseek(file.get(), 0, SEEK_CUR), 0) << "the descriptor's position is its own";
    // Past the end: what there is, and no error.
    EXPECT_FALSE(ReadAt(file.get(), 99000, range, read));
    // 100000 bytes less the offset 99000 leaves 1000. The range keeps its size of 70000, so the
    // count alone tells how much of it is valid.
    EXPECT_EQ(read, 1000u);
    EXPECT_EQ(range.substr(0, read), bytes.substr(99000));
    EXPECT_FALSE(ReadAt(file.get(), 200000, range, read));
    EXPECT_EQ(read, 0u);
}

TEST(PosixFile, ReadOnlyMeansOwnerWriteBitClear)
{
    TemporaryFolder folder;
    const std::string path = folder.file("config.xml");
    // A file that does not exist does not count as read-only.
    EXPECT_FALSE(IsReadOnlyFile(path));
    writeBytes(path, "x");
    EXPECT_FALSE(IsReadOnlyFile(path));
    fs::permissions(path, fs::perms::owner_write, fs::perm_options::remove);
    EXPECT_TRUE(IsReadOnlyFile(path));
}

TEST(PosixFile, ReadReportsWhy)
{
    TemporaryFolder folder;
    std::string bytes;
    EXPECT_EQ(ReadFileBytes(folder.file("missing.xml"), bytes),
              std::errc::no_such_file_or_directory);
    EXPECT_EQ(ReadFileBytes(folder.path().string(), bytes), std::errc::is_a_directory);
    // With the third argument true a folder gives a different error than without it, while a
    // regular file is still read.
    EXPECT_EQ(ReadFileBytes(folder.path().string(), bytes, true),
              std::errc::operation_not_supported);
    writeBytes(folder.file("config.xml"), "<a/>");
    EXPECT_FALSE(ReadFileBytes(folder.file("config.xml"), bytes, true));
    EXPECT_EQ(bytes, "<a/>");
    // A bound: exactly as large is read, larger (a file or a stream without end) is not.
    EXPECT_FALSE(ReadFileBytes(folder.file("config.xml"), bytes, false, 4));
    EXPECT_EQ(ReadFileBytes(folder.file("config.xml"), bytes, false, 3), std::errc::file_too_large);
    // The device never ends, so this returns only because the bound of 1048576 bytes stops the
    // reading; the bytes held after the failure stay within it too.
    EXPECT_EQ(ReadFileBytes("/dev/zero", bytes, false, 1 << 20), std::errc::file_too_large);
    EXPECT_LE(bytes.size(), std::size_t(1) << 20);
}

} // namespace
