#include "text/CaseMapping.h"
#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <clocale>
#include <cstdint>
#include <cwctype>
#include <random>
#include <string>
#include <vector>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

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
    TitleCaseInPlace(s);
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
        {"after LF, not after a lone CR", "one\r\ntwo\rthree\nfour", "One\r\nTwo\rthree\nFour"},
        {"cyrillic", "\xE0\xE1\xE2 \xB8\xBB\xEA\xE0", "\xC0\xE1\xE2 \xA8\xBB\xEA\xE0"},
        {"empty", "", ""},
    };
    for (const Case &c : cases)
        EXPECT_EQ(title(c.input), c.expected) << c.name;
}

// The case change as the document made it in its own loops before CaseMapping had the range
// functions, kept word for word: what ChangeCaseRange must give, byte for byte and bit for bit.
namespace former {

// What a byte becomes inside a word (row 0) and at a word's start (row 1).
using WordTables = std::array<ByteTable, 2>;

WordTables MakeWordTables(CaseChange kind)
{
    WordTables tables {};
    for (std::size_t b = 0; b < 256; ++b) {
        const unsigned char lower = LowerCaseTable[b];
        switch (kind) {
        case CaseChange::Upper:
            tables[0][b] = tables[1][b] = UpperCaseTable[b];
            break;
        case CaseChange::Lower:
            tables[0][b] = tables[1][b] = lower;
            break;
        case CaseChange::Title:
            // Lowered first, then raised, as TitleCaseInPlace does; space and line break map
            // to themselves in both rows.
            tables[0][b] = lower;
            tables[1][b] = UpperCaseTable[lower];
            break;
        }
    }
    return tables;
}

// Changes the case of up to 64 bytes in place, byte by byte; before is the byte in front of
// them as it was. Returns one bit for each byte, set where it changed.
uint64_t ChangeBlockByTable(unsigned char *bytes, std::size_t size, const WordTables &tables,
                            unsigned before)
{
    // The row depends on the byte read before, not on anything written: no byte waits for
    // the one before it.
    uint64_t bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned byte = bytes[i];
        const unsigned result = tables[before == ' ' || before == '\n'][byte];
        bytes[i] = static_cast<unsigned char>(result);
        bits |= uint64_t(result != byte) << i;
        before = byte;
    }
    return bits;
}

#ifdef __SSE2__
// Apart from ё and Ё, the case pairs outside a..z and а..я all lie in 0x80..0xBF; a block
// without those bytes changes by adding or taking 0x20 (0x10 for ё), sixteen bytes at a time.
__m128i Bytes(unsigned char byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

__m128i ToUpper(__m128i v)
{
    const __m128i latin = _mm_cmplt_epi8(_mm_add_epi8(v, Bytes(0x80 - 'a')), Bytes(0x80 + 26));
    const __m128i cyrillic = _mm_cmpeq_epi8(_mm_and_si128(v, Bytes(0xE0)), Bytes(0xE0));
    const __m128i yo = _mm_and_si128(_mm_cmpeq_epi8(v, Bytes(0xB8)), Bytes(0x10));
    return _mm_sub_epi8(_mm_sub_epi8(v, yo),
                        _mm_and_si128(_mm_or_si128(latin, cyrillic), Bytes(0x20)));
}

__m128i ToLower(__m128i v)
{
    const __m128i latin = _mm_cmplt_epi8(_mm_add_epi8(v, Bytes(0x80 - 'A')), Bytes(0x80 + 26));
    const __m128i cyrillic = _mm_cmpeq_epi8(_mm_and_si128(v, Bytes(0xE0)), Bytes(0xC0));
    const __m128i yo = _mm_and_si128(_mm_cmpeq_epi8(v, Bytes(0xA8)), Bytes(0x10));
    return _mm_add_epi8(_mm_add_epi8(v, yo),
                        _mm_and_si128(_mm_or_si128(latin, cyrillic), Bytes(0x20)));
}

// The same as ChangeBlockByTable for 64 bytes without a byte in 0x80..0xBF other than ё and
// Ё; false, with nothing changed, for a block with one.
bool ChangeBlockByLanes(unsigned char *bytes, CaseChange kind, unsigned before, uint64_t &bits)
{
    __m128i v[4];
    __m128i irregular = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * k));
        const __m128i yo =
            _mm_or_si128(_mm_cmpeq_epi8(v[k], Bytes(0xA8)), _mm_cmpeq_epi8(v[k], Bytes(0xB8)));
        const __m128i range = _mm_cmpeq_epi8(_mm_and_si128(v[k], Bytes(0xC0)), Bytes(0x80));
        irregular = _mm_or_si128(irregular, _mm_andnot_si128(yo, range));
    }
    if (_mm_movemask_epi8(irregular) != 0)
        return false;
    bits = 0;
    __m128i carry = _mm_cvtsi32_si128(int(before));
    for (int k = 0; k < 4; ++k) {
        __m128i result;
        if (kind == CaseChange::Upper) {
            result = ToUpper(v[k]);
        } else if (kind == CaseChange::Lower) {
            result = ToLower(v[k]);
        } else {
            // Each lane's byte before: the lanes shifted up by one, the last lane before
            // in front.
            const __m128i previous = _mm_or_si128(_mm_slli_si128(v[k], 1), carry);
            carry = _mm_srli_si128(v[k], 15);
            const __m128i start = _mm_or_si128(_mm_cmpeq_epi8(previous, Bytes(' ')),
                                               _mm_cmpeq_epi8(previous, Bytes('\n')));
            const __m128i lower = ToLower(v[k]);
            result =
                _mm_or_si128(_mm_and_si128(start, ToUpper(lower)), _mm_andnot_si128(start, lower));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + 16 * k), result);
        const auto same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(result, v[k])));
        bits |= uint64_t(~same & 0xFFFFu) << (16 * k);
    }
    return true;
}
#endif

