#include "text/CaseMapping.h"
#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <clocale>
#include <cwctype>
#include <string>

namespace {

const std::string TitleDelimiters = " \r\n";

std::string upper(std::string s)
{
    UpperCaseInPlace(s);
    return s;
}

std::string lower(std::string s)
{
    LowerCaseInPlace(s);
    return s;
}

std::string title(std::string s)
{
    TitleCaseInPlace(s, TitleDelimiters);
    return s;
}

TEST(CaseTables, HoldExactlyTheWindows1251CasePairsAsInverses)
{
    int pairs = 0;
    for (int b = 0; b < 256; ++b) {
        const unsigned char up = UpperCaseTable[b];
        if (up != b) {
            ++pairs;
            EXPECT_EQ(LowerCaseTable[up], b) << "byte " << b;
            EXPECT_EQ(UpperCaseTable[up], up) << "upper byte " << b << " must map to itself";
        }
        const unsigned char low = LowerCaseTable[b];
        if (low != b) {
            EXPECT_EQ(UpperCaseTable[low], b) << "byte " << b;
        }
    }
    EXPECT_EQ(pairs, 73);
}

TEST(CaseTables, MapTheCodePageLettersWhateverTheSystemCodePage)
{
    struct Case
    {
        unsigned char from, upper, lower;
    };
    const Case cases[] = {
        {0xFF, 0xDF, 0xFF}, {0xDF, 0xDF, 0xFF}, {0xB8, 0xA8, 0xB8}, {0xBC, 0xA3, 0xBC},
        {0xA3, 0xA3, 0xBC}, {0xB5, 0xB5, 0xB5}, {0xF7, 0xD7, 0xF7}, {0x9A, 0x8A, 0x9A},
        {0x90, 0x80, 0x90}, {0x83, 0x81, 0x83}, {'a', 'A', 'a'},    {'Z', 'Z', 'z'},
        {'0', '0', '0'},    {0x00, 0x00, 0x00}, {0xA0, 0xA0, 0xA0},
    };
    for (const Case &c : cases) {
        EXPECT_EQ(upper(std::string(1, char(c.from))), std::string(1, char(c.upper)))
            << int(c.from);
        EXPECT_EQ(lower(std::string(1, char(c.from))), std::string(1, char(c.lower)))
            << int(c.from);
    }
    EXPECT_EQ(upper(""), "");
    EXPECT_EQ(lower(""), "");
}

TEST(TitleCase, RaisesTheFirstByteOfEachWordAndLowersTheRest)
{
    struct Case
    {
        const char *name;
        std::string input, expected;
    };
    const Case cases[] = {
        {"plain", "HELLO WORLD", "Hello World"},
        {"digit first", "3d printer", "3d Printer"},
        {"bracket first", "(new) york", "(new) York"},
        {"inner hyphen and apostrophe", "x-ray o'neil", "X-ray O'neil"},
        {"inner capitals lowered", "mcDONALD's", "Mcdonald's"},
        {"runs of spaces kept", "  spaced   out  ", "  Spaced   Out  "},
        {"tab starts no word", "hello\tworld", "Hello\tworld"},
        {"after CR LF", "one\r\ntwo\rthree\nfour", "One\r\nTwo\rThree\nFour"},
        {"cyrillic", "\xE0\xE1\xE2 \xB8\xBB\xEA\xE0", "\xC0\xE1\xE2 \xA8\xBB\xEA\xE0"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(title(c.input), c.expected) << c.name;
}

} // namespace

// Duplicates differ only in letter case when their Unicode lower-case forms agree; the fold
// table must be that mapping, brought back into the code page.
TEST(FoldCaseTable, IsTheUnicodeLowerCaseMapping)
{
    ASSERT_NE(std::setlocale(LC_CTYPE, "C.UTF-8"), nullptr);
    for (int b = 0; b < 256; ++b) {
        const auto byte = static_cast<unsigned char>(b);
        const auto lowered = static_cast<char16_t>(std::towlower(Cp1251ToUnicode(byte)));
        bool ok = false;
        const unsigned char back = UnicodeToCp1251(lowered, &ok);
        EXPECT_EQ(int(FoldCaseTable[byte]), ok ? int(back) : b) << "byte " << b;
    }
    std::setlocale(LC_CTYPE, "C");
}
