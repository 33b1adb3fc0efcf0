// The case tables of Windows-1251 and the one case change made with them.
#include "text/CaseMapping.h"

#include <algorithm>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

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

constexpr ByteTable Upper = makeTable(true);
constexpr ByteTable Lower = makeTable(false);

// What Title makes of a byte inside a word (row 0) and at a word's start (row 1): lowered
// first, then raised; space and line break map to themselves in both rows.
constexpr std::array<ByteTable, 2> TitleRows = [] {
    std::array<ByteTable, 2> rows {};
    for (std::size_t b = 0; b < 256; ++b) {
        rows[0][b] = Lower[b];
        rows[1][b] = Upper[Lower[b]];
    }
    return rows;
}();

// Changes the case of up to 64 bytes in place, byte by byte; before is the byte in front of
// them as it was. Returns one bit for each byte, set where it changed.
template<CaseChange Kind>
uint64_t changeBlockByTable(unsigned char *bytes, std::size_t size, unsigned before)
{
    // The row depends on the byte read before, not on anything written: no byte waits for
    // the one before it.
    uint64_t bits = 0;
    for (std::size_t i = 0; i < size; ++i) {
        const unsigned byte = bytes[i];
        unsigned result = 0;
        if constexpr (Kind == CaseChange::Title)
            result = TitleRows[before == ' ' || before == '\n'][byte];
        else
            result = (Kind == CaseChange::Upper ? Upper : Lower)[byte];
        bytes[i] = static_cast<unsigned char>(result);
        bits |= uint64_t(result != byte) << i;
        before = byte;
    }
    return bits;
}

#ifdef __SSE2__
// Apart from ё and Ё, the case pairs outside a..z and а..я all lie in 0x80..0xBF; a block
// without those bytes changes by adding or taking 0x20 (0x10 for ё), sixteen bytes at a time.
__m128i bytesOf(unsigned char byte)
{
    return _mm_set1_epi8(static_cast<char>(byte));
}

__m128i toUpper(__m128i v)
{
    const __m128i latin = _mm_cmplt_epi8(_mm_add_epi8(v, bytesOf(0x80 - 'a')), bytesOf(0x80 + 26));
    const __m128i cyrillic = _mm_cmpeq_epi8(_mm_and_si128(v, bytesOf(0xE0)), bytesOf(0xE0));
    const __m128i yo = _mm_and_si128(_mm_cmpeq_epi8(v, bytesOf(0xB8)), bytesOf(0x10));
    return _mm_sub_epi8(_mm_sub_epi8(v, yo),
                        _mm_and_si128(_mm_or_si128(latin, cyrillic), bytesOf(0x20)));
}

__m128i toLower(__m128i v)
{
    const __m128i latin = _mm_cmplt_epi8(_mm_add_epi8(v, bytesOf(0x80 - 'A')), bytesOf(0x80 + 26));
    const __m128i cyrillic = _mm_cmpeq_epi8(_mm_and_si128(v, bytesOf(0xE0)), bytesOf(0xC0));
    const __m128i yo = _mm_and_si128(_mm_cmpeq_epi8(v, bytesOf(0xA8)), bytesOf(0x10));
    return _mm_add_epi8(_mm_add_epi8(v, yo),
                        _mm_and_si128(_mm_or_si128(latin, cyrillic), bytesOf(0x20)));
}

