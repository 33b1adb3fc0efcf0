#include "KeywordGenerator.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>

// Writes COUNT generated keywords to standard output: generate_keywords [--russian] COUNT [SEED].
// --russian writes a Russian list in Windows-1251; the default, an English one.
int main(int argc, char **argv)
{
    const bool russian = argc > 1 && std::strcmp(argv[1], "--russian") == 0;
    if (russian) {
        --argc;
        ++argv;
    }
    if (argc < 2) {
        std::fprintf(stderr, "usage: generate_keywords [--russian] COUNT [SEED]\n");
        return 2;
    }
    const auto count = std::strtoull(argv[1], nullptr, 10);
    const auto seed = argc > 2 ? static_cast<uint32_t>(std::strtoul(argv[2], nullptr, 10)) : 1u;
    const std::string text =
        russian ? GenerateRussianKeywords(count, seed) : GenerateKeywords(count, seed);
    return std::fwrite(text.data(), 1, text.size(), stdout) == text.size() ? 0 : 1;
}
