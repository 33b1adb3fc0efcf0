#include "text/Cp1251.h"

#include <algorithm>
#include <array>
#include <utility>

namespace {

// Bytes 0x80..0xBF; 0xC0..0xFF are the contiguous Cyrillic А..я at U+0410..U+044F.
// 0x98 has no character of its own and maps to the C1 control U+0098, as Windows does.
constexpr char16_t HighTable[64] = {
    0x0402, 0x0403, 0x201A, 0x0453, 0x201E, 0x2026, 0x2020, 0x2021, // 0x80
    0x20AC, 0x2030, 0x0409, 0x2039, 0x040A, 0x040C, 0x040B, 0x040F, // 0x88
    0x0452, 0x2018, 0x2019, 0x201C, 0x201D, 0x2022, 0x2013, 0x2014, // 0x90
    0x0098, 0x2122, 0x0459, 0x203A, 0x045A, 0x045C, 0x045B, 0x045F, // 0x98
    0x00A0, 0x040E, 0x045E, 0x0408, 0x00A4, 0x0490, 0x00A6, 0x00A7, // 0xA0
    0x0401, 0x00A9, 0x0404, 0x00AB, 0x00AC, 0x00AD, 0x00AE, 0x0407, // 0xA8
    0x00B0, 0x00B1, 0x0406, 0x0456, 0x0491, 0x00B5, 0x00B6, 0x00B7, // 0xB0
    0x0451, 0x2116, 0x0454, 0x00BB, 0x0458, 0x0405, 0x0455, 0x0457, // 0xB8
};

// The 64 high-table characters sorted by code, for the reverse look-up.
struct ReverseTable
{
    std::array<std::pair<char16_t, unsigned char>, 64> entries {};

    ReverseTable()
    {
        for (int i = 0; i < 64; ++i)
            entries[i] = {HighTable[i], static_cast<unsigned char>(0x80 + i)};
        std::sort(entries.begin(), entries.end());
    }
};

const ReverseTable &reverseTable()
{
    static const ReverseTable table;
    return table;
}

} // namespace

char16_t Cp1251ToUnicode(unsigned char byte)
{
    if (byte < 0x80)
        return byte;
    if (byte >= 0xC0)
        return static_cast<char16_t>(0x0410 + (byte - 0xC0));
    return HighTable[byte - 0x80];
}

unsigned char UnicodeToCp1251(char16_t ch, bool *ok)
{
    unsigned char result = '?';
    bool found = true;
    if (ch < 0x80) {
        result = static_cast<unsigned char>(ch);
    } else if (ch >= 0x0410 && ch <= 0x044F) {
        result = static_cast<unsigned char>(0xC0 + (ch - 0x0410));
    } else {
        const auto &entries = reverseTable().entries;
        auto it = std::lower_bound(entries.begin(), entries.end(), ch,
                                   [](const auto &entry, char16_t c) { return entry.first < c; });
        found = it != entries.end() && it->first == ch;
        if (found)
            result = it->second;
    }
    if (ok)
        *ok = found;
    return result;
}

std::u16string DecodeCp1251(std::string_view bytes)
{
    std::u16string text(bytes.size(), u'\0');
    for (std::size_t i = 0; i < bytes.size(); ++i)
        text[i] = Cp1251ToUnicode(static_cast<unsigned char>(bytes[i]));
    return text;
}

void AppendCp1251(std::string &out, std::u16string_view text, std::size_t *replaced)
{
    const std::size_t start = out.size();
    out.resize(start + text.size());
    char *next = out.data() + start;
    const std::size_t missing = ConvertUtf16ToCp1251(
        text.size(), [text](std::size_t i) { return text[i]; },
        [&next](char byte) { *next++ = byte; });
    out.resize(std::size_t(next - out.data()));
    if (replaced)
        *replaced += missing;
}

std::string EncodeCp1251(std::u16string_view text, std::size_t *replaced)
{
    std::string bytes;
    bytes.reserve(text.size());
    if (replaced)
        *replaced = 0;
    AppendCp1251(bytes, text, replaced);
    return bytes;
}
