/*
 * Feeds the same bytes to ReadInputText through a regular file, a FIFO and a pipe in place of
 * standard input, and expects the same text, encoding and faults from each. For the two streams a
 * StreamWriter thread writes while the test's own thread reads, in small paced chunks where
 * characters are to be cut between reads. The reading end has to be closed before that thread is
 * joined, or a reading that stopped early would leave the test waiting for ever. The later tests
 * add a StreamLimit, past which a stream is spooled to a folder undecoded instead of being held as
 * text.
 */
#include "cli/InputText.h"

#include "files/PosixFile.h"

#include "tests/support/EncodedTestText.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>

using namespace std::chrono_literals;
using namespace std::string_literals;

namespace {

// Keywords with Cyrillic letters, the two-byte "№" and the three-byte "€" of UTF-8.
const std::string Keywords = "\xEA\xEB\xFE\xF7 \xB9" // ключ №
                             "5\r\n\xF6\xE5\xED\xE0 \x88"
                             "10\r\nplain words\r\n\xD0\xE5\xE4\xEA\xE8\xE9 \xA8\xB8\r\n";

// The whole-text reader's EncodingError message for bytes, or "" when they decode.
std::string decodeFault(std::string bytes, TextEncoding requested, bool given,
                        const std::string &name)
{
    TextEncoding found = requested;
    try {
        // Decoding overwrites its buffer, so bytes is taken by value and the caller's copy stays
        // fit for further use.
        DecodeToCp1251InPlace(bytes.data(), bytes.size(), requested, name, found, given);
    } catch (const EncodingError &e) {
        return e.what();
    }
    return {};
}

// Writes bytes to a stream from a thread of its own, then closes it. Paced, each chunk goes
// only once the last was taken, so that every read of the other end gets one chunk; it stops
// when the reader has gone.
class StreamWriter
{
public:
    // The stream is opened by the thread and not by the caller, because opening a FIFO for writing
    // blocks until someone opens it for reading. Done on the test's thread, which is also the
    // reader, it would never return.
    StreamWriter(std::function<int()> open, std::string bytes, std::vector<std::size_t> chunks = {})
        : m_thread([open = std::move(open), bytes = std::move(bytes), chunks = std::move(chunks)] {
            // A reader that stops early makes a write fail; that must end no test.
            std::signal(SIGPIPE, SIG_IGN);
            // Owned by the thread's function, so every way out of it closes the stream. The reader
            // needs that to see the end of its input.
            const FileDescriptor out(open());
            if (chunks.empty()) {
                WriteAll(out.get(), bytes);
                return;
            }
            // The chunk sizes are used round and round, the last one cut to what is left: sizes 3,
            // 11 and 2 send 20 bytes as 3, 11, 2, 3 and 1.
            for (std::size_t at = 0, i = 0; at < bytes.size(); ++i) {
                const std::size_t size = std::min(chunks[i % chunks.size()], bytes.size() - at);
                if (WriteAll(out.get(), std::string_view(bytes).substr(at, size)) != 0 ||
                    !takenByReader(out.get()))
                    return;
                at += size;
            }
        })
    { }
    // Waits for the thread, so the reader must by now have taken everything or closed its end.
    // Otherwise the thread could hang in a write to a full pipe, and the join with it.
    ~StreamWriter() { m_thread.join(); }

private:
    // Waits until the pipe is empty, and gives false when the reader has gone. Without this wait
    // several chunks could pile up in the pipe and arrive in a single read.
    static bool takenByReader(int fd)
    {
        for (;;) {
            int held = 0;
            pollfd gone {fd, 0, 0};
            // No events are asked for, so poll reports only errors and hang-ups, which at a
            // writing end mean that the reader has closed. The timeout of 0 makes it a glance and
            // not a wait.
            if (::ioctl(fd, FIONREAD, &held) != 0 || ::poll(&gone, 1, 0) != 0)
                return false;
            if (held == 0)
                return true;
            std::this_thread::sleep_for(50us);
        }
    }

