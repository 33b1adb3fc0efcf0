// The encoding unit's UTF-8 (declared in Encoding.h): UTF-8 to Windows-1251 and back in wide
// steps, one character of UTF-8 read and written, and the UTF-8 side of the CR LF export.
#include "text/Encoding.h"

#include "text/Cp1251.h"
#include "text/EncodingInternal.h"

#include <array>
#include <cstdint>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#if defined(__GNUC__)
#include <tmmintrin.h>
#define LORVANDINE_SSSE3 1
#endif
#endif

namespace {

// Whether a NUL is text or a fault, for the strict conversions.
enum class Nul {
    Keep,
    Fault,
};

// The Windows-1251 byte of every two-byte UTF-8 sequence, indexed by the first byte's low five
// bits and the second byte's low six; 0 where the code page has no such character.
struct TwoByteTable
{
    std::array<unsigned char, 32 * 64> cp1251 {};
    TwoByteTable()
    {
        for (char16_t ch = 0x80; ch < 0x800; ++ch) {
            bool ok = false;
            const unsigned char byte = UnicodeToCp1251(ch, &ok);
            if (ok)
                cp1251[ch] = byte;
        }
    }
};

const TwoByteTable &twoByteTable()
{
    static const TwoByteTable table;
    return table;
}

// The UTF-8 sequence of every Windows-1251 byte, its length in the last byte.
struct Utf8Table
{
    std::array<std::array<char, 4>, 256> bytes {};
    Utf8Table()
    {
        for (int b = 0; b < 256; ++b) {
            std::string s;
            AppendUtf8(s, Cp1251ToUnicode(static_cast<unsigned char>(b)));
            std::memcpy(bytes[b].data(), s.data(), s.size());
            bytes[b][3] = static_cast<char>(s.size());
        }
    }
};

const Utf8Table &utf8Table()
{
    static const Utf8Table table;
    return table;
}

// The distance from the write position to the unread input: a wide store of width bytes may
// go ahead only when it ends at or before the first unread byte. Unrelated buffers are far.
class WriteGap
{
public:
    WriteGap(const char *in, std::size_t size, const char *out)
    {
        const auto i = reinterpret_cast<std::uintptr_t>(in);
        const auto o = reinterpret_cast<std::uintptr_t>(out);
        m_base = (o + size <= i || i + size <= o) ? std::size_t(1) << 60 : i - o;
    }
    bool allows(std::size_t read, std::size_t written, std::size_t width) const
    {
        return m_base + read - written >= width;
    }

private:
    std::size_t m_base;
};

// Converts the one sequence at in[r]; false with stop filled in at a fault.
bool decodeOne(const unsigned char *in, std::size_t size, char *out, Nul nul, DecodeResult &at)
{
    const std::size_t r = at.read;
    const unsigned char c = in[r];
    if (c < 0x80) {
        if (c == 0 && nul == Nul::Fault) {
            at.fault = DecodeFault::Nul;
            return false;
        }
        out[at.written++] = static_cast<char>(c);
        at.read = r + 1;
        return true;
    }
    char32_t ch = 0;
    const std::size_t length = DecodeUtf8Character(in + r, size - r, ch);
    if (length == 0) {
        at.fault = DecodeFault::Invalid;
        return false;
    }
    bool ok = false;
    unsigned char byte = 0;
    if (length == 2) {
        byte = twoByteTable().cp1251[ch];
        ok = byte != 0;
    } else if (ch <= 0xFFFF) {
        byte = UnicodeToCp1251(static_cast<char16_t>(ch), &ok);
    }
    if (!ok) {
        at.fault = DecodeFault::Unmapped;
        at.character = ch;
        return false;
    }
    out[at.written++] = static_cast<char>(byte);
    at.read = r + length;
    return true;
}

#if defined(__SSE2__)

unsigned lowestBit(unsigned mask)
{
    return static_cast<unsigned>(__builtin_ctz(mask));
}

// One wide step at at.read, with at least 16 bytes left: a run of ASCII, or of up to eight
// letters А..я. False when the next character needs the per-character way.
bool decodeWide(const unsigned char *in, char *out, Nul nul, const WriteGap &gap, DecodeResult &at)
{
    const __m128i zero = _mm_setzero_si128();
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + at.read));
    unsigned stops = static_cast<unsigned>(_mm_movemask_epi8(v));
    if (nul == Nul::Fault)
        stops |= static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, zero)));
    const unsigned ascii = stops == 0 ? 16 : lowestBit(stops);
    if (ascii > 0) {
        if (gap.allows(at.read + ascii, at.written, 16))
            _mm_storeu_si128(reinterpret_cast<__m128i *>(out + at.written), v);
        else
            std::memmove(out + at.written, in + at.read, ascii);
        at.read += ascii;
        at.written += ascii;
        return true;
    }
    // Each 16-bit lane a lead byte D0 or D1 and a continuation byte; the character's offset
    // from U+0400 is 0x10..0x4F for А..я, which are the bytes C0..FF.
    const __m128i lead = _mm_and_si128(v, _mm_set1_epi16(0x00FF));
    const __m128i next = _mm_srli_epi16(v, 8);
    const __m128i isLead =
        _mm_cmpeq_epi16(_mm_and_si128(lead, _mm_set1_epi16(0xFE)), _mm_set1_epi16(0xD0));
    const __m128i isNext =
        _mm_cmpeq_epi16(_mm_and_si128(next, _mm_set1_epi16(0xC0)), _mm_set1_epi16(0x80));
    const __m128i code = _mm_or_si128(_mm_slli_epi16(_mm_and_si128(lead, _mm_set1_epi16(1)), 6),
                                      _mm_and_si128(next, _mm_set1_epi16(0x3F)));
    const __m128i inAlphabet = _mm_and_si128(_mm_cmpgt_epi16(code, _mm_set1_epi16(0x0F)),
                                             _mm_cmplt_epi16(code, _mm_set1_epi16(0x50)));
    const unsigned letters = static_cast<unsigned>(
        _mm_movemask_epi8(_mm_and_si128(_mm_and_si128(isLead, isNext), inAlphabet)));
    const unsigned count = lowestBit(~letters | 0x10000u) / 2;
    if (count == 0)
        return false;
    const __m128i bytes = _mm_packus_epi16(_mm_add_epi16(code, _mm_set1_epi16(0xB0)), zero);
    if (gap.allows(at.read + 2 * count, at.written, 8)) {
        _mm_storel_epi64(reinterpret_cast<__m128i *>(out + at.written), bytes);
    } else {
        alignas(16) char held[16];
        _mm_store_si128(reinterpret_cast<__m128i *>(held), bytes);
        std::memcpy(out + at.written, held, count);
    }
    at.read += 2 * count;
    at.written += count;
    return true;
}

