#include "KeywordGenerator.h"

#include <cstdio>
#include <cstdlib>

// Writes COUNT generated keywords to standard output: generate_keywords COUNT [SEED].
int main(int argc, char **argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: generate_keywords COUNT [SEED]\n");
        return 2;
    }
    const auto count = std::strtoull(argv[1], nullptr, 10);
    const auto seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1u;
    const std::string text = GenerateKeywords(count, seed);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