    std::thread m_thread;
};

// Standard input as a program gets it from a pipe.
struct PipedInput
{
    std::FILE *in = nullptr;
    // Not closed by this struct: the StreamWriter that is given the descriptor owns it from then
    // on.
    int writer = -1;
    PipedInput()
    {
        int ends[2];
        EXPECT_EQ(::pipe(ends), 0);
        in = ::fdopen(ends[0], "r");
        writer = ends[1];
    }
    ~PipedInput() { close(); }
    // Before the writer is waited for: a reading that stopped early leaves it a pipe to fill.
    void close()
    {
        // The pointer is cleared as the stream is closed, so the destructor can call this again
        // after ClosedFirst has done so without closing twice.
        if (in)
            std::fclose(std::exchange(in, nullptr));
    }
};

// Closes the reading end of a pipe when it goes, whatever ends the reading.
struct ClosedFirst
{
    PipedInput &piped;
    ~ClosedFirst() { piped.close(); }
};

struct Fifo
{
    // Must stay above path, whose initializer uses it: members are initialized in the order of
    // their declaration.
    TemporaryFolder folder;
    std::string path = folder.file("keywords.fifo");
    Fifo() { EXPECT_EQ(::mkfifo(path.c_str(), 0600), 0); }
    std::function<int()> writer() const
    {
        // The path is copied into the function, which runs on the writer's thread and so does not
        // reach into this object.
        return [path = path] {
            return ::open(path.c_str(), O_WRONLY);
        };
    }
};

// How a test hands the input over: a regular file, a FIFO or standard input.
enum class Source { File, Fifo, StandardInput };

const char *nameOf(Source source)
{
    switch (source) {
    case Source::File:
        return "a regular file";
    case Source::Fifo:
        return "a FIFO";
    case Source::StandardInput:
        return "standard input";
    }
    return "";
}

// Reads bytes through the source, in paced chunks when given.
InputText readThrough(Source source, const std::string &bytes, TextEncoding requested, bool given,
                      std::string &name, const std::vector<std::size_t> &chunks = {},
                      const StreamLimit *limit = nullptr)
{
    switch (source) {
    // The folder goes when this block is left, so after the return the name is good only for
    // comparing messages. The chunks play no part for a file.
    case Source::File: {
        TemporaryFolder folder;
        name = folder.file("keywords.txt");
        writeBytes(name, bytes);
        return ReadInputText(name, nullptr, requested, given, limit);
    }
    case Source::Fifo: {
        Fifo fifo;
        // Set before the reading starts, since that may throw, and the caller's handler then needs
        // the name to build the message it expects.
        name = fifo.path;
        StreamWriter writer(fifo.writer(), bytes, chunks);
        return ReadInputText(fifo.path, nullptr, requested, given, limit);
    }
    case Source::StandardInput: {
        PipedInput piped;
        name = "standard input";
        StreamWriter writer([&] { return piped.writer; }, bytes, chunks);
        // Declared after the writer and so destroyed before it: the reading end closes first, a
        // writer stuck in a full pipe gets its error, and only then is its thread joined. Swapping
        // the two lines could hang any test whose reading fails early.
        const ClosedFirst closed {piped};
        return ReadInputText("-", piped.in, requested, given, limit);
    }
    }
    return {};
}

TEST(InputText, ReadsAFileAFifoAndStandardInputInEveryEncoding)
{
    std::string text;
    for (int i = 0; i < 5; ++i)
        text += Keywords;
    // Tiny chunks first, so that the byte-order mark and the characters of every width are
    // cut between reads.
    const std::vector<std::size_t> chunks = {1, 2, 3, 5, 1, 4, 7};
    for (const EncodingCase &e : Encodings) {
        const std::string bytes = EncodedText(text, e.written, e.mark);
        for (const Source source : {Source::File, Source::Fifo, Source::StandardInput}) {
            for (const bool paced : {false, true}) {
                // A regular file has no writer to pace, so the second round would only repeat the
                // first.
                if (source == Source::File && paced)
                    continue;
                SCOPED_TRACE(std::string(e.what) + " from " + nameOf(source) +
                             (paced ? " in tiny chunks" : ""));
                std::string name;
                const InputText read = readThrough(source, bytes, e.requested, e.given, name,
                                                   paced ? chunks : std::vector<std::size_t>());
                // Whatever the encoding of the input, the text comes out in Windows-1251, the
                // encoding Keywords is written in.
                EXPECT_EQ(read.text, text);
                EXPECT_EQ(read.encoding, e.written);
                EXPECT_FALSE(read.spooled);
            }
        }
    }
}

TEST(InputText, AFaultIsNamedByItsLineWhereverTheReadingStops)
{
    struct Case
    {
        const char *what;
        std::string bytes;
        TextEncoding requested;
        bool given;
        const char *line;
    };
    const std::string lines = EncodedText(Keywords, TextEncoding::Utf8);
    const std::string utf16 = EncodedText(Keywords, TextEncoding::Utf16LE, true);
    const Case cases[] = {
        {"invalid UTF-8", lines + "ok\xFF\r\nmore\r\n", TextEncoding::Utf8, true, "line 5:"},
        {"UTF-8 cut short", lines + lines + "\xD0", TextEncoding::Utf8, true, "line 9:"},
        {"a NUL in Windows-1251", Keywords + "a\n\nb\0c\r\n"s, TextEncoding::Cp1251, false,
         "line 7:"},
        {"a lone surrogate in UTF-16",
         utf16 + "\x00\xD8"s + EncodedText("x\r\n", TextEncoding::Utf16LE), TextEncoding::Cp1251,
         false, "line 5:"},
        {"an odd byte of UTF-16", utf16 + "x", TextEncoding::Cp1251, false, "line 5:"},
    };
    // The odd sizes cut the two-byte units of UTF-16 between reads, so a fault must still be found
    // when its bytes arrive apart.
    const std::vector<std::size_t> chunks = {3, 11, 2};
    for (const Case &c : cases) {
        for (const Source source : {Source::File, Source::Fifo, Source::StandardInput}) {
            SCOPED_TRACE(std::string(c.what) + " from " + nameOf(source));
            std::string name;
            try {
                readThrough(source, c.bytes, c.requested, c.given, name,
                            source == Source::File ? std::vector<std::size_t>() : chunks);
                ADD_FAILURE() << "read without a fault";
            } catch (const EncodingError &e) {
                // The whole-text reader gets the same bytes under the same name, so a stream read
                // in pieces must give its very message, line number included.
                const std::string expected = decodeFault(c.bytes, c.requested, c.given, name);
                EXPECT_EQ(e.what(), expected);
                // Searching backwards from position 0 can match only there, so this checks that
                // the message begins with the name.
                EXPECT_EQ(expected.rfind(name, 0), 0u) << expected;
                // Both readers could be wrong in the same way, so the line is also checked against
                // the number written out in the case.
                EXPECT_NE(expected.find(c.line), std::string::npos) << expected;
            }
        }
    }
}

// The message of the Error the call throws, or "" when it throws none.
template<typename Error, typename Call>
std::string thrown(Call &&call)
{
    // Only the named type is caught. An exception of any other type leaves the function and fails
    // the test.
    try {
        call();
    } catch (const Error &e) {
        return e.what();
    }
    return {};
}

TEST(InputText, RefusesWhatIsNoText)
{
    TemporaryFolder folder;
    const std::string missing = folder.file("missing.txt");
    const std::string path = folder.path().string();
    const auto reading = [](const std::string &name, TextEncoding requested, bool given) {
        // Captured by value, because the returned function is called after the parameters of this
        // one have gone.
        return [=] {
            ReadInputText(name, nullptr, requested, given);
        };
    };
    // Only the beginning is compared, and what follows the colon is left open.
    EXPECT_EQ(thrown<InputError>(reading(missing, TextEncoding::Cp1251, false))
                  .rfind("cannot open '" + missing + "': ", 0),
              0u);
    // The path is that of the folder itself: it exists, so the fault is in reading it and not in
    // opening it.
    EXPECT_EQ(thrown<InputError>(reading(path, TextEncoding::Cp1251, false))
                  .rfind("cannot read '" + path + "': ", 0),
              0u);
    // A device that never ends is refused at its first stretch, not read into memory.
    EXPECT_EQ(thrown<EncodingError>(reading("/dev/zero", TextEncoding::Utf8, true))
                  .rfind("/dev/zero, line 1: a NUL byte", 0),
              0u);
    // A device that ends is read as it is.
    EXPECT_TRUE(ReadInputText("/dev/null", nullptr, TextEncoding::Cp1251, false).text.empty());
}

TEST(InputText, AStreamLargerThanItsLimitIsSpooledUndecoded)
{
    TemporaryFolder spool;
    const StreamLimit limit {100000, spool.path().string(), {}};
    std::string text;
    // Counted in Windows-1251. In UTF-16 the stream is twice as long, over 800000 bytes against a
    // limit of 100000.
    while (text.size() < 400000)
        text += Keywords;
    const std::string bytes = EncodedText(text, TextEncoding::Utf16LE, true);
    for (const Source source : {Source::Fifo, Source::StandardInput}) {
        SCOPED_TRACE(nameOf(source));
        std::string name;
        const InputText read =
            readThrough(source, bytes, TextEncoding::Cp1251, false, name, {}, &limit);
        // Stops the test here when there is no spool, since the lines below go through the
        // pointer.
        ASSERT_TRUE(read.spooled);
        EXPECT_TRUE(read.text.empty());
        EXPECT_EQ(read.bytes.size(), 0u);
        EXPECT_FALSE(read.spoolCutAtFault);
        EXPECT_EQ(read.spooled->folder(), limit.temporaryFolder);
        // Must be equal before the bytes are read back, as the buffer below is sized from the
        // input and not from the spool.
        ASSERT_EQ(read.spooled->size(), bytes.size());
        std::string spooled(bytes.size(), '\0');
        read.spooled->readStart(spooled.data(), spooled.size());
        EXPECT_TRUE(spooled == bytes) << "the bytes as they came, mark and all";
    }
    // The limit is for streams: a file's size is known before it is read.
    std::string name;
    const InputText file =
        readThrough(Source::File, bytes, TextEncoding::Cp1251, false, name, {}, &limit);
    EXPECT_FALSE(file.spooled);
    // The file was longer than the limit too, and yet came back whole and decoded, one byte for
    // each character.
    EXPECT_EQ(file.text.size(), text.size());
}

TEST(InputText, SpoolingStopsAfterTheStretchWithAFault)
{
    TemporaryFolder spool;
    const StreamLimit limit {100000, spool.path().string(), {}};
    std::string text;
    while (text.size() < 400000)
        text += Keywords;
    const std::string valid = EncodedText(text, TextEncoding::Utf8);
    // The fault comes after more than 400000 valid bytes, well past the limit, so spooling has
    // begun when it is met. The three copies behind it leave enough unread for an early stop to
    // show in the size.
    const std::string bytes = valid + "\xFF" + valid + valid + valid;
    std::string name;
    const InputText read =
        readThrough(Source::StandardInput, bytes, TextEncoding::Utf8, true, name, {}, &limit);
    ASSERT_TRUE(read.spooled);
    EXPECT_TRUE(read.spoolCutAtFault);
    // Enough for the reading of the spool to find the fault, not the rest of the stream.
    ASSERT_GT(read.spooled->size(), valid.size());
    EXPECT_LT(read.spooled->size(), bytes.size());
    std::string spooled(read.spooled->size(), '\0');
    read.spooled->readStart(spooled.data(), spooled.size());
    // What was spooled is an unchanged beginning of the stream, wherever the stop fell.
    EXPECT_TRUE(spooled == bytes.substr(0, spooled.size()));
}

TEST(InputText, ASpoolFolderThatCannotHoldItIsAnErrorNamingIt)
{
    TemporaryFolder folder;
    // The folder's name is never created, and the 5000 bytes sent below are over the limit of
    // 1000, so the reader has to try to spool there.
    const StreamLimit limit {1000, folder.file("missing"), {}};
    try {
        std::string name;
        readThrough(Source::StandardInput, std::string(5000, 'a'), TextEncoding::Cp1251, false,
                    name, {}, &limit);
        FAIL() << "spooled into a missing folder";
    } catch (const std::system_error &e) {
        EXPECT_NE(std::string(e.what()).find(limit.temporaryFolder), std::string::npos) << e.what();
    }
}

TEST(InputText, LooksLikeUtf8OnlyWhenReadAsWindows1251)
{
    const std::string cyrillic = EncodedText(Keywords, TextEncoding::Utf8);
    struct Case
    {
        const char *what;
        std::string bytes;
        TextEncoding requested;
        bool given;
        bool expected;
    };
    // The answer is true just for bytes that are valid UTF-8, hold something beyond ASCII and were
    // read as Windows-1251. One bad byte is enough to turn it to false, and \xC0 can occur nowhere
    // in valid UTF-8.
    const Case cases[] = {
        {"UTF-8 letters read as Windows-1251", cyrillic, TextEncoding::Cp1251, false, true},
        {"UTF-8 letters read as UTF-8", cyrillic, TextEncoding::Utf8, true, false},
        {"ASCII alone", "plain\r\nwords\r\n", TextEncoding::Cp1251, false, false},
        {"Windows-1251 letters", Keywords, TextEncoding::Cp1251, false, false},
        {"UTF-8 with one byte that is not", cyrillic + "\xC0\r\n", TextEncoding::Cp1251, false,
         false},
        {"UTF-16 by its mark", EncodedText(Keywords, TextEncoding::Utf16LE, true),
         TextEncoding::Cp1251, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        std::string name;
        // A regular file is enough here, since this test varies the bytes and the encoding and not
        // the way they arrive.
        EXPECT_EQ(readThrough(Source::File, c.bytes, c.requested, c.given, name).looksLikeUtf8,
                  c.expected);
    }
}

} // namespace