#if defined(LORVANDINE_SSSE3)

// For each set of bytes to drop from eight, the byte shuffle that moves the others to the
// front.
struct CompactTable
{
    std::array<std::array<char, 8>, 256> shuffle {};
    std::array<unsigned char, 256> kept {};
    CompactTable()
    {
        for (int drop = 0; drop < 256; ++drop) {
            int count = 0;
            for (int i = 0; i < 8; ++i) {
                if (!(drop & (1 << i)))
                    shuffle[drop][count++] = static_cast<char>(i);
            }
            kept[drop] = static_cast<unsigned char>(count);
            while (count < 8)
                shuffle[drop][count++] = static_cast<char>(0x80);
        }
    }
};

const CompactTable compactTable;

// Writes the bytes of sixteen that drop does not name to out, in order, and returns their
// number; stores up to sixteen bytes.
__attribute__((target("ssse3"), always_inline)) inline unsigned compact(__m128i bytes,
                                                                        unsigned drop, char *out)
{
    const CompactTable &table = compactTable;
    const unsigned low = drop & 0xFF;
    const unsigned high = (drop >> 8) & 0xFF;
    auto order = [&](unsigned drop) {
        return _mm_loadl_epi64(reinterpret_cast<const __m128i *>(table.shuffle[drop].data()));
    };
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out), _mm_shuffle_epi8(bytes, order(low)));
    _mm_storel_epi64(reinterpret_cast<__m128i *>(out + table.kept[low]),
                     _mm_shuffle_epi8(_mm_srli_si128(bytes, 8), order(high)));
    return table.kept[low] + table.kept[high];
}

