#include "text/CaseMapping.h"

namespace {

struct CasePair
{
    unsigned char lower;
    unsigned char upper;
};

// The case pairs of Windows-1251 outside the two contiguous alphabets.
constexpr CasePair ExtraPairs[] = {
    {0x90, 0x80}, {0x83, 0x81}, {0x9A, 0x8A}, {0x9C, 0x8C}, {0x9D, 0x8D},
    {0x9E, 0x8E}, {0x9F, 0x8F}, {0xA2, 0xA1}, {0xBC, 0xA3}, {0xB4, 0xA5},
    {0xB8, 0xA8}, {0xBA, 0xAA}, {0xBF, 0xAF}, {0xB3, 0xB2}, {0xBE, 0xBD},
};

constexpr ByteTable makeTable(bool toUpper)
{
    ByteTable table {};
    for (int b = 0; b < 256; ++b)
        table[b] = static_cast<unsigned char>(b);
    auto setPair = [&](int lower, int upper) {
        if (toUpper)
            table[lower] = static_cast<unsigned char>(upper);
        else
            table[upper] = static_cast<unsigned char>(lower);
    };
    for (int b = 0; b < 26; ++b)
        setPair(0x61 + b, 0x41 + b);
    for (int b = 0; b < 32; ++b)
        setPair(0xE0 + b, 0xC0 + b);
    for (const CasePair &pair : ExtraPairs)
        setPair(pair.lower, pair.upper);
    return table;
}

// Membership map of a delimiter string, private to one call.
using DelimiterMap = std::array<bool, 256>;

DelimiterMap makeDelimiterMap(std::string_view delimiters)
{
    DelimiterMap map {};
    for (char c : delimiters)
        map[static_cast<unsigned char>(c)] = true;
    return map;
}

void mapInPlace(std::string &text, const ByteTable &table)
{
    for (char &c : text)
        c = static_cast<char>(table[static_cast<unsigned char>(c)]);
}

} // namespace

const ByteTable UpperCaseTable = makeTable(true);
const ByteTable LowerCaseTable = makeTable(false);
// Windows-1251 holds no character whose Unicode lower-case form differs from its case
// partner in the table above (µ and the symbols have no partner in the code page), so the
// folding for duplicates is the lower-case table itself. A test checks this against the C
// library's towlower.
const ByteTable FoldCaseTable = makeTable(false);

void UpperCaseInPlace(std::string &text)
{
    mapInPlace(text, UpperCaseTable);
}

void LowerCaseInPlace(std::string &text)
{
    mapInPlace(text, LowerCaseTable);
}

void TitleCaseInPlace(std::string &text, std::string_view delimiters)
{
    const DelimiterMap isDelimiter = makeDelimiterMap(delimiters);
    LowerCaseInPlace(text);
    bool insideWord = false;
    for (char &c : text) {
        const auto b = static_cast<unsigned char>(c);
        if (isDelimiter[b]) {
            insideWord = false;
        } else if (!insideWord) {
            insideWord = true;
            c = static_cast<char>(UpperCaseTable[b]);
        }
    }
}
