#include "filerun/LargeInput.h"

#include "filerun/EncodingPolicy.h"
#include "filerun/InputError.h"
#include "text/ReadLinesInPlace.h"
#include "text/Trim.h"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <random>
#include <string>
#include <vector>

namespace {

using namespace std::string_literals;

// The bytes in a file of their own, for as long as it lives.
class TextFile
{
public:
    explicit TextFile(const std::string &bytes)
        : m_fd(::memfd_create("large-input", 0))
    {
        EXPECT_EQ(::write(m_fd, bytes.data(), bytes.size()), ssize_t(bytes.size()));
        m_size = bytes.size();
    }
    ~TextFile() { ::close(m_fd); }
    int fd() const { return m_fd; }
    uint64_t size() const { return m_size; }

private:
    int m_fd;
    uint64_t m_size = 0;
};

std::string repeated(std::string_view text, int times)
{
    std::string all;
    for (int i = 0; i < times; ++i)
        all += text;
    return all;
}

// The parts in a row (appended: a literal before a string makes GCC warn falsely).
std::string joined(std::initializer_list<std::string_view> parts)
{
    std::string all;
    for (const std::string_view part : parts)
        all += part;
    return all;
}

// The keywords of a text joined by '\n' (a final one adds none).
void appendKeywords(std::string_view text, std::vector<std::string> &keywords)
{
    for (std::size_t at = 0; at < text.size();) {
        const std::size_t end = std::min(text.find('\n', at), text.size());
        keywords.emplace_back(text.substr(at, end - at));
        at = end + 1;
    }
}

// The keywords of a single-byte text read whole, as the cleaner reads a list in memory.
std::vector<std::string> wholeKeywords(std::string text)
{
    text.resize(ReadLinesInPlace(text.data(), text.size()));
    std::vector<std::string> keywords;
    appendKeywords(TrimControls(text), keywords);
    return keywords;
}

struct Read
{
    std::vector<std::string> keywords;
    std::size_t pieces = 0;
    uint64_t largestPiece = 0; // of the input's bytes
};

Read readInPieces(const std::string &bytes, TextEncoding encoding, std::size_t pieceBytes,
                  std::size_t mostBytes = LargeInput::MostPieceBytes)
{
    const TextFile file(bytes);
    LargeInput input(file.fd(), 0, file.size(), "list.txt", encoding, true, pieceBytes, mostBytes);
    Read read;
    for (uint64_t done = 0; input.next(); done = input.done()) {
        appendKeywords(input.piece().text(), read.keywords);
        ++read.pieces;
        read.largestPiece = std::max(read.largestPiece, input.done() - done);
    }
    return read;
}

TEST(LargeInput, RunsOfBlanksAreCutWithinAPieceAndReadAsWhole)
{
    std::mt19937 random(3);
    std::string mixed;
    for (int i = 0; i < 200000; ++i)
        mixed += "\r\n\f a"[random() % 5];
    struct Case
    {
        const char *name;
        std::string text;
    } cases[] = {
        {"blank lf lines", joined({"a\n", repeated("\n", 50000), "b\n"})},
        {"blank cr lines", joined({"a", repeated("\r", 50000), "b"})},
        {"blank cr lf lines", joined({" x\r\n", repeated("\r\n", 30000), "y\r\n\r\n"})},
        {"blank lf cr lines", joined({"x", repeated("\n\r", 30000), "\ny"})},
        {"breaks of every kind, blanks and letters at random", mixed},
        {"only blank lines", repeated("\n", 100000)},
        {"blank ends longer than a piece, without a break",
         joined({repeated(" ", 30000), "k\tk", repeated("\t", 30000)})},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        const Read read = readInPieces(c.text, TextEncoding::Cp1251, 4096);
        EXPECT_EQ(read.keywords, wholeKeywords(c.text));
        EXPECT_GT(read.pieces, 10u);
        EXPECT_LE(read.largestPiece, 4096u);
    }
    // In UTF-16 the units are cut, never their bytes.
    std::string utf16 = "\xFF\xFE"
                        "a\0"s;
    for (int i = 0; i < 30000; ++i)
        utf16 += i % 3 ? "\n\0"s : "\r\0\n\0"s;
    utf16 += "b\0"s;
    const Read read = readInPieces(utf16, TextEncoding::Utf16LE, 4096);
    std::vector<std::string> expected = {"a"};
    expected.resize(30000);
    expected.push_back("b");
    EXPECT_EQ(read.keywords, expected);
    EXPECT_LE(read.largestPiece, 4096u);
}

TEST(LargeInput, AFaultAfterLongBlankEndsIsNamedByItsLine)
{
    for (const std::string &blanks :
         {repeated("\n", 50000), repeated("\r\n", 30000), repeated("\n\r\n \f", 20000)}) {
        std::string lines = blanks;
        lines.resize(ReadLinesInPlace(lines.data(), lines.size()));
        const std::string expected =
            "list.txt, line " + std::to_string(std::count(lines.begin(), lines.end(), '\n') + 2);
        const TextFile file(joined({blanks, "a\n\xFF"}));
        LargeInput input(file.fd(), 0, file.size(), "list.txt", TextEncoding::Utf8, true, 4096);
        try {
            while (input.next()) { }
            ADD_FAILURE() << "no error";
        } catch (const EncodingError &e) {
            EXPECT_EQ(std::string(e.what()).rfind(expected + ":", 0), 0u) << e.what();
        }
    }
}

TEST(LargeInput, ALineTooLongForAPieceIsNamedWithItsLengthAndNeverHeld)
{
    const std::string longLine(100000, 'k');
    // Below the most a piece holds, a long line is one piece.
    const Read read =
        readInPieces(joined({"a\n", longLine, "\r\nb"}), TextEncoding::Cp1251, 4096, 200000);
    EXPECT_EQ(read.keywords, (std::vector<std::string> {"a", longLine, "b"}));

    const TextFile file(joined({"a\n\n", longLine, "\nb"}));
    LargeInput input(file.fd(), 0, file.size(), "list.txt", TextEncoding::Cp1251, true, 4096,
                     65536);
    try {
        while (input.next()) { }
        FAIL() << "no error";
    } catch (const InputError &e) {
        EXPECT_STREQ(e.what(),
                     "list.txt, line 3: the line is 100000 bytes long; a keyword must "
                     "be shorter than 2 GiB");
    }

    // A NUL in it is a fault before it is too long, as it is wherever it stands.
    std::string withNul = joined({"a\n", longLine});
    withNul[50000] = '\0';
    const TextFile nul(withNul);
    LargeInput faulty(nul.fd(), 0, nul.size(), "list.txt", TextEncoding::Cp1251, true, 4096, 65536);
    try {
        while (faulty.next()) { }
        FAIL() << "no error";
    } catch (const EncodingError &e) {
        EXPECT_EQ(std::string(e.what()).rfind("list.txt, line 2:", 0), 0u) << e.what();
    }
}

} // namespace