// One wide step at read over sixteen bytes of ASCII and letters А..я mixed, as words and
// the spaces between them are: the letters are converted in place in the vector and their
// lead bytes shuffled out. False when the first byte is neither.
__attribute__((target("ssse3"), always_inline)) inline bool
decodeMixed(const unsigned char *in, std::size_t size, char *out, Nul nul, const WriteGap &gap,
            std::size_t &read, std::size_t &written)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + read));
    if (_mm_movemask_epi8(v) == 0 && nul == Nul::Keep) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out + written), v);
        read += 16;
        written += 16;
        // More ASCII, such as a list of Latin keywords, 64 bytes at a time. Every store ends
        // within the bytes read, as written <= read.
        while (read + 64 <= size) {
            __m128i block[4];
            for (int k = 0; k < 4; ++k)
                block[k] = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + read) + k);
            const __m128i any =
                _mm_or_si128(_mm_or_si128(block[0], block[1]), _mm_or_si128(block[2], block[3]));
            if (_mm_movemask_epi8(any) != 0)
                break;
            for (int k = 0; k < 4; ++k)
                _mm_storeu_si128(reinterpret_cast<__m128i *>(out + written) + k, block[k]);
            read += 64;
            written += 64;
        }
        return true;
    }
    const __m128i previous = _mm_slli_si128(v, 1);
    auto lead = [](__m128i x) {
        return _mm_cmpeq_epi8(_mm_and_si128(x, _mm_set1_epi8(static_cast<char>(0xFE))),
                              _mm_set1_epi8(static_cast<char>(0xD0)));
    };
    const __m128i isNext = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xC0))),
                                          _mm_set1_epi8(static_cast<char>(0x80)));
    // The character's offset from U+0400, from the lead's low bit and the byte's low six.
    const __m128i code =
        _mm_or_si128(_mm_and_si128(_mm_slli_epi16(previous, 6), _mm_set1_epi8(0x40)),
                     _mm_and_si128(v, _mm_set1_epi8(0x3F)));
    const __m128i inAlphabet = _mm_and_si128(_mm_cmpgt_epi8(code, _mm_set1_epi8(0x0F)),
                                             _mm_cmplt_epi8(code, _mm_set1_epi8(0x50)));
    const __m128i letterNext = _mm_and_si128(_mm_and_si128(isNext, lead(previous)), inAlphabet);
    const __m128i letterLead = _mm_and_si128(lead(v), _mm_srli_si128(letterNext, 1));
    const auto ascii = static_cast<unsigned>(_mm_movemask_epi8(v)) ^ 0xFFFFu;
    const auto nexts = static_cast<unsigned>(_mm_movemask_epi8(letterNext));
    const auto leads = static_cast<unsigned>(_mm_movemask_epi8(letterLead));
    unsigned good = ascii | nexts | leads;
    if (nul == Nul::Fault)
        good &= ~static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(v, _mm_setzero_si128())));
    // The usual step takes all sixteen bytes, or fifteen when the last is a lead byte. Read
    // from memory, that length does not wait for the vector work, so that the next step can
    // start early. Else the step ends where the good bytes do: a lead byte is good only with
    // its letter, so they end between characters.
    const unsigned whole = (in[read + 15] & 0xFEu) == 0xD0u ? 15 : 16;
    unsigned length = whole;
    if (__builtin_expect((~good & ((1u << whole) - 1)) != 0, 0)) {
        length = lowestBit(~good | 0x10000u);
        if (length == 0)
            return false;
    }
    // Leads and the bytes after the good prefix are left out.
    const unsigned drop = leads | ~((1u << length) - 1);
    if (!gap.allows(read + length, written, compactTable.kept[drop & 0xFF] + 8u))
        return false;
    const __m128i bytes = _mm_or_si128(
        _mm_and_si128(letterNext, _mm_add_epi8(code, _mm_set1_epi8(static_cast<char>(0xB0)))),
        _mm_andnot_si128(letterNext, v));
    written += compact(bytes, drop, out + written);
    read += length;
    return true;
}

