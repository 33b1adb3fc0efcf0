/*
 * Times conversion between UTF-8 and Windows-1251 in both directions, on one generated English
 * list and one Russian. Library functions run against table-driven counterparts written here,
 * chosen by a flag in the registrations at the end, while Arg picks the list. Each benchmark
 * fetches its list and allocates its output before the timed loop, so only conversion is measured.
 * The lists, their joined forms and the tables are built once and then only read, so the
 * benchmarks can share them in any order. Where a length is checked, the expected value is the
 * size of the same list in the target form.
 */
#include "KeywordGenerator.h"

#include "text/Cp1251.h"
#include "text/Encoding.h"

#include <benchmark/benchmark.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace {

// The conversions as they were, as peers: eight ASCII bytes at a time, every other character
// through a table.
struct Tables
{
    // Indexed by code point, from U+0080 to U+07FF, the range UTF-8 writes in two bytes. Zero
    // means the character has no Windows-1251 byte.
    std::array<unsigned char, 2048> cp1251 {};
    // Up to three bytes of UTF-8 with their count in the fourth: byte 0xC0 is U+0410, held as D0
    // 90 00 02.
    std::array<std::array<char, 4>, 256> utf8 {};
    Tables()
    {
        for (char16_t ch = 0x80; ch < 0x800; ++ch) {
            bool ok = false;
            const unsigned char byte = UnicodeToCp1251(ch, &ok);
            if (ok)
                cp1251[ch] = byte;
        }
        for (int b = 0; b < 256; ++b) {
            std::string s;
            AppendUtf8(s, Cp1251ToUnicode(static_cast<unsigned char>(b)));
            std::memcpy(utf8[b].data(), s.data(), s.size());
            utf8[b][3] = static_cast<char>(s.size());
        }
    }
};

// Filled during static initialisation, so no timed loop pays for it.
const Tables tables;

// True when all eight bytes lie in 0x01 to 0x7F. A byte of 0x80 or more shows its own high bit; a
// zero byte gets one from the subtraction, as 0x00 - 0x01 gives 0xFF, while 0x41 gives 0x40 and
// stays clear. A borrow can start only at a zero byte, so it never spoils a word without one.
bool plainAscii(uint64_t word)
{
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    return ((word | ((word - ones) & ~word)) & highs) == 0;
}

// Returns the bytes written, never more than size, as each step writes at most what it reads.
// Input it can't convert ends the work early, which the caller sees as a short length.
std::size_t tableDecode(const char *data, std::size_t size, char *out)
{
    const auto *in = reinterpret_cast<const unsigned char *>(data);
    std::size_t r = 0;
    std::size_t w = 0;
    while (r < size) {
        while (r + 8 <= size) {
            uint64_t word;
            std::memcpy(&word, in + r, 8);
            if (!plainAscii(word))
                break;
            std::memcpy(out + w, &word, 8);
            r += 8;
            w += 8;
        }
        if (r >= size)
            break;
        // A zero byte is kept out here as in plainAscii, so it falls through to the early return
        // below.
        if (in[r] < 0x80 && in[r] != 0) {
            out[w++] = static_cast<char>(in[r++]);
            continue;
        }
        bool pairs = false;
        // Stays in this loop for a whole run of two-byte characters, without trying the eight-byte
        // step between letters. The lead byte's range keeps the index within 0x80 to 0x7FF: D0 90
        // gives (0x10 << 6) | 0x10 = 0x410.
        while (r + 1 < size && in[r] >= 0xC2 && in[r] <= 0xDF && (in[r + 1] & 0xC0) == 0x80) {
            const unsigned char byte = tables.cp1251[((in[r] - 0xC0) << 6) | (in[r + 1] & 0x3F)];
            if (byte == 0)
                break;
            out[w++] = static_cast<char>(byte);
            r += 2;
            pairs = true;
        }
        if (!pairs)
            return w; // the rest takes the general way, which the lists here never need
    }
    return w;
}

