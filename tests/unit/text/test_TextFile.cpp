#include "text/TextFile.h"

#include <gtest/gtest.h>

#include <string>

using namespace std::string_literals;

namespace {

struct FileCase
{
    const char *name;
    std::string bytes;
    std::string text;     // Windows-1251
    std::size_t replaced; // characters that became '?'
};

class DecodeKeywordFileTest : public testing::TestWithParam<FileCase>
{
};

TEST_P(DecodeKeywordFileTest, ReadsTheEncodingTheBytesShow)
{
    const FileCase &c = GetParam();
    std::size_t replaced = 99;
    EXPECT_EQ(DecodeKeywordFile(std::string(c.bytes), replaced), c.text);
    EXPECT_EQ(replaced, c.replaced);
}

INSTANTIATE_TEST_SUITE_P(
    Files, DecodeKeywordFileTest,
    testing::Values(
        FileCase {"ascii", "buy car\r\nsale\r\n"s, "buy car\r\nsale\r\n"s, 0},
        // Valid UTF-8 with Cyrillic is taken as UTF-8, without a byte-order mark too.
        FileCase {"utf8", "\xD0\xBC\xD0\xB8\xD1\x80 \xE2\x82\xAC\r\n"s, "\xEC\xE8\xF0 \x88\r\n"s,
                  0},
        FileCase {"utf8_bom", "\xEF\xBB\xBF\xD0\xBC\xD0\xB8\xD1\x80"s, "\xEC\xE8\xF0"s, 0},
        FileCase {"utf8_outside", "a\xF0\x9F\x98\x80z\xE4\xB8\xADz"s, "a?z?z"s, 2},
        // One byte that is not UTF-8 makes the whole file Windows-1251, as it stands.
        FileCase {"cp1251", "\xEC\xE8\xF0 \xD0\xBC\r\n"s, "\xEC\xE8\xF0 \xD0\xBC\r\n"s, 0},
        FileCase {"cp1251_nul", "a\0b"s, "a\0b"s, 0},
        FileCase {"utf16le", "\xFF\xFE\x3C\x04\x38\x04\x0D\x00\x0A\x00\x61\x00"s, "\xEC\xE8\r\na"s,
                  0},
        FileCase {"utf16be", "\xFE\xFF\x04\x3C\x00\x61"s, "\xEC\x61"s, 0},
        // A surrogate pair is one character; an odd last byte is one more '?'.
        FileCase {"utf16_outside", "\xFF\xFE\x3D\xD8\x00\xDE\x61\x00\x62"s, "?a?"s, 2},
        FileCase {"empty", ""s, ""s, 0}),
    [](const testing::TestParamInfo<FileCase> &info) { return std::string(info.param.name); });

TEST(DetectTextEncodingTest, ByteOrderMarksComeFirst)
{
    EXPECT_EQ(DetectTextEncoding("\xFF\xFE\xD0\xBC"), TextEncoding::Utf16LE);
    EXPECT_EQ(DetectTextEncoding("\xFE\xFF"), TextEncoding::Utf16BE);
    EXPECT_EQ(DetectTextEncoding("\xEF\xBB\xBF"), TextEncoding::Utf8);
    EXPECT_EQ(DetectTextEncoding("plain ascii"), TextEncoding::Cp1251);
}

} // namespace
