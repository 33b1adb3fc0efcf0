#pragma once

#include <cstdint>
#include <random>
#include <string>

// Text of count generated keywords, CR LF after each: two to five words from a small
// vocabulary, about one in five a repeat of an earlier keyword in another letter case.
inline std::string GenerateKeywords(std::size_t count, uint32_t seed = 1)
{
    static const char *const words[] = {
        "buy",    "cheap", "best",   "free",   "red",   "car",    "laptop",  "shoes",
        "online", "sale",  "review", "2024",   "new",   "used",   "price",   "near me",
        "how",    "to",    "fix",    "garden", "phone", "case",   "winter",  "tyres",
        "london", "hotel", "deals",  "kids",   "toys",  "coffee", "machine", "repair",
    };
    std::mt19937 random(seed);
    std::string text;
    text.reserve(count * 28);
    std::vector<std::size_t> starts;
    starts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = text.size();
        if (i > 10 && random() % 5 == 0) {
            // A repeat of an earlier keyword, upper-cased.
            const std::size_t from = starts[random() % starts.size()];
            std::size_t end = text.find('\r', from);
            for (std::size_t k = from; k < end; ++k) {
                char c = text[k];
                if (c >= 'a' && c <= 'z')
                    c = static_cast<char>(c - 32);
                text.push_back(c);
            }
        } else {
            const int wordCount = 2 + static_cast<int>(random() % 4);
            for (int w = 0; w < wordCount; ++w) {
                if (w > 0)
                    text.push_back(' ');
                text += words[random() % (sizeof words / sizeof *words)];
            }
            text += ' ';
            text += std::to_string(random() % 100000);
        }
        starts.push_back(start);
        text += "\r\n";
    }
    return text;
}