// The decoding loop while sixteen bytes are left, compiled for SSSE3 as a whole; false at a
// fault.
__attribute__((target("ssse3"))) bool decodeRunMixed(const unsigned char *in, std::size_t size,
                                                     char *out, Nul nul, const WriteGap &gap,
                                                     DecodeResult &at)
{
    // The positions and the gap in locals of their own, which the stores through out cannot
    // reach: the wide steps then keep them in registers.
    const WriteGap near = gap;
    std::size_t read = at.read;
    std::size_t written = at.written;
    while (read + 16 <= size) {
        if (decodeMixed(in, size, out, nul, near, read, written))
            continue;
        at.read = read;
        at.written = written;
        if (!decodeWide(in, out, nul, gap, at) && !decodeOne(in, size, out, nul, at))
            return false;
        read = at.read;
        written = at.written;
    }
    at.read = read;
    at.written = written;
    return true;
}

#endif

// One wide step of the encoder at r, with at least 16 bytes left; returns the bytes written,
// 0 when the next byte needs the table.
std::size_t encodeWide(const unsigned char *in, std::size_t &r, char *out)
{
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + r));
    const unsigned high = static_cast<unsigned>(_mm_movemask_epi8(v));
    const unsigned ascii = high == 0 ? 16 : lowestBit(high);
    if (ascii > 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        r += ascii;
        return ascii;
    }
    // А..я (C0..FF) are U+0410..U+044F: D0 90..D0 BF, D1 80..D1 8F.
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    const unsigned letters =
        static_cast<unsigned>(_mm_movemask_epi8(_mm_cmpeq_epi8(_mm_and_si128(v, top), top)));
    const unsigned count = lowestBit(~letters | 0x100u);
    if (count == 0)
        return 0;
    const __m128i code =
        _mm_sub_epi16(_mm_unpacklo_epi8(v, _mm_setzero_si128()), _mm_set1_epi16(0xB0));
    const __m128i lead = _mm_or_si128(_mm_srli_epi16(code, 6), _mm_set1_epi16(0xD0));
    const __m128i next =
        _mm_or_si128(_mm_and_si128(code, _mm_set1_epi16(0x3F)), _mm_set1_epi16(0x80));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out), _mm_or_si128(lead, _mm_slli_epi16(next, 8)));
    r += count;
    return 2 * count;
}

#if defined(LORVANDINE_SSSE3)

bool hasSsse3()
{
    static const bool ssse3 = __builtin_cpu_supports("ssse3");
    return ssse3;
}

// For each set of eight bytes that become two (bit i for byte i), the byte shuffle that takes
// their eight (first, second) pairs, interleaved, to the output: every first byte, and the
// second of those that become two; and the bytes that makes.
struct alignas(64) ExpandTable
{
    std::array<std::array<char, 16>, 256> shuffle {};
    std::array<unsigned char, 256> length {};
    constexpr ExpandTable()
    {
        for (int two = 0; two < 256; ++two) {
            int count = 0;
            for (int i = 0; i < 8; ++i) {
                shuffle[two][count++] = static_cast<char>(2 * i);
                if (two & (1 << i))
                    shuffle[two][count++] = static_cast<char>(2 * i + 1);
            }
            length[two] = static_cast<unsigned char>(count);
            while (count < 16)
                shuffle[two][count++] = static_cast<char>(0x80);
        }
    }
};

constexpr ExpandTable expandTable;

