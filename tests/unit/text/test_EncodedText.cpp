/*
 * Checks the functions that say where encoded text may be cut into pieces, and those that find
 * blank, NUL and break units in it. Tables pair bytes and an encoding with the expected answer for
 * Cp1251, UTF-8 and both UTF-16 byte orders. A random test then ties the two cut functions to
 * ReadLinesInPlace: two pieces read separately must give the same lines as the whole text.
 */
#include "text/Encoding.h"
#include "text/ReadLinesInPlace.h"

#include <gtest/gtest.h>

#include <random>

#include <string>
#include <string_view>
#include <vector>

namespace {

using namespace std::string_literals;

// Shared by the tables of several functions. The expected end is an offset in bytes, not
// characters: a place to cut for the cut functions, or where the unit was found for the searching
// ones, which give the text's size when there is none.
struct CutCase
{
    const char *name;
    TextEncoding encoding;
    // Literals holding zero bytes need the s suffix in the tables; a plain literal would end at
    // its first zero.
    std::string bytes;
    std::size_t end; // where the whole characters end
};

TEST(EncodedText, WholeCharactersEndBeforeACharacterTheNextPieceCompletes)
{
    // A cut goes back to the start of an unfinished character. In "a\xF0\x9F\x98" the lead byte F0
    // announces four bytes and only three are there, so the answer is 1. In UTF-16LE the bytes 3D
    // D8 form the unit D83D, a high surrogate, which has to wait for its low half.
    const std::vector<CutCase> cases = {
        {"cp1251 every byte is whole", TextEncoding::Cp1251, "\xD0\xF0", 2},
        {"utf8 ascii", TextEncoding::Utf8, "ab", 2},
        {"utf8 two bytes whole", TextEncoding::Utf8, "a\xD0\xB0", 3},
        {"utf8 two bytes cut", TextEncoding::Utf8, "a\xD0", 1},
        {"utf8 three bytes cut after two", TextEncoding::Utf8, "a\xE2\x82", 1},
        {"utf8 four bytes cut after three", TextEncoding::Utf8, "a\xF0\x9F\x98", 1},
        {"utf8 four bytes whole", TextEncoding::Utf8, "a\xF0\x9F\x98\x80", 5},
        // A stray continuation is a fault for the decoder, not a character to wait for.
        {"utf8 stray continuation", TextEncoding::Utf8, "a\x80", 2},
        {"utf16le odd byte", TextEncoding::Utf16LE, "a\0b"s, 2},
        {"utf16be odd byte", TextEncoding::Utf16BE, "\0a\0"s, 2},
        {"utf16le high surrogate waits", TextEncoding::Utf16LE, "a\0\x3D\xD8"s, 2},
        {"utf16be high surrogate waits", TextEncoding::Utf16BE, "\0a\xD8\x3D"s, 2},
        {"utf16le pair whole", TextEncoding::Utf16LE, "\x3D\xD8\x00\xDE"s, 4},
        {"utf16be pair whole", TextEncoding::Utf16BE, "\xD8\x3D\xDE\x00"s, 4},
        // In the other byte order the same bytes are no surrogate.
        {"utf16be low byte D8", TextEncoding::Utf16BE, "\x00\xD8"s, 2},
    };
    for (const CutCase &c : cases)
        EXPECT_EQ(WholeCharactersEnd(c.bytes, c.encoding), c.end) << c.name;
}

TEST(EncodedText, ABreakCutLeavesNoHalfOfCrLfOrLfCrOnEitherSide)
{
    // A lone CR or LF at the very end is no place to cut, since the next piece may begin with its
    // other half; "ab\n" therefore gives 0. A complete pair at the end can take no more, so
    // "a\rb\r\n" gives 5. Pairs are formed from the left: "a\n\r\n\r\n" is a, LF CR, LF CR and an
    // LF that waits, so the cut is at 5.
    const std::vector<CutCase> cases = {
        {"after lf before a letter", TextEncoding::Cp1251, "ab\ncd", 3},
        {"a whole cr lf at the end", TextEncoding::Cp1251, "a\rb\r\n", 5},
        {"never between cr lf and a last cr", TextEncoding::Cp1251, "a\rb\r\n\r", 5},
        {"never between lf and cr", TextEncoding::Cp1251, "a\nb\n\r\n", 5},
        {"after cr lf", TextEncoding::Cp1251, "ab\r\ncd", 4},
        {"the last break that is followed", TextEncoding::Cp1251, "a\nb\nc", 4},
        {"form feed breaks", TextEncoding::Utf8, "a\fb", 2},
        {"form feed before a last lf", TextEncoding::Utf8, "a\f\n", 2},
        {"a break at the very end waits for what follows", TextEncoding::Cp1251, "ab\n", 0},
        {"no break", TextEncoding::Utf8, "abc", 0},
        // Blank lines: two LFs or two CRs are two breaks; CR LF pairs counted from the left.
        {"between blank lf lines", TextEncoding::Cp1251, "a\n\n\n\n", 4},
        {"only blank lf lines", TextEncoding::Cp1251, "\n\n\n", 2},
        {"between blank cr lines", TextEncoding::Cp1251, "a\r\r", 2},
        {"between blank cr lf lines", TextEncoding::Cp1251, "\r\n\r\n\r\n\r", 6},
        {"lf cr pairs from the left", TextEncoding::Cp1251, "a\n\r\n\r\n", 5},
        {"utf16le", TextEncoding::Utf16LE, "a\0\r\0\n\0b\0"s, 6},
        {"utf16be", TextEncoding::Utf16BE, "\0a\0\r\0\n\0b"s, 6},
        {"utf16le never between cr and lf", TextEncoding::Utf16LE, "a\0\r\0b\0\r\0\n\0\r\0"s, 10},
        {"utf16be blank lines", TextEncoding::Utf16BE, "\0a\0\n\0\n\0\n"s, 6},
        // 0x0D0A read in the wrong order would be CR LF; these are the letters U+0A0D, U+0D0A.
        {"utf16le no break in other units", TextEncoding::Utf16LE, "\r\n\n\ra\0"s, 0},
        {"utf16be no break in other units", TextEncoding::Utf16BE, "\n\r\r\n\0a"s, 0},
    };
    for (const CutCase &c : cases)
        EXPECT_EQ(LastBreakCut(c.bytes, c.encoding), c.end) << c.name;

    // A stretch of blanks may also be cut between other units, never inside a break.
    const std::vector<CutCase> blanks = {
        {"spaces", TextEncoding::Cp1251, "  \t ", 4},
        {"before a last lf", TextEncoding::Cp1251, " \t\n", 2},
        {"after a whole cr lf", TextEncoding::Cp1251, " \r\n", 3},
        {"inside lf cr pairs", TextEncoding::Cp1251, "\n\r\n\r\n", 4},
        {"after a form feed", TextEncoding::Utf8, " \f", 2},
        {"nothing whole", TextEncoding::Cp1251, "\r", 0},
        {"utf16le", TextEncoding::Utf16LE, " \0\r\0\n\0\r\0"s, 6},
    };
    // Here the cut need not follow a break, so only a last CR or LF without its partner is held
    // back: " \t\n" gives 2 and a single "\r" gives 0.
    for (const CutCase &c : blanks)
        EXPECT_EQ(LastUnitCut(c.bytes, c.encoding), c.end) << c.name;
}

// The text read as lines: each break made '\n'.
std::string readLines(std::string text)
{
    // ReadLinesInPlace returns the new length, which is shorter when a pair becomes one '\n';
    // resize drops the bytes left behind it. The text is passed by value, so the caller's string
    // stays as it was.
    text.resize(ReadLinesInPlace(text.data(), text.size()));
    return text;
}

TEST(EncodedText, TextCutAnywhereACutAllowsReadsAsTheSameLines)
{
    // The fixed seed gives the same texts on each run, so a failure can be repeated.
    std::mt19937 random(7);
    for (int round = 0; round < 20000; ++round) {
        std::string text;
        const std::size_t length = 1 + random() % 12;
        // Seven characters to pick from, with CR and LF in twice so that pairs and runs of breaks
        // come up often in these short texts.
        for (std::size_t i = 0; i < length; ++i)
            text += "\r\n\r\n\f a"[random() % 7];
        const std::string whole = readLines(text);
        const std::size_t unitCut = LastUnitCut(text, TextEncoding::Cp1251);
        // A cut inside a pair would show up here: "a\r\n" split after the CR reads as "a\n" and
        // "\n", two breaks where the whole text has one.
        ASSERT_EQ(readLines(text.substr(0, unitCut)) + readLines(text.substr(unitCut)), whole)
            << testing::PrintToString(text);
        const std::size_t breakCut = LastBreakCut(text, TextEncoding::Cp1251);
        // A cut after a break is also a cut between units, so it can never lie further on.
        ASSERT_LE(breakCut, unitCut);
        ASSERT_EQ(readLines(text.substr(0, breakCut)) + readLines(text.substr(breakCut)), whole)
            << testing::PrintToString(text);
        // Zero means no usable break; the first piece is then empty, and back() must not be called
        // on it.
        if (breakCut > 0) {
            ASSERT_EQ(readLines(text.substr(0, breakCut)).back(), '\n');
        }
        // Only a last CR or LF is left for the next unit to complete.
        ASSERT_GE(unitCut + 1, text.size()) << testing::PrintToString(text);
    }
}

TEST(EncodedText, BlanksAndNulsAreWholeUnits)
{
    // IsBlankUnit is given a pointer without a length, so each unit must hold as many bytes as its
    // encoding reads: one for Cp1251 and UTF-8, two for UTF-16.
    struct UnitCase
    {
        const char *name;
        TextEncoding encoding;
        std::string unit;
        bool blank;
    };
    // The bytes 00 20 appear under both UTF-16 orders: big-endian they are a space, little-endian
    // they are U+2000, which does not count as blank.
    const std::vector<UnitCase> units = {
        {"space", TextEncoding::Cp1251, " ", true},
        {"tab", TextEncoding::Utf8, "\t", true},
        {"nul is a fault, not a blank", TextEncoding::Cp1251, "\0"s, false},
        {"letter", TextEncoding::Utf8, "a", false},
        {"utf16le space", TextEncoding::Utf16LE, " \0"s, true},
        {"utf16le U+2000 is no space here", TextEncoding::Utf16LE, "\0 "s, false},
        {"utf16be space", TextEncoding::Utf16BE, "\0 "s, true},
        {"utf16be nul", TextEncoding::Utf16BE, "\0\0"s, false},
    };
    for (const UnitCase &c : units)
        EXPECT_EQ(IsBlankUnit(c.unit.data(), c.encoding), c.blank) << c.name;

    // Zeros count only when they fill a whole unit on its own boundary. A single zero byte at the
    // end of UTF-16 text is half a unit and is not reported, so the answer is the size, 3.
    const std::vector<CutCase> nuls = {
        {"cp1251", TextEncoding::Cp1251, "ab\0c"s, 2},
        {"utf8 none", TextEncoding::Utf8, "abc", 3},
        {"utf16le", TextEncoding::Utf16LE, "a\0\0\0"s, 2},
        // Two zero bytes that straddle units are two characters, U+4100 and U+0042.
        {"utf16be straddling zeros", TextEncoding::Utf16BE, "A\0\0B"s, 4},
        {"utf16be odd last zero", TextEncoding::Utf16BE, "\0a\0"s, 3},
    };
    for (const CutCase &c : nuls)
        EXPECT_EQ(FirstNulUnit(c.bytes, c.encoding), c.end) << c.name;

    // The answer is where the break itself begins, not the place after it: "ab\ncd" gives 2 here
    // but 3 from LastBreakCut. Whichever comes first ends the search, so the NUL in "a\0\n" wins
    // over the LF.
    const std::vector<CutCase> stops = {
        {"lf", TextEncoding::Cp1251, "ab\ncd", 2},
        {"form feed", TextEncoding::Utf8, "\xD0\xB0\f", 2},
        {"nul", TextEncoding::Cp1251, "a\0\n"s, 1},
        {"none", TextEncoding::Utf8, "abc", 3},
        {"utf16be cr", TextEncoding::Utf16BE, "\0a\0\r"s, 2},
        {"utf16le no break in other units", TextEncoding::Utf16LE, "\r\n\n\r"s, 4},
    };
    for (const CutCase &c : stops)
        EXPECT_EQ(FirstBreakOrNulUnit(c.bytes, c.encoding), c.end) << c.name;
}

} // namespace
