#pragma once

#include <algorithm>
#include <cstdint>
#include <random>
#include <string>
#include <string_view>
#include <vector>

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

namespace keyword_generator {

// Windows-1251 bytes of UTF-8 Cyrillic text; the generator's own words hold only а..я, А..Я,
// ё, Ё and ASCII.
inline std::string cp1251Of(std::string_view utf8)
{
    std::string out;
    for (std::size_t i = 0; i < utf8.size(); ++i) {
        const auto c = static_cast<unsigned char>(utf8[i]);
        if (c < 0x80) {
            out += static_cast<char>(c);
            continue;
        }
        const unsigned ch = ((c & 0x1Fu) << 6) | (static_cast<unsigned char>(utf8[++i]) & 0x3Fu);
        out += static_cast<char>(ch == 0x401 ? 0xA8 : ch == 0x451 ? 0xB8 : ch - 0x410 + 0xC0);
    }
    return out;
}

inline char upper1251(char c)
{
    const auto b = static_cast<unsigned char>(c);
    if ((b >= 'a' && b <= 'z') || b >= 0xE0)
        return static_cast<char>(b - 0x20);
    return b == 0xB8 ? static_cast<char>(0xA8) : c;
}

inline bool isLetter1251(char c)
{
    const auto b = static_cast<unsigned char>(c);
    return (b >= 'a' && b <= 'z') || b >= 0xE0 || b == 0xB8;
}

// A vocabulary of about four thousand words, most common first: the words of real Russian
// search queries, then made-up ones of Russian syllables, and a few Latin names and numbers.
inline std::vector<std::string> russianVocabulary()
{
    static const char *const common[] = {
        "купить",      "цена",       "в",        "москве",
        "недорого",    "отзывы",     "для",      "интернет",
        "магазин",     "доставка",   "на",       "как",
        "спб",         "с",          "фото",     "заказать",
        "своими",      "руками",     "детей",    "женские",
        "мужские",     "телефон",    "ремонт",   "квартиры",
        "дешево",      "размер",     "новый",    "официальный",
        "сайт",        "бесплатно",  "каталог",  "характеристики",
        "зимние",      "шины",       "диски",    "ноутбук",
        "холодильник", "стиральная", "машина",   "кроссовки",
        "платье",      "куртка",     "диван",    "кухня",
        "работа",      "вакансии",   "аренда",   "снять",
        "продажа",     "дом",        "участок",  "отель",
        "тур",         "билеты",     "ёлка",     "всё",
        "черный",      "белый",      "красный",  "большой",
        "маленький",   "лучший",     "рейтинг",  "сравнение",
        "инструкция",  "скачать",    "смотреть", "онлайн",
        "рецепт",      "пошагово",   "область",  "район",
        "города",      "уход",
    };
    static const char *const latin[] = {"iphone", "samsung", "xiaomi", "lego", "bmw",   "2024",
                                        "2025",   "pro",     "max",    "16",   "128gb", "nike"};
    static const char *const consonants[] = {"б", "в", "г", "д", "ж", "з", "к", "л", "м", "н",
                                             "п", "р", "с", "т", "ф", "х", "ц", "ч", "ш", "щ"};
    static const char *const vowels[] = {"а", "е", "и", "о", "у", "ы", "я", "ю", "ё", "э"};
    static const char *const endings[] = {"",   "ый", "ая", "ой", "ие",
                                          "ов", "ка", "ть", "ий", "ник"};
    std::vector<std::string> words;
    for (const char *word : common)
        words.push_back(cp1251Of(word));
    std::mt19937 random(1251);
    std::size_t nextLatin = 0;
    while (words.size() < 4000) {
        if (words.size() % 40 == 0) {
            words.push_back(latin[nextLatin++ % (sizeof latin / sizeof *latin)]);
            continue;
        }
        std::string word;
        const int syllables = 2 + static_cast<int>(random() % 3);
        for (int s = 0; s < syllables; ++s) {
            word += consonants[random() % 20];
            // ё mostly stands as е, as in most typed text.
            word += vowels[random() % (random() % 8 == 0 ? 10 : 8)];
        }
        word += endings[random() % 10];
        words.push_back(cp1251Of(word));
    }
    return words;
}

} // namespace keyword_generator

// Text of count keywords as a Russian list has them, CR LF after each, in Windows-1251: two
// to six words drawn with Zipf's law (the k-th most common word 1/k as often as the first)
// from a vocabulary of about four thousand, nearly all Cyrillic; about a quarter of the
// keywords repeat an earlier one in another letter case.
inline std::string GenerateRussianKeywords(std::size_t count, uint32_t seed = 1)
{
    using namespace keyword_generator;
    static const std::vector<std::string> words = russianVocabulary();
    std::vector<double> cumulative;
    double total = 0;
    for (std::size_t k = 1; k <= words.size(); ++k)
        cumulative.push_back(total += 1.0 / static_cast<double>(k));
    std::mt19937 random(seed);
    auto drawWord = [&]() -> const std::string & {
        const double at = total * (static_cast<double>(random()) / 4294967296.0);
        const auto it = std::upper_bound(cumulative.begin(), cumulative.end(), at);
        return words[std::min<std::size_t>(it - cumulative.begin(), words.size() - 1)];
    };
    std::string text;
    text.reserve(count * 36);
    std::vector<std::size_t> starts;
    starts.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        const std::size_t start = text.size();
        if (i > 10 && random() % 4 == 0) {
            // A repeat: all capitals, each word capitalised, or only the first letter.
            const std::size_t from = starts[random() % starts.size()];
            const std::size_t end = text.find('\r', from);
            const unsigned style = random() % 3;
            bool wordStart = true;
            for (std::size_t k = from; k < end; ++k) {
                char c = text[k];
                if (style == 0 || (wordStart && (style == 1 || k == from)))
                    c = upper1251(c);
                wordStart = !isLetter1251(text[k]) && text[k] != '-';
                text.push_back(c);
            }
        } else {
            const int wordCount = 2 + static_cast<int>(random() % 5);
            for (int w = 0; w < wordCount; ++w) {
                if (w > 0)
                    text.push_back(' ');
                text += drawWord();
            }
        }
        starts.push_back(start);
        text += "\r\n";
    }
    return text;
}