// Writes sixteen bytes of ASCII, А..я, Ё and ё to out as UTF-8, with CrLf each '\n' as CR LF;
// stores 32 bytes at most and returns the bytes written. Returns 0 when one of the sixteen
// needs the table, odd then naming those that do.
template<bool CrLf>
__attribute__((target("ssse3"), always_inline)) inline unsigned encodeSixteen(__m128i v, char *out,
                                                                              unsigned &odd)
{
    const auto high = static_cast<unsigned>(_mm_movemask_epi8(v));
    __m128i two = _mm_setzero_si128();
    if constexpr (CrLf) {
        // No shortcut for a block of plain ASCII: lines of keywords end every few blocks, and
        // a branch on it would be missed about as often as taken.
        two = _mm_cmpeq_epi8(v, _mm_set1_epi8('\n'));
    } else if (high == 0) {
        _mm_storeu_si128(reinterpret_cast<__m128i *>(out), v);
        return 16;
    }
    // C0..FF are А..я, U+0410..U+044F; A8 and B8, which differ in bit 0x10 only, are Ё and ё.
    const __m128i top = _mm_set1_epi8(static_cast<char>(0xC0));
    const __m128i letters = _mm_cmpeq_epi8(_mm_and_si128(v, top), top);
    const __m128i yo = _mm_cmpeq_epi8(_mm_and_si128(v, _mm_set1_epi8(static_cast<char>(0xEF))),
                                      _mm_set1_epi8(static_cast<char>(0xA8)));
    two = _mm_or_si128(two, _mm_or_si128(letters, yo));
    const auto twoMask = static_cast<unsigned>(_mm_movemask_epi8(two));
    odd = high & ~twoMask;
    if (odd != 0)
        return 0;
    // By the high half of the byte: the first byte of the pair, and what the byte less gives
    // the second. '\n' (high half 0) becomes 0D 0A; the ASCII that shares it keeps its byte.
    const __m128i half = _mm_and_si128(_mm_srli_epi16(v, 4), _mm_set1_epi8(0x0F));
    const __m128i firsts =
        _mm_setr_epi8(0x0D, 0, 0, 0, 0, 0, 0, 0, 0, 0, static_cast<char>(0xD0),
                      static_cast<char>(0xD1), static_cast<char>(0xD0), static_cast<char>(0xD0),
                      static_cast<char>(0xD0), static_cast<char>(0xD1));
    const __m128i less =
        _mm_setr_epi8(0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0x27, 0x27, 0x30, 0x30, 0x30, 0x70);
    const __m128i first =
        _mm_or_si128(_mm_and_si128(two, _mm_shuffle_epi8(firsts, half)), _mm_andnot_si128(two, v));
    const __m128i second = _mm_sub_epi8(v, _mm_shuffle_epi8(less, half));
    const ExpandTable &table = expandTable;
    auto order = [&](unsigned mask) {
        return _mm_load_si128(reinterpret_cast<const __m128i *>(table.shuffle[mask].data()));
    };
    const unsigned low = twoMask & 0xFF;
    const unsigned upper = twoMask >> 8;
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out),
                     _mm_shuffle_epi8(_mm_unpacklo_epi8(first, second), order(low)));
    _mm_storeu_si128(reinterpret_cast<__m128i *>(out + table.length[low]),
                     _mm_shuffle_epi8(_mm_unpackhi_epi8(first, second), order(upper)));
    return table.length[low] + table.length[upper];
}

// Shuffles that move the first eight bytes of a vector up by k, from 16 - k on, and clear
// the rest.
constexpr std::array<char, 32> raiseOrder = {
    -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128, -128,
    0,    1,    2,    3,    4,    5,    6,    7,    -128, -128, -128, -128, -128, -128, -128, -128};

__attribute__((target("ssse3"), always_inline)) inline __m128i raise(__m128i x, std::size_t k)
{
    return _mm_shuffle_epi8(
        x, _mm_loadu_si128(reinterpret_cast<const __m128i *>(raiseOrder.data() + 16 - k)));
}

// The left (< 16) bytes at in at the front of a vector whose rest is NULs, read as two
// overlapping halves rather than a byte at a time or past the end.
__attribute__((target("ssse3"), always_inline)) inline __m128i loadShort(const unsigned char *in,
                                                                         std::size_t left)
{
    if (left >= 8) {
        const __m128i low = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in));
        const __m128i high = _mm_loadl_epi64(reinterpret_cast<const __m128i *>(in + left - 8));
        return _mm_or_si128(low, raise(high, left - 8));
    }
    if (left >= 4) {
        std::uint32_t low = 0;
        std::uint32_t high = 0;
        std::memcpy(&low, in, 4);
        std::memcpy(&high, in + left - 4, 4);
        return _mm_or_si128(_mm_cvtsi32_si128(static_cast<int>(low)),
                            raise(_mm_cvtsi32_si128(static_cast<int>(high)), left - 4));
    }
    std::uint32_t word = 0;
    for (std::size_t i = 0; i < left; ++i)
        word |= std::uint32_t(in[i]) << (8 * i);
    return _mm_cvtsi32_si128(static_cast<int>(word));
}

