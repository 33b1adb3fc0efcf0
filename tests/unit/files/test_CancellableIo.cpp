/*
 * Exercises reads and writes that can be canceled, on regular files and above all on FIFOs, where
 * either side may wait for the other without end. The test thread makes the call under test, while
 * a second thread plays the late peer, the peer that leaves, or the canceller. Both share the
 * cancellation, the byte strings and the FIFO by reference, so the second thread is joined before
 * the results are checked and before those locals go away. Elapsed time shows whether a call
 * really waited and whether it heard the cancellation.
 */
#include "files/CancellableIo.h"

#include "files/IoCancellation.h"
#include "files/PosixFile.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <string>
#include <thread>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// The text repeats every 23 bytes, 'a' to 'w'. As 23 divides no power of two, a lost or doubled
// block shifts what follows and the comparison fails: 4096 bytes, for one, shift it by 2 letters.
std::string pattern(std::size_t size)
{
    std::string text(size, '\0');
    for (std::size_t i = 0; i < size; ++i)
        text[i] = static_cast<char>('a' + i % 23);
    return text;
}

// Long enough for a wait to be seen, short beside a cancellation that went unheard.
constexpr auto Late = 150ms;

// How long a call took.
template<typename Call>
std::chrono::milliseconds timed(Call &&call)
{
    // The steady clock can't be set back during the call, and the cast drops the fraction of a
    // millisecond.
    const auto start = std::chrono::steady_clock::now();
    call();
    return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                 start);
}

// The order of the members matters: path is built from folder, so folder has to be declared first,
// and it also outlives path. The FIFO exists once the constructor is done, before a test starts a
// thread that opens it.
struct Fifo
{
    TemporaryFolder folder;
    std::string path = folder.file("keywords.fifo");
    Fifo() { EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); }
};

TEST(CancellableIo, ReadsARegularFileWhole)
{
    TemporaryFolder folder;
    const std::string bytes = pattern(300000); // several reads
    writeBytes(folder.file("keywords.txt"), bytes);
    IoCancellation cancellation;
    std::atomic<std::size_t> arrived = 0;
    // Filled beforehand to show that a read replaces the old content and doesn't append to it.
    std::string read = "left over";
    const CancellableReadResult result =
        ReadFileCancellably(folder.file("keywords.txt"), read, cancellation, arrived);
    EXPECT_FALSE(result.error) << result.error.message();
    EXPECT_TRUE(result.refusal.empty());
    EXPECT_FALSE(result.canceled);
    EXPECT_EQ(read, bytes);
    EXPECT_EQ(arrived.load(), bytes.size());

    // read still holds the 300000 bytes from above, so the check below shows that a failed open
    // empties it too.
    const CancellableReadResult missing =
        ReadFileCancellably(folder.file("missing.txt"), read, cancellation, arrived);
    EXPECT_EQ(missing.error, std::errc::no_such_file_or_directory);
    EXPECT_TRUE(read.empty());
}

TEST(CancellableIo, WaitsForTheLateWriterOfAFifo)
{
    Fifo fifo;
    const std::string bytes = pattern(200000); // more than the pipe holds
    // The blocking open waits until the other side opens the FIFO for reading. The descriptor has
    // to be closed when the lambda ends, as the reader sees the end of the data only after the
    // last writer has closed.
    std::thread writer([&] {
        std::this_thread::sleep_for(Late);
        const FileDescriptor out(::open(fifo.path.c_str(), O_WRONLY));
        EXPECT_EQ(WriteAll(out.get(), bytes), 0);
    });
    IoCancellation cancellation;
    std::atomic<std::size_t> arrived = 0;
    std::string read;
    const CancellableReadResult result =
        ReadFileCancellably(fifo.path, read, cancellation, arrived);
    writer.join();
    EXPECT_FALSE(result.error) << result.error.message();
    EXPECT_FALSE(result.canceled);
    EXPECT_EQ(read.size(), bytes.size()) << "a FIFO with no writer yet is not an empty file";
    EXPECT_EQ(read, bytes);
}

TEST(CancellableIo, ACancellationEndsTheWaitForAWriterThatNeverComes)
{
    Fifo fifo;
    IoCancellation cancellation;
    std::atomic<std::size_t> arrived = 0;
    std::string read;
    CancellableReadResult result;
    // Started before the clock in timed, so its sleep can begin a little earlier than the
    // measurement. That is why the lower bound below allows 10 ms less than Late.
    std::thread canceller([&] {
        std::this_thread::sleep_for(Late);
        cancellation.cancel();
    });
    const auto took =
        timed([&] { result = ReadFileCancellably(fifo.path, read, cancellation, arrived); });
    canceller.join();
    EXPECT_TRUE(result.canceled);
    EXPECT_FALSE(result.error) << result.error.message();
    EXPECT_TRUE(read.empty());
    EXPECT_GE(took, Late - 10ms) << "it waited for the cancellation";
    EXPECT_LT(took, Late + 2s) << "and ended soon after it";
}