// Needs room for three bytes per input byte. Unlike decoding, the eight-byte step tests only the
// high bits, so zero bytes are copied too.
std::size_t tableEncode(char *out, std::string_view cp1251)
{
    const auto *in = reinterpret_cast<const unsigned char *>(cp1251.data());
    const std::size_t n = cp1251.size();
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            if (word & 0x8080808080808080ull)
                break;
            std::memcpy(out + w, &word, 8);
            i += 8;
            w += 8;
        }
        // The eight-byte step may have used up the input, and in[i] would then lie past its end.
        if (i == n)
            break;
        const auto &sequence = tables.utf8[in[i]];
        // Copies a fixed three bytes and advances by the real count, so the next write covers the
        // surplus. With three bytes of room per input byte, even the last copy fits.
        std::memcpy(out + w, sequence.data(), 3);
        w += static_cast<std::size_t>(sequence[3]);
    }
    return w;
}

// As tableEncode, with each '\n' as CR LF: the peer of EncodeCrLf.
std::size_t tableEncodeCrLf(char *out, std::string_view lines)
{
    const auto *in = reinterpret_cast<const unsigned char *>(lines.data());
    const std::size_t n = lines.size();
    std::size_t w = 0;
    for (std::size_t i = 0; i < n; ++i) {
        while (i + 8 <= n) {
            uint64_t word;
            std::memcpy(&word, in + i, 8);
            // The XOR turns each '\n' into zero, which plainAscii refuses, and leaves high bits
            // alone: 'a' becomes 0x6B and passes. A word with a line break therefore goes byte by
            // byte until the break is behind.
            if ((word & 0x8080808080808080ull) || !plainAscii(word ^ 0x0A0A0A0A0A0A0A0Aull))
                break;
            std::memcpy(out + w, &word, 8);
            i += 8;
            w += 8;
        }
        if (i == n)
            break;
        if (in[i] == '\n') {
            std::memcpy(out + w, "\r\n", 2);
            w += 2;
            continue;
        }
        const auto &sequence = tables.utf8[in[i]];
        std::memcpy(out + w, sequence.data(), 3);
        w += static_cast<std::size_t>(sequence[3]);
    }
    return w;
}

struct List
{
    std::string cp1251;
    std::string utf8;
    // Line k runs from starts[k] to starts[k + 1] - 2, which relies on each line ending in CR LF.
    // For "ab\r\ncd\r\n" the entries are 0, 4 and 8, and the second line is 8 - 2 - 4 = 2 bytes
    // long.
    std::vector<std::size_t> starts; // of the Windows-1251 lines, and the end

    explicit List(bool russian)
        : cp1251(russian ? GenerateRussianKeywords(1000000) : GenerateKeywords(1000000))
        , utf8(Cp1251ToUtf8(cp1251))
    {
        starts.push_back(0);
        for (std::size_t i = 0; i < cp1251.size(); ++i)
            if (cp1251[i] == '\n')
                starts.push_back(i + 1);
    }
};

// The first call builds both lists, whichever is asked for, so callers take their reference before
// timing starts.
const List &list(bool russian)
{
    static const List english(false);
    static const List cyrillic(true);
    return russian ? cyrillic : english;
}

void BM_Decode(benchmark::State &state, bool wide)
{
    const List &l = list(state.range(0) != 0);
    // Decoding never lengthens the text, so the input's size is enough.
    std::string out(l.utf8.size(), '\0');
    for (auto _ : state) {
        const std::size_t written = wide ? DecodeToCp1251(l.utf8.data(), l.utf8.size(), out.data(),
                                                          TextEncoding::Utf8, Faults::Stop)
                                               .written
                                         : tableDecode(l.utf8.data(), l.utf8.size(), out.data());
        // Marks the benchmark as failed but does not leave the loop body; the rest of this
        // iteration still runs.
        if (written != l.cp1251.size())
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l.utf8.size()));
}

// Keyword by keyword, as the cleaner writes its result.
void BM_EncodeKeywords(benchmark::State &state, bool wide)
{
    const List &l = list(state.range(0) != 0);
    std::string out(3 * l.cp1251.size(), '\0');
    for (auto _ : state) {
        std::size_t w = 0;
        for (std::size_t k = 0; k + 1 < l.starts.size(); ++k) {
            // The view leaves out the CR LF, which is written by a call of its own below. Both
            // converters thus start afresh on every short piece, so this measures the cost per
            // call as well as the copying.
            const std::string_view keyword(l.cp1251.data() + l.starts[k],
                                           l.starts[k + 1] - 2 - l.starts[k]);
            w += wide ? Cp1251ToUtf8Into(out.data() + w, keyword)
                      : tableEncode(out.data() + w, keyword);
            w += wide ? Cp1251ToUtf8Into(out.data() + w, "\r\n")
                      : tableEncode(out.data() + w, "\r\n");
        }
        if (w != l.utf8.size())
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l.cp1251.size()));
}

