/*
 * Checks that NumberedPieces gives the same pieces and running line numbers on every reading, and
 * throws InputError once the file has changed since the first. The fixture writes a keyword file
 * and opens it as a LargeInput; each test wraps that in a NumberedPieces and reads it through once
 * before reading again or changing the file.
 */
#include "filerun/FileToFileRun.h"
#include "filerun/InputError.h"

#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <functional>
#include <string>

namespace {

// Keywords enough for a few dozen pieces of the smallest size.
std::string keywords()
{
    // Comes to 2,755,600 bytes, about 42 pieces of 65,536, so the fixed offsets the tests change
    // lie inside it.
    std::string text;
    for (int i = 0; i < 200000; ++i)
        text += "keyword " + std::to_string(i % 5000) + "\r\n";
    return text;
}

// Reads every piece; the text of each, joined.
std::string readAll(NumberedPieces &pieces)
{
    // The bar marks where each piece ends, so two readings compare equal only if they were also
    // cut alike.
    std::string all;
    pieces.rewind();
    while (pieces.next())
        all.append(pieces.piece().text()).append("|");
    return all;
}

class NumberedPiecesTest : public ::testing::Test
{
protected:
    void SetUp() override
    {
        m_path = m_folder.file("in.txt");
        const std::string text = keywords();
        const int fd = ::open(m_path.c_str(), O_CREAT | O_TRUNC | O_WRONLY, 0600);
        ASSERT_EQ(::write(fd, text.data(), text.size()), ssize_t(text.size()));
        ::close(fd);
        // Opened for writing too, because the tests change the file through this descriptor.
        m_fd = ::open(m_path.c_str(), O_RDWR);
        m_input.emplace(m_fd, 0, text.size(), "in.txt", TextEncoding::Cp1251, false, 1 << 16);
    }
    void TearDown() override { ::close(m_fd); }

    TemporaryFolder m_folder;
    std::string m_path;
    int m_fd = -1;
    std::optional<LargeInput> m_input;
};

TEST_F(NumberedPiecesTest, ReadsTheSameEachTimeAndNumbersThePieces)
{
    NumberedPieces pieces(*m_input);
    const std::string first = readAll(pieces);
    EXPECT_EQ(readAll(pieces), first);
    pieces.rewind();
    uint64_t line = 0;
    while (pieces.next()) {
        EXPECT_EQ(pieces.firstLine(), line);
        line += pieces.piece().count();
    }
    EXPECT_EQ(line, 200000u);
}

TEST_F(NumberedPiecesTest, AFileChangedBetweenReadingsIsRefused)
{
    // The text holds no X, so that write does alter a byte; the appended line lies past the size
    // given to m_input.
    const std::function<void(int)> changes[] = {
        [](int fd) { ASSERT_EQ(::pwrite(fd, "X", 1, 500000), 1); }, // the same length
        [](int fd) { ASSERT_EQ(::ftruncate(fd, 400000), 0); },
        [](int fd) { ASSERT_EQ(::pwrite(fd, "more\r\n", 6, ::lseek(fd, 0, SEEK_END)), 6); },
    };
    for (const auto &change : changes) {
        // Writes the whole file out again, since the previous change spoiled it.
        SetUp();
        NumberedPieces pieces(*m_input);
        readAll(pieces);
        change(m_fd);
        try {
            readAll(pieces);
            ADD_FAILURE() << "a changed file was read again";
        } catch (const InputError &e) {
            EXPECT_STREQ(e.what(), "cannot read 'in.txt': it changed while it was read");
        }
        TearDown();
    }
}

TEST_F(NumberedPiecesTest, APieceChangedWhileTheFileIsReadAgainIsRefused)
{
    NumberedPieces pieces(*m_input);
    readAll(pieces);
    pieces.rewind();
    ASSERT_TRUE(pieces.next());
    // After the file's own check, before the later pieces are read: only their bytes tell.
    ASSERT_EQ(::pwrite(m_fd, "X", 1, 2000000), 1);
    // The changed byte lies some 30 pieces in, so many calls to next() may succeed before one
    // throws.
    EXPECT_THROW(
        {
            while (pieces.next()) { }
        },
        InputError);
}

} // namespace