// The same as changeBlockByTable for 64 bytes without a byte in 0x80..0xBF other than ё and
// Ё; false, with nothing changed, for a block with one.
template<CaseChange Kind>
bool changeBlockByLanes(unsigned char *bytes, unsigned before, uint64_t &bits)
{
    __m128i v[4];
    __m128i irregular = _mm_setzero_si128();
    for (int k = 0; k < 4; ++k) {
        v[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(bytes + 16 * k));
        const __m128i yo =
            _mm_or_si128(_mm_cmpeq_epi8(v[k], bytesOf(0xA8)), _mm_cmpeq_epi8(v[k], bytesOf(0xB8)));
        const __m128i range = _mm_cmpeq_epi8(_mm_and_si128(v[k], bytesOf(0xC0)), bytesOf(0x80));
        irregular = _mm_or_si128(irregular, _mm_andnot_si128(yo, range));
    }
    if (_mm_movemask_epi8(irregular) != 0)
        return false;
    bits = 0;
    __m128i carry = _mm_cvtsi32_si128(int(before));
    for (int k = 0; k < 4; ++k) {
        __m128i result;
        if constexpr (Kind == CaseChange::Upper) {
            result = toUpper(v[k]);
        } else if constexpr (Kind == CaseChange::Lower) {
            result = toLower(v[k]);
        } else {
            // Each lane's byte before: the lanes shifted up by one, the last lane before
            // in front.
            const __m128i previous = _mm_or_si128(_mm_slli_si128(v[k], 1), carry);
            carry = _mm_srli_si128(v[k], 15);
            const __m128i start = _mm_or_si128(_mm_cmpeq_epi8(previous, bytesOf(' ')),
                                               _mm_cmpeq_epi8(previous, bytesOf('\n')));
            const __m128i lower = toLower(v[k]);
            result =
                _mm_or_si128(_mm_and_si128(start, toUpper(lower)), _mm_andnot_si128(start, lower));
        }
        _mm_storeu_si128(reinterpret_cast<__m128i *>(bytes + 16 * k), result);
        const auto same = unsigned(_mm_movemask_epi8(_mm_cmpeq_epi8(result, v[k])));
        bits |= uint64_t(~same & 0xFFFFu) << (16 * k);
    }
    return true;
}
#endif

template<CaseChange Kind>
void changeRange(char *text, std::size_t size, std::vector<uint64_t> *changed)
{
    auto *bytes = reinterpret_cast<unsigned char *>(text);
    if (changed) {
        changed->clear();
        changed->reserve((size + 63) / 64);
    }
    // A word begins at the range's start as after a line break.
    unsigned before = '\n';
    for (std::size_t block = 0; block < size; block += 64) {
        const std::size_t length = std::min<std::size_t>(64, size - block);
        const unsigned last = bytes[block + length - 1];
        uint64_t bits = 0;
#ifdef __SSE2__
        if (length < 64 || !changeBlockByLanes<Kind>(bytes + block, before, bits))
            bits = changeBlockByTable<Kind>(bytes + block, length, before);
#else
        bits = changeBlockByTable<Kind>(bytes + block, length, before);
#endif
        if (changed)
            changed->push_back(bits);
        before = last;
    }
}

} // namespace

const ByteTable UpperCaseTable = Upper;
const ByteTable LowerCaseTable = Lower;
// Windows-1251 holds no character whose Unicode lower-case form differs from its case
// partner in the table above (µ and the symbols have no partner in the code page), so the
// folding for duplicates is the lower-case table itself. A test checks this against the C
// library's towlower.
const ByteTable FoldCaseTable = Lower;

void UpperCaseRange(char *text, std::size_t size, std::vector<uint64_t> *changed)
{
    changeRange<CaseChange::Upper>(text, size, changed);
}

void LowerCaseRange(char *text, std::size_t size, std::vector<uint64_t> *changed)
{
    changeRange<CaseChange::Lower>(text, size, changed);
}

void TitleCaseRange(char *text, std::size_t size, std::vector<uint64_t> *changed)
{
    changeRange<CaseChange::Title>(text, size, changed);
}

void ChangeCaseRange(char *text, std::size_t size, CaseChange kind, std::vector<uint64_t> *changed)
{
    switch (kind) {
    case CaseChange::Upper:
        return UpperCaseRange(text, size, changed);
    case CaseChange::Lower:
        return LowerCaseRange(text, size, changed);
    case CaseChange::Title:
        return TitleCaseRange(text, size, changed);
    }
}

void UpperCaseInPlace(std::string &text)
{
    UpperCaseRange(text.data(), text.size());
}

void LowerCaseInPlace(std::string &text)
{
    LowerCaseRange(text.data(), text.size());
}

void TitleCaseInPlace(std::string &text)
{
    TitleCaseRange(text.data(), text.size());
}