// Copies n (<= 32) bytes in two overlapping moves, inline: for the end of a short text the
// call to memcpy would cost more than the copy.
inline void copyShort(char *to, const char *from, std::size_t n)
{
    auto pair = [&](auto word) {
        constexpr std::size_t width = sizeof word;
        decltype(word) last;
        std::memcpy(&word, from, width);
        std::memcpy(&last, from + n - width, width);
        std::memcpy(to, &word, width);
        std::memcpy(to + n - width, &last, width);
    };
    if (n >= 16) {
        const __m128i first = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from));
        const __m128i last = _mm_loadu_si128(reinterpret_cast<const __m128i *>(from + n - 16));
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to), first);
        _mm_storeu_si128(reinterpret_cast<__m128i *>(to + n - 16), last);
    } else if (n >= 8) {
        pair(std::uint64_t());
    } else if (n >= 4) {
        pair(std::uint32_t());
    } else {
        for (std::size_t i = 0; i < n; ++i)
            to[i] = from[i];
    }
}

// Encodes all of in to out, which has room for three bytes for each byte of in, sixteen bytes
// at a time; with CrLf each '\n' becomes CR LF. Returns the bytes written.
template<bool CrLf>
__attribute__((target("ssse3"))) std::size_t encodeRun(const unsigned char *in, std::size_t n,
                                                       char *out)
{
    // The table is looked up only here: a keyword of letters alone never needs it.
    auto one = [](unsigned char byte, char *to) -> std::size_t {
        if (CrLf && byte == '\n') {
            std::memcpy(to, "\r\n", 2);
            return 2;
        }
        const auto &sequence = utf8Table().bytes[byte];
        std::memcpy(to, sequence.data(), 3);
        return static_cast<std::size_t>(sequence[3]);
    };
    std::size_t r = 0;
    std::size_t w = 0;
    // Every store ends by w + 32 <= 3r + 32 < 3n while r + 16 <= n.
    while (r + 16 <= n) {
        unsigned odd = 0;
        const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i *>(in + r));
        if (const unsigned written = encodeSixteen<CrLf>(v, out + w, odd)) {
            r += 16;
            w += written;
            continue;
        }
        // Up to the first byte the wide step cannot take, and that one, by the table.
        for (const std::size_t stop = r + lowestBit(odd) + 1; r < stop; ++r)
            w += one(in[r], out + w);
    }
    if (r == n)
        return w;
    // The last bytes in a vector whose rest is NULs, which become a byte each at the end,
    // encoded to a buffer of their own: no read past the input, no store past the room.
    const std::size_t left = n - r;
    char encoded[32];
    unsigned odd = 0;
    if (const unsigned written = encodeSixteen<CrLf>(loadShort(in + r, left), encoded, odd)) {
        const std::size_t used = written - (16 - left);
        copyShort(out + w, encoded, used);
        return w + used;
    }
    for (; r < n; ++r)
        w += one(in[r], out + w);
    return w;
}

#endif
#endif

// Converts UTF-8 to Windows-1251 until the end of the input or its first fault.
DecodeResult utf8Until(const char *in, std::size_t size, char *out, Nul nul)
{
    const auto *bytes = reinterpret_cast<const unsigned char *>(in);
    DecodeResult at;
#if defined(__SSE2__)
    const WriteGap gap(in, size, out);
#if defined(LORVANDINE_SSSE3)
    if (hasSsse3() && !decodeRunMixed(bytes, size, out, nul, gap, at))
        return at;
#endif
    while (at.read + 16 <= size) {
        if (!decodeWide(bytes, out, nul, gap, at) && !decodeOne(bytes, size, out, nul, at))
            return at;
    }
#endif
    while (at.read < size) {
        if (!decodeOne(bytes, size, out, nul, at))
            return at;
    }
    return at;
}