TEST(CancellableIo, RefusesAFolderAndADeviceBeforeAnyByte)
{
    TemporaryFolder folder;
    struct Case
    {
        std::string path;
        std::string refusal;
    };
    // /dev/zero never reaches an end, so a read that didn't refuse it up front would go on filling
    // memory. The counter at 0 shows that the refusal came before any data.
    for (const Case &c : {Case {folder.path().string(), "A folder, not a file of keywords."},
                          Case {"/dev/zero", "A device, not a file of keywords."}}) {
        SCOPED_TRACE(c.path);
        IoCancellation cancellation;
        std::atomic<std::size_t> arrived = 0;
        std::string read;
        const CancellableReadResult result =
            ReadFileCancellably(c.path, read, cancellation, arrived);
        EXPECT_EQ(result.refusal, c.refusal);
        EXPECT_FALSE(result.error);
        EXPECT_FALSE(result.canceled);
        EXPECT_TRUE(read.empty());
        EXPECT_EQ(arrived.load(), 0u);
    }
}

TEST(CancellableIo, WritesAFifoForALateReader)
{
    Fifo fifo;
    const std::string bytes = pattern(1 << 20); // many times what the pipe holds
    std::string received;
    std::thread reader([&] {
        std::this_thread::sleep_for(Late);
        EXPECT_FALSE(ReadFileBytes(fifo.path, received));
    });
    IoCancellation cancellation;
    std::atomic<std::size_t> written = 0;
    // Starts as true, so the check below passes only if the call itself sets it to false.
    bool canceled = true;
    const std::error_code error =
        WriteFifoCancellably(fifo.path, bytes, cancellation, written, canceled);
    reader.join();
    EXPECT_FALSE(error) << error.message();
    EXPECT_FALSE(canceled);
    EXPECT_EQ(written.load(), bytes.size());
    EXPECT_EQ(received, bytes);
}

TEST(CancellableIo, ACancellationEndsAWriteThatWaits)
{
    const std::string bytes = pattern(1 << 20);
    // No reader at all, and a reader that opened the FIFO but takes nothing: both waits end.
    for (const bool readerOpens : {false, true}) {
        SCOPED_TRACE(readerOpens ? "a reader that takes nothing" : "no reader");
        Fifo fifo;
        // O_NONBLOCK lets the open for reading return at once though no writer is there; without
        // it this thread would hang before it got to the write. With this reader the write fills
        // the pipe and then stalls, while without one it waits for the FIFO to be opened at the
        // other end.
        const FileDescriptor idle(readerOpens ? ::open(fifo.path.c_str(), O_RDONLY | O_NONBLOCK)
                                              : -1);
        IoCancellation cancellation;
        std::atomic<std::size_t> written = 0;
        bool canceled = false;
        std::error_code error;
        std::thread canceller([&] {
            std::this_thread::sleep_for(Late);
            cancellation.cancel();
        });
        const auto took = timed([&] {
            error = WriteFifoCancellably(fifo.path, bytes, cancellation, written, canceled);
        });
        canceller.join();
        EXPECT_TRUE(canceled);
        EXPECT_FALSE(error) << error.message();
        // Part of the data may have gone into the pipe before the cancellation, so the count is
        // only known to be short of the whole.
        EXPECT_LT(written.load(), bytes.size());
        EXPECT_GE(took, Late - 10ms);
        EXPECT_LT(took, Late + 2s);
    }
}

// Writing to a pipe that nobody reads raises SIGPIPE, which by default ends the process. Reaching
// the checks at all shows that it didn't, and the failure has to come back as broken_pipe, not as
// a cancellation.
TEST(CancellableIo, AReaderThatGoesAwayIsAnErrorAndEndsNoProcess)
{
    Fifo fifo;
    const std::string bytes = pattern(1 << 20);
    std::thread reader([&] {
        const FileDescriptor in(::open(fifo.path.c_str(), O_RDONLY));
        // Takes at most 1000 of the 1048576 bytes and then leaves. The rest is far more than a
        // pipe holds by default, so the writer can't be done before the reader is gone.
        char some[1000];
        EXPECT_GT(::read(in.get(), some, sizeof some), 0);
    });
    IoCancellation cancellation;
    std::atomic<std::size_t> written = 0;
    bool canceled = true;
    const std::error_code error =
        WriteFifoCancellably(fifo.path, bytes, cancellation, written, canceled);
    reader.join();
    EXPECT_EQ(error, std::errc::broken_pipe);
    EXPECT_FALSE(canceled);
    EXPECT_LT(written.load(), bytes.size());
}

TEST(CancellableIo, IsFifoFollowsLinks)
{
    Fifo fifo;
    const TemporaryFolder &folder = fifo.folder;
    writeBytes(folder.file("plain.txt"), "x");
    fs::create_symlink(fifo.path, folder.file("link.fifo"));
    EXPECT_TRUE(IsFifo(fifo.path));
    EXPECT_TRUE(IsFifo(folder.file("link.fifo")));
    EXPECT_FALSE(IsFifo(folder.file("plain.txt")));
    EXPECT_FALSE(IsFifo(folder.path().string()));
    // A path that doesn't exist is simply no FIFO; the caller gets false, not an error.
    EXPECT_FALSE(IsFifo(folder.file("missing")));
}

} // namespace
