/*
 * Counts the line breaks of a text once, on construction, and derives the number of keywords from
 * them.
 */
#include "engine/KeywordLines.h"

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

std::size_t countBreaks(std::string_view text)
{
    const char *p = text.data();
    const char *const end = p + text.size();
    std::size_t breaks = 0;
#ifdef __SSE2__
    // Each '\n' adds one to its lane; the lanes are summed before they can overflow.
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i zero = _mm_setzero_si128();
    while (end - p >= 16) {
        __m128i counts = zero;
        for (int round = 0; round < 255 && end - p >= 16; ++round, p += 16) {
            const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
            counts = _mm_sub_epi8(counts, _mm_cmpeq_epi8(v, lf));
        }
        // Each half's eight lanes sum to at most 8 * 255 = 2040, so the low 32 bits of each sum
        // are enough.
        const __m128i sums = _mm_sad_epu8(counts, zero);
        breaks += static_cast<std::size_t>(_mm_cvtsi128_si32(sums)) +
            static_cast<std::size_t>(_mm_cvtsi128_si32(_mm_srli_si128(sums, 8)));
    }
#endif
    for (; p < end; ++p)
        breaks += *p == '\n';
    return breaks;
}

} // namespace

KeywordLines::KeywordLines(std::string_view text)
    : m_text(text)
{
    m_breaks = countBreaks(text);
    // The empty text is handled first because back() needs a character. "a\nb" has one break and
    // "a\nb\n" two, yet both give 2 keywords.
    m_count = text.empty() ? 0 : m_breaks + (text.back() == '\n' ? 0 : 1);
}