// Changes the case of the bytes in place and returns one bit for each, set where it changed.
std::vector<uint64_t> ChangeCaseInPlace(char *text, std::size_t size, CaseChange kind)
{
    const WordTables tables = MakeWordTables(kind);
    auto *bytes = reinterpret_cast<unsigned char *>(text);
    std::vector<uint64_t> changed;
    changed.reserve((size + 63) / 64);
    // A word begins at the list's start as after a line break.
    unsigned before = '\n';
    for (std::size_t block = 0; block < size; block += 64) {
        const std::size_t length = std::min<std::size_t>(64, size - block);
        const unsigned last = bytes[block + length - 1];
        uint64_t bits = 0;
#ifdef __SSE2__
        if (length < 64 || !ChangeBlockByLanes(bytes + block, kind, before, bits))
            bits = ChangeBlockByTable(bytes + block, length, tables, before);
#else
        bits = ChangeBlockByTable(bytes + block, length, tables, before);
#endif
        changed.push_back(bits);
        before = last;
    }
    return changed;
}

} // namespace former

// A range changes only its own bytes, and a word begins at its first byte whatever comes before.
TEST(CaseRange, ChangesItsBytesOnlyAndBeginsAWordAtItsStart)
{
    std::string text = "abc DEF ghi";
    std::vector<uint64_t> changed;
    TitleCaseRange(text.data() + 1, 5, &changed);
    EXPECT_EQ(text, "aBc DeF ghi");
    EXPECT_EQ(changed, std::vector<uint64_t> {0b10001});
}

// Random texts of every byte value and of keyword-like bytes, in ranges that start and end
// anywhere (inside a word, after a space, at a 64-byte block's edge or not at all), against
// the former loops.
TEST(CaseRange, SameAsTheFormerDocumentLoops)
{
    std::mt19937 random(11);
    auto pick = [&](std::size_t low, std::size_t high) {
        return std::uniform_int_distribution<std::size_t>(low, high)(random);
    };
    // Keyword-like bytes take the sixteen-lane way; a rare byte of 0x80..0xBF sends a block
    // to the table.
    const std::string letters = "abcxyzABCXYZ019 \n-\xE0\xE5\xFF\xC0\xC5\xDF\xB8\xA8";
    auto byteFor = [&](int kind) {
        switch (kind) {
        case 0:
            return char(pick(0, 255));
        case 1:
            return letters[pick(0, letters.size() - 1)];
        default:
            return pick(0, 200) == 0 ? char(pick(0x80, 0xBF))
                                     : letters[pick(0, letters.size() - 1)];
        }
    };
    for (int round = 0; round < 3000; ++round) {
        const std::size_t size = round % 20 == 0 ? pick(0, 3000) : pick(0, 300);
        const int kind = int(pick(0, 2));
        std::string text(size, '\0');
        for (char &c : text)
            c = byteFor(kind);
        std::size_t from = pick(0, size);
        std::size_t to = pick(from, size);
        if (round % 10 == 0)
            to = from; // the empty range
        for (const CaseChange change : {CaseChange::Upper, CaseChange::Lower, CaseChange::Title}) {
            std::string expected = text;
            const std::vector<uint64_t> expectedBits =
                former::ChangeCaseInPlace(expected.data() + from, to - from, change);
            std::string actual = text;
            std::vector<uint64_t> bits = {0xDEAD}; // replaced, not appended to
            ChangeCaseRange(actual.data() + from, to - from, change, &bits);
            ASSERT_EQ(actual, expected) << "round " << round << " change " << int(change);
            ASSERT_EQ(bits, expectedBits) << "round " << round << " change " << int(change);
            std::string unrecorded = text;
            ChangeCaseRange(unrecorded.data() + from, to - from, change);
            ASSERT_EQ(unrecorded, expected) << "round " << round << " change " << int(change);
        }
    }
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
