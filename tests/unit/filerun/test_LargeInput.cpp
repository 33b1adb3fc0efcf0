#include "filerun/LargeInput.h"

#include "filerun/EncodingPolicy.h"
#include "filerun/InputError.h"
#include "files/PosixFile.h"
#include "text/ReadLinesInPlace.h"
#include "text/Trim.h"

#include "tests/support/EncodedTestText.h"
#include "tests/support/FileTestSupport.h"

#include <gtest/gtest.h>
#include <sys/mman.h>

#include <algorithm>
#include <random>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

using namespace std::string_literals;

namespace {

// The lines of Windows-1251 text by the keyword reader's rules.
std::string linesOf(std::string text)
{
    text.resize(ReadLinesInPlace(text.data(), text.size()));
    return text;
}

// The line breaks of Windows-1251 text by the keyword reader's rules.
uint64_t breaksIn(const std::string &text)
{
    const std::string lines = linesOf(text);
    return static_cast<uint64_t>(std::count(lines.begin(), lines.end(), '\n'));
}

// What the input gives when it is held whole: decoded, read into lines, trimmed at its ends.
// Or the EncodingError's message, with failed set.
std::string wholeKeywords(std::string bytes, TextEncoding requested, bool given,
                          const std::string &name, bool &failed)
{
    TextEncoding found = requested;
    failed = false;
    try {
        bytes.resize(
            DecodeToCp1251InPlace(bytes.data(), bytes.size(), requested, name, found, given));
    } catch (const EncodingError &e) {
        failed = true;
        return e.what();
    }
    return std::string(TrimControls(linesOf(bytes)));
}

// Below the smallest piece (which is then taken), just past it, odd, and larger than every
// input.
const std::size_t PieceSizes[] = {1, 4097, 5003, 12289, std::size_t(1) << 20};

// An input in a file of its own, open for reading.
class InputFile
{
public:
    explicit InputFile(const std::string &bytes)
        : m_path(m_folder.file("keywords.txt"))
    {
        writeBytes(m_path, bytes);
        m_fd = ::open(m_path.c_str(), O_RDWR | O_CLOEXEC);
        EXPECT_GE(m_fd, 0);
    }
    ~InputFile() { ::close(m_fd); }
    int fd() const { return m_fd; }
    const std::string &path() const { return m_path; }

private:
    TemporaryFolder m_folder;
    std::string m_path;
    int m_fd = -1;
};

// Everything a reading of an input gave.
struct Reading
{
    std::vector<std::string> pieces;
    std::vector<std::size_t> counts;
    std::vector<uint64_t> ends; // done() after each piece
    std::string joined;
    std::string error; // the EncodingError's message
};

Reading readAll(LargeInput &input)
{
    Reading reading;
    try {
        while (input.next()) {
            reading.pieces.emplace_back(input.piece().text());
            reading.counts.push_back(input.piece().count());
            reading.ends.push_back(input.done());
            reading.joined += input.piece().text();
        }
    } catch (const EncodingError &e) {
        reading.error = e.what();
    }
    return reading;
}

// Whether cutting the bytes of an input at at leaves every character and every two-unit line
// break (CR LF, LF CR) whole on one side.
bool cutsCleanly(const std::string &bytes, uint64_t at, const EncodingCase &e)
{
    if (at >= bytes.size())
        return at == bytes.size();
    const std::size_t size = CodeUnitSize(e.written);
    const std::size_t mark = e.mark ? ByteOrderMark(e.written).size() : 0;
    if (at < mark + size || (at - mark) % size != 0)
        return at == mark;
    const auto unitAt = [&](uint64_t offset) -> unsigned {
        const auto byte = [&](uint64_t i) {
            return static_cast<unsigned char>(bytes[i]);
        };
        if (size == 1)
            return byte(offset);
        return e.written == TextEncoding::Utf16LE ? byte(offset) | byte(offset + 1) << 8
                                                  : byte(offset) << 8 | byte(offset + 1);
    };
    const unsigned before = unitAt(at - size);
    const unsigned after = unitAt(at);
    // A CR and an LF side by side are one break only where the reader pairs them: from the
    // start of their run, each CR LF or LF CR in turn.
    const auto isBreak = [](unsigned unit) {
        return unit == '\r' || unit == '\n';
    };
    if (isBreak(before) && isBreak(after) && before != after) {
        uint64_t start = at - size;
        while (start >= mark + size && isBreak(unitAt(start - size)))
            start -= size;
        for (uint64_t i = start; i < at;) {
            const bool pair = i + 2 * size <= bytes.size() && isBreak(unitAt(i + size)) &&
                unitAt(i) != unitAt(i + size);
            if (pair && i + size == at)
                return false;
            i += pair ? 2 * size : size;
        }
    }
    if (e.written == TextEncoding::Utf8)
        return after < 0x80 || after >= 0xC0;
    return size == 1 || after < 0xDC00 || after > 0xDFFF;
}

// Blank lines longer than a piece.
const std::string HugeBlank = [] {
    std::string blank;
    while (blank.size() < 10000)
        blank += "\r\n \t";
    return blank;
}();

// Keyword lists with what a cut can go wrong on: every line break (CR LF, LF CR, lone CR, lone
// LF, FF) and runs of them, blank lines, characters of two and three bytes in UTF-8, control
// bytes and spaces inside lines, blank ends from none to longer than a piece, and a line
// longer than a piece.
std::string randomText(unsigned seed, std::size_t lines)
{
    std::mt19937 random(seed);
    const auto pick = [&](const auto &choices) {
        return choices[random() % std::size(choices)];
    };
    const std::string words[] = {"abc",
                                 "keyword",
                                 "\xEA\xEB\xFE\xF7", // ключ
                                 "\xB9"              // №
                                 "5",
                                 "\x88",     // €
                                 "\xA8\xB8", // Ёё
                                 " spaced ",
                                 "\ttab",
                                 "\x01"
                                 "ctl"};
    const std::string breaks[] = {"\r\n", "\n\r", "\r",     "\n",     "\f",
                                  "\r\n", "\n",   "\r\r\n", "\n\n\r", "\r\n\r\n"};
    const std::string ends[] = {"", " ", "\r\n", "\n\r\t \f", "\x01\x02\r", HugeBlank};
    std::string text = pick(ends);
    const std::size_t longLine = random() % lines;
    for (std::size_t line = 0; line < lines; ++line) {
        if (line == longLine && seed % 2 == 0)
            text += std::string(10000, 'L');
        for (std::size_t left = random() % 5; left > 0; --left)
            text += pick(words) + (left > 1 ? " " : "");
        if (line + 1 < lines || random() % 2 == 0)
            text += pick(breaks);
    }
    return text + pick(ends);
}

std::vector<std::pair<std::string, std::string>> texts()
{
    std::vector<std::pair<std::string, std::string>> texts = {
        {"empty", ""},
        {"blank only", "\r\n \t\n\r\f\x01"},
        {"one keyword", "abc"},
        {"one keyword between long blank ends",
         std::string(9000, '\n') + "\xEA\xEB\xFE\xF7" + std::string(9000, ' ')},
        // Ends longer than a look for them takes at once.
        {"blank ends of several blocks",
         [] {
             std::string blank;
             while (blank.size() < 70000)
                 blank += HugeBlank;
             return blank + "a\r\nb" + blank;
         }()},
    };
    for (unsigned seed = 1; seed <= 6; ++seed)
        texts.emplace_back("random text " + std::to_string(seed), randomText(seed, 200 * seed));
    return texts;
}

TEST(LargeInput, PiecesJoinedAreTheKeywordsOfTheWholeText)
{
    for (const auto &[what, text] : texts()) {
        for (const EncodingCase &e : Encodings) {
            const std::string bytes = EncodedText(text, e.written, e.mark);
            bool failed = false;
            const std::string expected =
                wholeKeywords(bytes, e.requested, e.given, "keywords", failed);
            ASSERT_FALSE(failed) << expected;
            const std::size_t expectedCount = KeywordLines(expected).count();
            const InputFile file(bytes);
            for (const std::size_t pieceBytes : PieceSizes) {
                SCOPED_TRACE(what + " in " + e.what + ", pieces of " + std::to_string(pieceBytes));
                LargeInput input(file.fd(), 0, bytes.size(), "keywords", e.requested, e.given,
                                 pieceBytes);
                EXPECT_EQ(input.encoding(), e.written);
                const Reading reading = readAll(input);
                ASSERT_EQ(reading.error, "");
                ASSERT_EQ(reading.joined, expected);
                if (bytes.size() > 3 * pieceBytes && pieceBytes > 1) {
                    EXPECT_GT(reading.pieces.size(), 1u) << "read in pieces";
                }
                // No keyword is cut in two: a piece with keywords after it ends with its break.
                std::size_t count = 0;
                for (std::size_t i = 0; i < reading.pieces.size(); ++i) {
                    count += reading.counts[i];
                    if (!reading.pieces[i].empty() && count < expectedCount) {
                        EXPECT_EQ(reading.pieces[i].back(), '\n') << "piece " << i;
                    }
                }
                EXPECT_EQ(count, expectedCount);
                for (std::size_t i = 0; i < reading.ends.size(); ++i) {
                    EXPECT_TRUE(cutsCleanly(bytes, reading.ends[i], e))
                        << "piece " << i << " ends at " << reading.ends[i];
                    EXPECT_TRUE(i == 0 || reading.ends[i] > reading.ends[i - 1]);
                }
                EXPECT_EQ(input.done(), bytes.size());

                // Again from the start, after a whole reading and after part of one.
                input.rewind();
                input.next();
                input.rewind();
                const Reading again = readAll(input);
                EXPECT_EQ(again.pieces, reading.pieces);
                EXPECT_EQ(again.ends, reading.ends);
            }
        }
    }
}

struct Fault
{
    const char *what;
    TextEncoding encoding;
    std::string bytes;
};

// A fault of every kind, in the encoding's own bytes.
std::vector<Fault> faults()
{
    std::vector<Fault> faults = {
        {"a NUL", TextEncoding::Cp1251, "\0"s},
        {"a NUL", TextEncoding::Utf8, "\0"s},
        {"a byte that begins nothing", TextEncoding::Utf8, "\xFF"},
        {"a sequence cut short", TextEncoding::Utf8, "\xD0"},
        {"a stray continuation", TextEncoding::Utf8, "\x80"},
        {"an overlong form", TextEncoding::Utf8, "\xC0\xAF"},
        {"a surrogate", TextEncoding::Utf8, "\xED\xA0\x80"},
        {"a character without a byte", TextEncoding::Utf8, "\xE4\xB8\x80"},
    };
    for (const TextEncoding e : {TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        faults.push_back({"a NUL", e, Utf16Unit(0, e)});
        faults.push_back({"a lone high surrogate", e, Utf16Unit(0xD800, e)});
        faults.push_back({"a lone low surrogate", e, Utf16Unit(0xDC00, e)});
        faults.push_back({"a character without a byte", e, Utf16Unit(0x4E00, e)});
        faults.push_back({"a pair without a byte", e, Utf16Unit(0xD83D, e) + Utf16Unit(0xDE00, e)});
    }
    return faults;
}

// Reads bytes in pieces and whole; both must fail, with the same message, which names the
// expected line.
void expectSameFault(const std::string &bytes, const EncodingCase &e, uint64_t line,
                     std::initializer_list<std::size_t> pieceSizes)
{
    bool failed = false;
    const std::string expected = wholeKeywords(bytes, e.requested, e.given, "keywords", failed);
    ASSERT_TRUE(failed) << "read whole without a fault";
    EXPECT_NE(expected.find(", line " + std::to_string(line) + ": "), std::string::npos)
        << expected;
    const InputFile file(bytes);
    for (const std::size_t pieceBytes : pieceSizes) {
        SCOPED_TRACE("pieces of " + std::to_string(pieceBytes));
        LargeInput input(file.fd(), 0, bytes.size(), "keywords", e.requested, e.given, pieceBytes);
        EXPECT_EQ(readAll(input).error, expected);
        input.rewind();
        EXPECT_EQ(readAll(input).error, expected) << "read again";
    }
}

const EncodingCase &encodingOf(TextEncoding written)
{
    // Windows-1251, UTF-8 as given, UTF-16 by its mark (a fault's message then says so).
    for (const EncodingCase &e : Encodings) {
        if (e.written == written && (e.mark || written != TextEncoding::Utf16LE) &&
            (e.given || written != TextEncoding::Utf8) &&
            (!e.mark || written != TextEncoding::Utf8))
            return e;
    }
    return Encodings[0];
}

TEST(LargeInput, AFaultIsNamedByTheLineTheWholeTextGivesIt)
{
    const std::string text = randomText(7, 400);
    // Where the fault lies: at the start, at a line's start past the first piece, right after
    // a lone CR, after blank lines longer than a piece, and in a line longer than a piece.
    const std::pair<const char *, std::string> before[] = {
        {"at the start", ""},
        {"at a line's start", text + "\r\n"},
        {"after a lone CR", text + "\r"},
        {"after long blank lines", HugeBlank},
        {"in a long line", text + "\n" + std::string(10000, 'L')},
    };
    const std::string after = "\r\nmore words\r\n" + text;
    for (const Fault &fault : faults()) {
        const EncodingCase &e = encodingOf(fault.encoding);
        for (const auto &[where, prefix] : before) {
            SCOPED_TRACE(std::string(fault.what) + " in " + e.what + ", " + where);
            const uint64_t line = breaksIn(prefix);
            expectSameFault(EncodedText(prefix, e.written, e.mark) + fault.bytes +
                                EncodedText(after, e.written),
                            e, line + 1, {1, 4097, std::size_t(1) << 20});
        }
    }
}

TEST(LargeInput, AFaultInTheTrimmedEndIsFoundAndNamedByItsLine)
{
    // Only half a unit of UTF-16 can follow the last keyword among blanks: anything else is
    // a keyword's own.
    const std::string text = randomText(3, 200);
    for (const TextEncoding written : {TextEncoding::Utf16LE, TextEncoding::Utf16BE}) {
        const EncodingCase &e = encodingOf(written);
        for (const std::string &blank : {std::string("\r\n  \r"), HugeBlank}) {
            SCOPED_TRACE(std::string(e.what) + " after " + std::to_string(blank.size()) +
                         " blank bytes");
            const std::string prefix = text + "\r\nlast" + blank;
            const uint64_t line = breaksIn(prefix);
            // The odd byte a line feed's half, which must not count as one.
            expectSameFault(EncodedText(prefix, written, true) + "\n", e, line + 1,
                            {1, 4097, std::size_t(1) << 20});
        }
    }
    // Blank alone, the first unit already odd.
    expectSameFault(EncodedText(HugeBlank, TextEncoding::Utf16LE, true) + "\r",
                    encodingOf(TextEncoding::Utf16LE), breaksIn(HugeBlank) + 1,
                    {1, std::size_t(1) << 20});
}

TEST(LargeInput, ReadsOnlyItsRangeOfTheFile)
{
    // Bytes around the range that would change the encoding, end the reading with a fault or
    // add keywords.
    const std::string before = "\xFF\xFE\0\0junk\xFF\r\n"s;
    const std::string after = "\0\xFF\xD8junk"s;
    const std::string text = randomText(8, 300);
    for (const EncodingCase &e : Encodings) {
        const std::string bytes = EncodedText(text, e.written, e.mark);
        bool failed = false;
        const std::string expected = wholeKeywords(bytes, e.requested, e.given, "keywords", failed);
        const InputFile file(before + bytes + after);
        for (const std::size_t pieceBytes : {std::size_t(1), std::size_t(1) << 20}) {
            SCOPED_TRACE(std::string(e.what) + ", pieces of " + std::to_string(pieceBytes));
            LargeInput input(file.fd(), before.size(), bytes.size(), "keywords", e.requested,
                             e.given, pieceBytes);
            EXPECT_EQ(input.encoding(), e.written);
            EXPECT_EQ(input.size(), bytes.size());
            const Reading reading = readAll(input);
            EXPECT_EQ(reading.error, "");
            EXPECT_EQ(reading.joined, expected);
            EXPECT_EQ(input.done(), bytes.size());
        }
    }
    // A fault is named by its line in the range.
    const EncodingCase &e = encodingOf(TextEncoding::Utf8);
    const std::string faulty = "a\r\nb\r\nc\xFF\r\n";
    bool failed = false;
    const std::string expected = wholeKeywords(faulty, e.requested, e.given, "keywords", failed);
    ASSERT_TRUE(failed);
    EXPECT_NE(expected.find(", line 3: "), std::string::npos) << expected;
    const InputFile file("x\r\n\r\n" + faulty + "\r\n");
    LargeInput input(file.fd(), 5, faulty.size(), "keywords", e.requested, e.given, 1);
    EXPECT_EQ(readAll(input).error, expected);
}

TEST(LargeInput, AFileShortenedBetweenReadingsIsAnError)
{
    const std::string bytes = EncodedText(randomText(9, 1000), TextEncoding::Utf8);
    ASSERT_GT(bytes.size(), 4u * 4096);
    const EncodingCase &e = encodingOf(TextEncoding::Utf8);
    const std::string message = "cannot read 'keywords': it changed while it was read";
    // Before the first piece, after the first, and between two whole readings.
    for (const int readFirst : {0, 1, -1}) {
        SCOPED_TRACE(readFirst < 0 ? "after a whole reading"
                                   : std::to_string(readFirst) + " pieces read");
        const InputFile file(bytes);
        LargeInput input(file.fd(), 0, bytes.size(), "keywords", e.requested, e.given, 4096);
        for (int i = 0; i < readFirst; ++i)
            ASSERT_TRUE(input.next());
        if (readFirst < 0) {
            EXPECT_TRUE(readAll(input).error.empty());
            input.rewind();
        }
        ASSERT_EQ(::ftruncate(file.fd(), off_t(bytes.size() / 2)), 0);
        try {
            while (input.next()) { }
            ADD_FAILURE() << "read a shortened file to its old end";
        } catch (const InputError &error) {
            EXPECT_EQ(error.what(), message);
        }
    }
}

TEST(LargeInput, LooksLikeUtf8AfterAWholeReadingOfUtf8ReadAsWindows1251)
{
    const std::string text = randomText(10, 600);
    const std::string utf8 = EncodedText(text, TextEncoding::Utf8);
    struct Case
    {
        const char *what;
        std::string bytes;
        TextEncoding requested;
        bool given;
        bool expected;
    };
    const Case cases[] = {
        {"UTF-8 read as Windows-1251", utf8, TextEncoding::Cp1251, false, true},
        {"UTF-8 read as UTF-8", utf8, TextEncoding::Utf8, true, false},
        {"UTF-8 given as Windows-1251", utf8, TextEncoding::Cp1251, true, false},
        {"Windows-1251", text, TextEncoding::Cp1251, false, false},
        {"ASCII alone", HugeBlank + "abc\r\n" + HugeBlank, TextEncoding::Cp1251, false, false},
        {"UTF-8 but for a late byte", utf8 + "\r\n\xC0\r\n", TextEncoding::Cp1251, false, false},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.what);
        const InputFile file(c.bytes);
        LargeInput input(file.fd(), 0, c.bytes.size(), "keywords", c.requested, c.given, 4096);
        ASSERT_TRUE(input.next());
        EXPECT_FALSE(input.looksLikeUtf8()) << "only a whole reading tells";
        EXPECT_EQ(readAll(input).error, "");
        EXPECT_EQ(input.looksLikeUtf8(), c.expected);
        input.rewind();
        readAll(input);
        EXPECT_EQ(input.looksLikeUtf8(), c.expected) << "and a second reading keeps it";
    }
}

// The most memory the process has held so far, in bytes.
uint64_t peakMemory()
{
    rusage usage {};
    ::getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;
}

TEST(LargeInput, ANulEndsAPieceInsteadOfGrowingItOverASparseFile)
{
    const EncodingCase &e = encodingOf(TextEncoding::Utf8);
    const InputFile file("keywords\r\nlast");
    // A hole of half a gigabyte: NULs as far as it goes, and no line break.
    const uint64_t size = uint64_t(1) << 29;
    ASSERT_EQ(::ftruncate(file.fd(), off_t(size)), 0);
    const uint64_t before = peakMemory();
    LargeInput input(file.fd(), 0, size, "keywords", e.requested, e.given, 4096);
    const Reading reading = readAll(input);
    EXPECT_EQ(reading.error,
              "keywords, line 2: a NUL byte; this is not a text file in the "
              "chosen encoding; nothing was written");
    EXPECT_LT(peakMemory() - before, size / 4) << "the hole was read into memory";
}

} // namespace

// Runs of blank lines cut inside, and lines longer than a piece.
namespace blankRuns {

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

} // namespace blankRuns
