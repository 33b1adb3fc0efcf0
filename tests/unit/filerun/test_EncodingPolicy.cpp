/*
 * Checks the conversion between Windows-1251 and UTF-8 in both directions on random strings. A
 * plain byte-by-byte encoder supplies the expected UTF-8, Cp1251ToUtf8Into must match it exactly,
 * and decoding that result in place must give the starting text back. The seed is fixed, so a
 * failing round fails on the same string next time.
 */
#include "filerun/EncodingPolicy.h"
#include "text/Cp1251.h"
#include "text/Encoding.h"

#include <gtest/gtest.h>

#include <random>
#include <string>
#include <vector>

namespace {

std::string utf8Reference(const std::string &cp1251)
{
    std::string out;
    for (const char c : cp1251) {
        const char16_t ch = Cp1251ToUnicode(static_cast<unsigned char>(c));
        if (ch < 0x80) {
            out += static_cast<char>(ch);
        } else if (ch < 0x800) {
            out += static_cast<char>(0xC0 | (ch >> 6));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        } else {
            // Three-byte form: the euro sign, 0x20AC, becomes E2 82 AC.
            out += static_cast<char>(0xE0 | (ch >> 12));
            out += static_cast<char>(0x80 | ((ch >> 6) & 0x3F));
            out += static_cast<char>(0x80 | (ch & 0x3F));
        }
    }
    return out;
}

} // namespace

// Mostly ASCII with every other character of the code page mixed in, so that the eight-byte
// ASCII steps, the runs of two-byte sequences and the general way all meet at every offset.
TEST(TextEncoding, Utf8RoundTripsEveryCharacterOfTheCodePage)
{
    std::vector<char> alphabet;
    // Starts at 1 because decoding treats a NUL as a fault; bytes that do not map to a character
    // and back to themselves are left out.
    for (int b = 1; b < 256; ++b) {
        bool ok = false;
        const unsigned char back =
            UnicodeToCp1251(Cp1251ToUnicode(static_cast<unsigned char>(b)), &ok);
        if (ok && back == b)
            alphabet.push_back(static_cast<char>(b));
    }
    ASSERT_GT(alphabet.size(), 250u);
    std::mt19937 random(1251);
    for (int round = 0; round < 3000; ++round) {
        std::string text(random() % 40, ' ');
        for (char &c : text)
            c = random() % 3 == 0 ? alphabet[random() % alphabet.size()]
                                  : static_cast<char>('a' + random() % 26);
        const std::string expected = utf8Reference(text);
        // Three bytes a character is the most utf8Reference produces, so the buffer starts at that
        // size and is cut to the returned length.
        std::string encoded(text.size() * 3, '\0');
        encoded.resize(Cp1251ToUtf8Into(encoded.data(), text));
        ASSERT_EQ(encoded, expected) << "round " << round;
        TextEncoding found = TextEncoding::Cp1251;
        encoded.resize(
            DecodeToCp1251InPlace(encoded.data(), encoded.size(), TextEncoding::Utf8, "t", found));
        ASSERT_EQ(encoded, text) << "round " << round;
    }
}
