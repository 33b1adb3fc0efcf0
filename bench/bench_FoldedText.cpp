/*
 * Times case-insensitive hashing and comparing over a million keywords, with FoldedHash and
 * FoldedEqual against a table-based pair kept here. Each list is built once, before timing, with
 * line starts that index both the text and its capitals. One template runs both pairs over the
 * same lines, so only the folding differs.
 */
#include "KeywordGenerator.h"

#include "text/CaseMapping.h"
#include "text/FoldedText.h"

#include <benchmark/benchmark.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// The folding as it was: eight ASCII bytes at once, any other word byte by byte through the
// table. Kept here as the peer of the word-at-a-time folding.
uint64_t tableFoldedWord(const unsigned char *p, std::size_t n)
{
    // n is at most 8; the bytes a short tail leaves unfilled stay zero.
    uint64_t word = 0;
    std::memcpy(&word, p, n);
    constexpr uint64_t ones = 0x0101010101010101ull;
    constexpr uint64_t highs = 0x8080808080808080ull;
    if ((word & highs) == 0) {
        // ASCII bytes cannot carry into their neighbours here: 0x7F + 0x3F is 0xBE. For 'K' (0x4B)
        // the sums are 0x8A and 0x70, so only the first has its high bit set; shifted right by 2
        // it becomes 0x20, giving 'k'.
        const uint64_t atLeastA = word + ones * (0x80 - 'A');
        const uint64_t aboveZ = word + ones * (0x80 - 'Z' - 1);
        return word | (((atLeastA & ~aboveZ) & highs) >> 2);
    }
    unsigned char bytes[8] = {};
    for (std::size_t i = 0; i < n; ++i)
        bytes[i] = FoldCaseTable[p[i]];
    std::memcpy(&word, bytes, 8);
    return word;
}

uint64_t tableFoldedHash(const char *key, std::size_t size)
{
    const auto *p = reinterpret_cast<const unsigned char *>(key);
    // The size in the seed tells apart keys that differ only in trailing zero bytes, which the
    // padding would hide.
    uint64_t hash = 0x243F6A8885A308D3ull ^ size;
    for (std::size_t i = 0; i < size; i += 8)
        hash = folded_detail::mix(hash ^ tableFoldedWord(p + i, std::min<std::size_t>(8, size - i)),
                                  0x9E3779B97F4A7C15ull);
    return folded_detail::mix(hash, 0xC2B2AE3D27D4EB4Full);
}

// Takes one size for both keys, so the caller must already know their lengths match.
bool tableFoldedEqual(const char *a, const char *b, std::size_t size)
{
    const auto *x = reinterpret_cast<const unsigned char *>(a);
    const auto *y = reinterpret_cast<const unsigned char *>(b);
    for (std::size_t i = 0; i < size; i += 8) {
        const std::size_t n = std::min<std::size_t>(8, size - i);
        if (tableFoldedWord(x + i, n) != tableFoldedWord(y + i, n))
            return false;
    }
    return true;
}

// A generated list, its line starts, and a copy in capitals that every line equals folded.
struct List
{
    std::string text;
    std::string capitals;
    std::vector<std::size_t> starts; // one more than the lines: the end

    // text must stay declared before capitals, which is copied from it.
    explicit List(bool russian)
        : text(russian ? GenerateRussianKeywords(1000000) : GenerateKeywords(1000000))
        , capitals(text)
    {
        UpperCaseInPlace(capitals);
        starts.push_back(0);
        for (std::size_t i = 0; i < text.size(); ++i)
            if (text[i] == '\n')
                starts.push_back(i + 1);
    }
};

const List &list(bool russian)
{
    // The first call builds both lists, whichever is asked for.
    static const List english(false);
    static const List cyrillic(true);
    return russian ? cyrillic : english;
}

template<uint64_t (*Hash)(const char *, std::size_t),
         bool (*Equal)(const char *, const char *, std::size_t)>
void BM_HashAndEqual(benchmark::State &state)
{
    const List &keywords = list(state.range(0) != 0);
    for (auto _ : state) {
        uint64_t sum = 0;
        for (std::size_t k = 0; k + 1 < keywords.starts.size(); ++k) {
            const std::size_t start = keywords.starts[k];
            // Drops a two-byte line break: starts 0 and 7 give size 5. A line ending in one byte
            // would lose its last character.
            const std::size_t size = keywords.starts[k + 1] - 2 - start;
            sum += Hash(keywords.text.data() + start, size);
            sum += Equal(keywords.text.data() + start, keywords.capitals.data() + start, size);
        }
        benchmark::DoNotOptimize(sum);
    }
    state.SetItemsProcessed(
        static_cast<int64_t>(state.iterations() * (keywords.starts.size() - 1)));
    state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * keywords.text.size()));
}

} // namespace

// Each keyword of a 1M list hashed and compared with its copy in capitals; 0 English, 1 Russian.
BENCHMARK(BM_HashAndEqual<FoldedHash, FoldedEqual>)
    ->Name("HashAndEqual/word-at-a-time")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);
BENCHMARK(BM_HashAndEqual<tableFoldedHash, tableFoldedEqual>)
    ->Name("HashAndEqual/table-fallback")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMillisecond);

BENCHMARK_MAIN();
