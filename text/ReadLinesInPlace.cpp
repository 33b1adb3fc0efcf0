#include "text/ReadLinesInPlace.h"

#include <bit>
#include <cstring>

#ifdef __SSE2__
#include <emmintrin.h>
#endif

namespace {

bool special(char byte)
{
    return byte == '\r' || byte == '\n' || byte == '\f' || byte == '\0';
}

// The first CR, LF, FF or NUL at or after p, or end; here to be inlined in the reader's loop.
[[gnu::always_inline]] inline const char *nextSpecial(const char *p, const char *end)
{
#ifdef __SSE2__
    const __m128i cr = _mm_set1_epi8('\r');
    const __m128i lf = _mm_set1_epi8('\n');
    const __m128i ff = _mm_set1_epi8('\f');
    const __m128i nul = _mm_setzero_si128();
    while (end - p >= 16) {
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(p));
        const __m128i hit =
            _mm_or_si128(_mm_or_si128(_mm_cmpeq_epi8(v, cr), _mm_cmpeq_epi8(v, lf)),
                         _mm_or_si128(_mm_cmpeq_epi8(v, ff), _mm_cmpeq_epi8(v, nul)));
        if (const int found = _mm_movemask_epi8(hit))
            return p + std::countr_zero(static_cast<unsigned>(found));
        p += 16;
    }
#endif
    while (p < end && !special(*p))
        ++p;
    return p;
}

} // namespace

const char *NextBreakOrNul(const char *p, const char *end)
{
    return nextSpecial(p, end);
}

std::size_t ReadLinesInPlace(char *data, std::size_t size, std::vector<uint64_t> *starts)
{
    if (starts) {
        starts->clear();
        starts->push_back(0);
    }
    char *out = data;
    const char *in = data;
    const char *const end = data + size;
    while (in < end) {
        const char *stop = nextSpecial(in, end);
        const auto run = static_cast<std::size_t>(stop - in);
        // Until the first pair of break bytes the text stays where it is.
        if (out != in)
            std::memmove(out, in, run);
        out += run;
        in = stop;
        if (in == end)
            break;
        const char byte = *in++;
        if (byte == '\0') {
            *out++ = '?';
            continue;
        }
        // CR LF and LF CR are one break; FF pairs with nothing.
        if (byte != '\f' && in < end && *in == (byte == '\r' ? '\n' : '\r'))
            ++in;
        *out++ = '\n';
        if (starts)
            starts->push_back(static_cast<uint64_t>(out - data));
    }
    return static_cast<std::size_t>(out - data);
}