// UTF-8 to Windows-1251 in wide steps between the faults, each replaced by one '?'.
DecodeResult utf8Replacing(const char *in, std::size_t size, char *out)
{
    DecodeResult report;
    for (;;) {
        const DecodeResult stop =
            utf8Until(in + report.read, size - report.read, out + report.written, Nul::Keep);
        report.read += stop.read;
        report.written += stop.written;
        if (stop.fault == DecodeFault::None)
            return report;
        // The faulty sequence's length is read before the '?' may overwrite its first byte.
        char32_t ch = 0;
        const std::size_t length = DecodeUtf8Character(
            reinterpret_cast<const unsigned char *>(in) + report.read, size - report.read, ch);
        encoding_detail::replaceOne(out, report);
        report.read += length == 0 ? 1 : length;
    }
}

// The bytes of Windows-1251 text EncodeCrLf encodes to UTF-8 at a time.
constexpr std::size_t CrLfBlock = 4096;

} // namespace

// Out of line: the per-character ways of the decoder above call it seldom and stay small; a scan
// that needs it inline takes encoding_detail::decodeUtf8Character.
__attribute__((noinline)) std::size_t DecodeUtf8Character(const unsigned char *p, std::size_t left,
                                                          char32_t &ch)
{
    return encoding_detail::decodeUtf8Character(p, left, ch);
}

void AppendUtf8(std::string &out, char32_t ch)
{
    if (ch < 0x80) {
        out += static_cast<char>(ch);
    } else if (ch < 0x800) {
        out += static_cast<char>(0xC0 | (ch >> 6));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else if (ch < 0x10000) {
        out += static_cast<char>(0xE0 | (ch >> 12));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    } else {
        out += static_cast<char>(0xF0 | (ch >> 18));
        out += static_cast<char>(0x80 | ((ch >> 12) & 0x3F));
        out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
        out += static_cast<char>(0x80 | (ch & 0x3F));
    }
}

std::size_t Cp1251ToUtf8Into(char *out, std::string_view cp1251)
{
    const auto *in = reinterpret_cast<const unsigned char *>(cp1251.data());
    const std::size_t n = cp1251.size();
#if defined(LORVANDINE_SSSE3)
    // A few bytes, such as a line break, go sooner by the table.
    if (n >= 4 && hasSsse3())
        return encodeRun<false>(in, n, out);
#endif
    const Utf8Table &table = utf8Table();
    std::size_t r = 0;
    std::size_t w = 0;
    while (r < n) {
#if defined(__SSE2__)
        if (r + 16 <= n) {
            // A store of sixteen bytes fits: w <= 3r and r + 16 <= n.
            if (const std::size_t written = encodeWide(in, r, out + w)) {
                w += written;
                continue;
            }
        }
#endif
        const auto &sequence = table.bytes[in[r++]];
        std::memcpy(out + w, sequence.data(), 3);
        w += static_cast<std::size_t>(sequence[3]);
    }
    return w;
}

std::string Cp1251ToUtf8(std::string_view cp1251)
{
    std::string out(3 * cp1251.size(), '\0');
    out.resize(Cp1251ToUtf8Into(out.data(), cp1251));
    return out;
}

DecodeResult encoding_detail::utf8ToCp1251(const char *in, std::size_t size, char *out,
                                           Faults faults)
{
    if (faults == Faults::Replace)
        return utf8Replacing(in, size, out);
    return utf8Until(in, size, out, faults == Faults::StopAtNul ? Nul::Fault : Nul::Keep);
}

std::size_t encoding_detail::cp1251ToUtf8CrLf(char *out, std::string_view lines)
{
#if defined(LORVANDINE_SSSE3)
    if (hasSsse3())
        return encodeRun<true>(reinterpret_cast<const unsigned char *>(lines.data()), lines.size(),
                               out);
#endif
    // A block at a time in one wide pass into a buffer that stays in the cache, then
    // copied out with each '\n' turned into CR LF.
    std::size_t written = 0;
    char encoded[3 * CrLfBlock];
    for (std::size_t at = 0; at < lines.size(); at += CrLfBlock) {
        const std::string_view block = lines.substr(at, CrLfBlock);
        written += expandBreaks(out + written, encoded, Cp1251ToUtf8Into(encoded, block));
    }
    return written;
}