// Keyword by keyword, each with its CR LF, as the cleaner writes its result.
void BM_EncodeKeywordsCrLf(benchmark::State &state, TextEncoding encoding)
{
    const List &l = list(state.range(0) != 0);
    std::string out(3 * l.cp1251.size(), '\0');
    for (auto _ : state) {
        std::size_t w = 0;
        for (std::size_t k = 0; k + 1 < l.starts.size(); ++k) {
            const std::string_view keyword(l.cp1251.data() + l.starts[k],
                                           l.starts[k + 1] - 2 - l.starts[k]);
            w += EncodeLineCrLf(out.data() + w, keyword, encoding);
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * l.cp1251.size()));
}

// The list's lines joined by '\n', as the window holds them.
const std::string &joined(bool russian)
{
    auto join = [](const List &l) {
        std::string lines;
        // Drops each CR LF and adds a single '\n': "ab\r\ncd\r\n" becomes "ab\ncd\n".
        for (std::size_t k = 0; k + 1 < l.starts.size(); ++k)
            lines.append(l.cp1251, l.starts[k], l.starts[k + 1] - 2 - l.starts[k]).push_back('\n');
        return lines;
    };
    static const std::string english = join(list(false));
    static const std::string cyrillic = join(list(true));
    return russian ? cyrillic : english;
}

// The whole list, its lines joined by '\n', with CR LF breaks: the window's export and copy.
void BM_EncodeListCrLf(benchmark::State &state, TextEncoding encoding)
{
    const List &l = list(state.range(0) != 0);
    // The local name hides the function even within its own initialiser, hence the leading "::".
    const std::string &joined = ::joined(state.range(0) != 0);
    std::string out(3 * joined.size() + l.starts.size(), '\0');
    for (auto _ : state) {
        const std::size_t w = EncodeCrLf(out.data(), joined, encoding);
        // The UTF-8 form of the list already has CR LF breaks, so its size is the exact result
        // expected. It says nothing about the Windows-1251 output, which is shorter for Russian.
        if (encoding == TextEncoding::Utf8 && w != l.utf8.size())
            state.SkipWithError("wrong length");
        benchmark::DoNotOptimize(out.data());
    }
    // Counts one byte per line break, where the keyword benchmarks count two, so compare times
    // rather than rates with those.
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * joined.size()));
}

// The peers of BM_EncodeListCrLf/utf8 over the same lines: the table, and a plain copy.
void BM_EncodeListCrLfPeer(benchmark::State &state, bool table)
{
    const List &l = list(state.range(0) != 0);
    const std::string &joined = ::joined(state.range(0) != 0);
    std::string out(3 * joined.size() + l.starts.size(), '\0');
    for (auto _ : state) {
        if (table) {
            if (tableEncodeCrLf(out.data(), joined) != l.utf8.size())
                state.SkipWithError("wrong length");
        } else {
            // Neither converts nor widens the breaks, so it has no length to check; it shows what
            // merely moving the input costs.
            std::memcpy(out.data(), joined.data(), joined.size());
        }
        benchmark::DoNotOptimize(out.data());
    }
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * joined.size()));
}

} // namespace

// 0: the English list, 1: the Russian one, 1M keywords each.
BENCHMARK_CAPTURE(BM_Decode, wide, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
// The second argument only becomes part of the reported name, as in BM_Decode/table/0; the value
// after it selects the code that runs.
BENCHMARK_CAPTURE(BM_Decode, table, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeKeywords, wide, true)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeKeywords, table, false)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_EncodeKeywordsCrLf, utf8, TextEncoding::Utf8)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeKeywordsCrLf, cp1251, TextEncoding::Cp1251)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeListCrLf, utf8, TextEncoding::Utf8)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeListCrLf, cp1251, TextEncoding::Cp1251)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_CAPTURE(BM_EncodeListCrLfPeer, table, true)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK_CAPTURE(BM_EncodeListCrLfPeer, memcpy, false)
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
