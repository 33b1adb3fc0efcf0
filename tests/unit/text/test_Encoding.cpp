#include "text/Encoding.h"

#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <optional>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

// An independent reading of one UTF-8 character: decode by the lead byte's length, then
// reject what is too small for that length, surrogates and values beyond U+10FFFF.
struct RefChar
{
    std::size_t length = 0; // 0: the byte begins no valid sequence
    char32_t ch = 0;
};

RefChar refDecode(const std::string &s, std::size_t i)
{
    const auto c = static_cast<unsigned char>(s[i]);
    const std::size_t n = c < 0x80 ? 1
        : c < 0xC0                 ? 0
        : c < 0xE0                 ? 2
        : c < 0xF0                 ? 3
        : c < 0xF8                 ? 4
                                   : 0;
    if (n == 0)
        return {};
    char32_t ch = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return {};
        ch = (ch << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < smallest[n] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)
        return {};
    return {n, ch};
}

bool refToCp1251(char32_t ch, unsigned char &byte)
{
    bool ok = false;
    byte = ch <= 0xFFFF ? UnicodeToCp1251(static_cast<char16_t>(ch), &ok) : 0;
    return ok;
}

// The strict conversion, one character at a time through the code page's own functions.
DecodeResult refStrict(const std::string &s, Faults faults, std::string &out)
{
    DecodeResult at;
    out.clear();
    while (at.read < s.size()) {
        const RefChar c = refDecode(s, at.read);
        unsigned char byte = 0;
        if (c.length == 0)
            at.fault = DecodeFault::Invalid;
        else if (c.ch == 0 && faults == Faults::StopAtNul)
            at.fault = DecodeFault::Nul;
        else if (!refToCp1251(c.ch, byte))
            at.fault = DecodeFault::Unmapped, at.character = c.ch;
        if (at.fault != DecodeFault::None)
            break;
        out += static_cast<char>(byte);
        at.read += c.length;
    }
    at.written = out.size();
    return at;
}

std::string refLenient(const std::string &s, DecodeResult &replaced)
{
    std::string out;
    replaced = {};
    for (std::size_t i = 0; i < s.size();) {
        const RefChar c = refDecode(s, i);
        unsigned char byte = 0;
        if (c.length == 0 || !refToCp1251(c.ch, byte)) {
            if (replaced.replaced++ == 0)
                replaced.firstReplaced = out.size();
            byte = '?';
        }
        out += static_cast<char>(byte);
        i += c.length == 0 ? 1 : c.length;
    }
    return out;
}

std::string refUtf8(const std::string &cp1251)
{
    std::string out;
    for (const char c : cp1251)
        AppendUtf8(out, Cp1251ToUnicode(static_cast<unsigned char>(c)));
    return out;
}

// The strict or lenient conversion of UTF-8 from in to out.
DecodeResult fromUtf8(const char *in, std::size_t size, char *out, Faults faults)
{
    return DecodeToCp1251(in, size, out, TextEncoding::Utf8, faults);
}

// The lenient conversion of UTF-8 into a string of its own.
std::string lenientFromUtf8(const std::string &utf8, DecodeResult &replaced)
{
    std::string out(utf8.size(), '\0');
    replaced = fromUtf8(utf8.data(), utf8.size(), out.data(), Faults::Replace);
    out.resize(replaced.written);
    return out;
}

std::string utf8(char32_t ch)
{
    std::string s;
    AppendUtf8(s, ch);
    return s;
}

void expectStop(const DecodeResult &actual, const DecodeResult &expected, const std::string &what)
{
    EXPECT_EQ(actual.fault, expected.fault) << what;
    EXPECT_EQ(actual.read, expected.read) << what;
    EXPECT_EQ(actual.written, expected.written) << what;
    EXPECT_EQ(actual.character, expected.character) << what;
}

// Runs the strict conversion out of place, in place and behind a three-byte mark, and the
// lenient one, all against the references.
void checkAgainstReference(const std::string &input, const std::string &what)
{
    for (const Faults faults : {Faults::Stop, Faults::StopAtNul}) {
        std::string expected;
        const DecodeResult reference = refStrict(input, faults, expected);

        std::string out(input.size(), '\x55');
        const DecodeResult separate = fromUtf8(input.data(), input.size(), out.data(), faults);
        expectStop(separate, reference, what + " (separate)");
        EXPECT_EQ(out.substr(0, separate.written), expected) << what;

        std::string buffer = "\xEF\xBB\xBF" + input;
        const DecodeResult behindMark =
            fromUtf8(buffer.data() + 3, input.size(), buffer.data(), faults);
        expectStop(behindMark, reference, what + " (behind a mark)");
        EXPECT_EQ(buffer.substr(0, behindMark.written), expected) << what;
        EXPECT_EQ(buffer.substr(3 + behindMark.read), input.substr(behindMark.read)) << what;

        buffer = input;
        const DecodeResult inPlace = fromUtf8(buffer.data(), input.size(), buffer.data(), faults);
        expectStop(inPlace, reference, what + " (in place)");
        EXPECT_EQ(buffer.substr(0, inPlace.written), expected) << what;
        EXPECT_EQ(buffer.substr(inPlace.read), input.substr(inPlace.read))
            << what << ": the unread input was overwritten";
    }
    DecodeResult expectedReplaced;
    const std::string lenientExpected = refLenient(input, expectedReplaced);
    DecodeResult replaced;
    EXPECT_EQ(lenientFromUtf8(input, replaced), lenientExpected) << what;
    EXPECT_EQ(replaced.replaced, expectedReplaced.replaced) << what;
    EXPECT_EQ(replaced.firstReplaced, expectedReplaced.firstReplaced) << what;
    // In place, as the clipboard converts.
    std::string buffer = input;
    const DecodeResult inPlace =
        fromUtf8(buffer.data(), buffer.size(), buffer.data(), Faults::Replace);
    EXPECT_EQ(buffer.substr(0, inPlace.written), lenientExpected) << what << " (in place)";
}

// Cyrillic words and spaces, long enough that the wide steps run before and after a probe.
std::string filler(std::size_t characters, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string text;
    for (std::size_t i = 0; i < characters; ++i)
        text += random() % 6 == 0 ? std::string(" ") : utf8(0x0430 + random() % 32);
    return text;
}

} // namespace

// Every byte of the code page at every offset of a sixteen-byte step, among ASCII and among
// Cyrillic letters, goes to UTF-8 as the per-character functions say and comes back, to a
// buffer of its own and in place.
TEST(Utf8Conversion, EveryCodePageByteAtEveryOffsetRoundTrips)
{
    for (const std::string &background : {std::string(80, 'a'), std::string(80, '\xE0')}) {
        for (int b = 0; b < 256; ++b) {
            for (std::size_t offset = 0; offset < 24; ++offset) {
                std::string text = background;
                text[offset] = static_cast<char>(b);
                const std::string encoded = Cp1251ToUtf8(text);
                ASSERT_EQ(encoded, refUtf8(text)) << "byte " << b << " at " << offset;
                std::string decoded(encoded.size(), '\0');
                const DecodeResult stop =
                    fromUtf8(encoded.data(), encoded.size(), decoded.data(), Faults::Stop);
                ASSERT_EQ(stop.fault, DecodeFault::None) << "byte " << b << " at " << offset;
                decoded.resize(stop.written);
                ASSERT_EQ(decoded, text) << "byte " << b << " at " << offset;
                std::string inPlace = encoded;
                inPlace.resize(
                    fromUtf8(inPlace.data(), inPlace.size(), inPlace.data(), Faults::Stop).written);
                ASSERT_EQ(inPlace, text) << "in place, byte " << b << " at " << offset;
            }
        }
    }
}

// Each fault stops the conversion at its first byte, at every offset of the wide steps, with
// everything before it converted and everything from it on untouched.
TEST(Utf8Conversion, FaultsStopAtTheirPositionAtEveryOffset)
{
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    const std::vector<Case> cases = {
        {"overlong two-byte form", "\xC0\x80"},
        {"overlong two-byte form of ASCII", "\xC1\xBF"},
        {"overlong three-byte form", "\xE0\x80\xAF"},
        {"overlong four-byte form", "\xF0\x80\x80\xAF"},
        {"truncated two-byte sequence before ASCII", "\xD0z"},
        {"truncated three-byte sequence", "\xE2\x82z"},
        {"lead byte before another lead byte", "\xD0\xD0\xB0"},
        {"encoded high surrogate", "\xED\xA0\x80"},
        {"encoded low surrogate", "\xED\xBF\xBF"},
        {"stray continuation byte", "\x80"},
        {"stray continuation after a letter", "\xD0\xB0\xBF"},
        {"beyond U+10FFFF", "\xF4\x90\x80\x80"},
        {"bytes that never begin a sequence", "\xF8\x88\x80\x80\x80"},
        {"four-byte character", "\xF0\x9F\x98\x80"},
        {"Latin letter outside the code page", "\xC3\xBF"},
        {"Chinese character", "\xE4\xB8\xAD"},
        {"NUL", std::string("\0", 1)},
        {"Ukrainian letter the code page holds", "\xD2\x91"},
        {"euro sign the code page holds", "\xE2\x82\xAC"},
    };
    for (const Case &c : cases) {
        for (std::size_t offset = 0; offset < 40; ++offset) {
            const std::string before = filler(offset, static_cast<uint32_t>(offset));
            checkAgainstReference(before + c.bytes + filler(20, 7),
                                  std::string(c.name) + " after " + std::to_string(offset));
            checkAgainstReference(before + c.bytes, std::string(c.name) + " at the end");
        }
    }
}

// Every pair of bytes and every three-byte lead with every second byte, inside text the
// wide steps read, judged as the reference judges them.
TEST(Utf8Conversion, EveryShortSequenceIsJudgedAsTheReferenceJudgesIt)
{
    const std::string before = filler(9, 3);
    const std::string after = filler(12, 4);
    for (int first = 0x80; first < 0x100; ++first) {
        for (int second = 0; second < 0x100; ++second) {
            std::string probe = {static_cast<char>(first), static_cast<char>(second)};
            if (first >= 0xE0)
                probe += "\x80\xBF";
            checkAgainstReference(before + probe + after,
                                  "bytes " + std::to_string(first) + " " + std::to_string(second));
        }
    }
}

// Random mixes of ASCII, Cyrillic, the rest of the code page, characters outside it and
// broken bytes; and random Windows-1251 text the other way.
TEST(Utf8Conversion, RandomTextsMatchTheReference)
{
    std::mt19937 random(1251);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t pieces = random() % 60;
        for (std::size_t i = 0; i < pieces; ++i) {
            switch (random() % 10) {
            case 0:
                text += utf8(Cp1251ToUnicode(static_cast<unsigned char>(random() % 256)));
                break;
            case 1:
                text += random() % 4 == 0 ? utf8(0x1F600) : utf8(0x00C0 + random() % 0x300);
                break;
            case 2:
                text += random() % 3 == 0 ? static_cast<char>(0x80 + random() % 0x80) : ' ';
                break;
            case 3:
            case 4:
                text += static_cast<char>('a' + random() % 26);
                break;
            default:
                text += utf8(0x0400 + random() % 0x60);
            }
        }
        checkAgainstReference(text, "round " + std::to_string(round));

        // Windows-1251 words and spaces, with any byte of the code page now and then.
        std::string cp1251(random() % 80, ' ');
        for (char &c : cp1251) {
            const unsigned pick = random() % 8;
            c = static_cast<char>(pick == 0       ? random() % 256
                                      : pick == 1 ? ' '
                                      : pick == 2 ? 'a' + random() % 26
                                                  : 0xC0 + random() % 64);
        }
        ASSERT_EQ(Cp1251ToUtf8(cp1251), refUtf8(cp1251)) << "round " << round;
    }
}

TEST(Utf8Conversion, LenientConversionCountsWhatItReplaced)
{
    struct Case
    {
        const char *name;
        std::string utf8;
        std::string cp1251;
        std::size_t count;
        std::size_t first;
    };
    const std::size_t none = std::string::npos;
    const std::vector<Case> cases = {
        {"empty", "", "", 0, none},
        {"Cyrillic and ASCII", "\xD0\x9F\xD1\x80\xD0\xB8 ok", "\xCF\xF0\xE8 ok", 0, none},
        {"a character outside is one '?'",
         "a\xF0\x9F\x98\x80"
         "b\xC3\xBF",
         "a?b?", 2, 1},
        {"each invalid byte is one '?'", "\xD0\xB0\xFF\xC0\x80", "\xE0???", 3, 1},
        {"a NUL is kept", std::string("a\0b", 3), std::string("a\0b", 3), 0, none},
    };
    for (const Case &c : cases) {
        DecodeResult replaced;
        EXPECT_EQ(lenientFromUtf8(c.utf8, replaced), c.cp1251) << c.name;
        EXPECT_EQ(replaced.replaced, c.count) << c.name;
        EXPECT_EQ(replaced.firstReplaced, c.first) << c.name;
    }
}

namespace {

using namespace std::string_literals;

// UTF-16 units of a text, as the editor holds it.
std::u16string units(const std::u32string &text)
{
    std::u16string out;
    for (const char32_t ch : text) {
        if (ch >= 0x10000) {
            out += static_cast<char16_t>(0xD800 + ((ch - 0x10000) >> 10));
            out += static_cast<char16_t>(0xDC00 + ((ch - 0x10000) & 0x3FF));
        } else {
            out += static_cast<char16_t>(ch);
        }
    }
    return out;
}

std::string utf16Bytes(const std::u16string &text, bool bigEndian)
{
    std::string out;
    for (const char16_t u : text) {
        const char low = static_cast<char>(u & 0xFF);
        const char high = static_cast<char>(u >> 8);
        out += bigEndian ? high : low;
        out += bigEndian ? low : high;
    }
    return out;
}

// One text in each form it can reach the code page in.
struct Form
{
    const char *name;
    TextEncoding encoding;
    std::string (*bytes)(const std::u32string &text);
};

const Form forms[] = {
    {"UTF-8", TextEncoding::Utf8,
     [](const std::u32string &text) {
         std::string out;
         for (const char32_t ch : text)
             AppendUtf8(out, ch);
         return out;
     }},
    {"UTF-16LE", TextEncoding::Utf16LE,
     [](const std::u32string &text) {
         return utf16Bytes(units(text), false);
     }},
    {"UTF-16BE", TextEncoding::Utf16BE,
     [](const std::u32string &text) {
         return utf16Bytes(units(text), true);
     }},
};

DecodeResult decode(const std::string &bytes, TextEncoding encoding, Faults faults,
                    std::string &out)
{
    out.assign(bytes.size(), '\0');
    const DecodeResult result =
        DecodeToCp1251(bytes.data(), bytes.size(), out.data(), encoding, faults);
    out.resize(result.written);
    return result;
}

} // namespace

// Valid Unicode, in UTF-8, UTF-16 of either byte order and the editor's UTF-16 in memory: the
// lenient conversion puts one '?' for each character outside the code page, the strict one
// stops at the first with the character, and a NUL is a fault only when asked.
TEST(EncodingConversions, StrictStopsWhereLenientReplaces)
{
    struct Case
    {
        const char *name;
        std::u32string text;
        std::string lenient;  // Windows-1251
        std::size_t replaced; // and under Faults::StopAtNul:
        DecodeFault fault;
        std::size_t at; // the character it stopped at
        char32_t character;
    };
    const DecodeFault none = DecodeFault::None;
    const DecodeFault unmapped = DecodeFault::Unmapped;
    const Case cases[] = {
        {"ASCII and Cyrillic", U"ключ key", "\xEA\xEB\xFE\xF7 key", 0, none, 8, 0},
        {"the high half the code page holds", U"\u0416\u0451\u2116\u20AC", "\xC6\xB8\xB9\x88", 0,
         none, 4, 0},
        {"umlaut", U"M\u00FCller", "M?ller", 1, unmapped, 1, 0xFC},
        {"two outside", U"na\u00EFve \u00E9", "na?ve ?", 2, unmapped, 2, 0xEF},
        {"character beyond the BMP is one", U"a\U0001F600b", "a?b", 1, unmapped, 1, 0x1F600},
        {"Chinese character", U"\u4E2D", "?", 1, unmapped, 0, 0x4E2D},
        {"literal question mark is not counted", U"why?", "why?", 0, none, 4, 0},
        {"NUL", U"a\0b"s, "a\0b"s, 0, DecodeFault::Nul, 1, 0},
        {"empty", U"", "", 0, none, 0, 0},
    };
    for (const Case &c : cases) {
        for (const Form &form : forms) {
            const std::string what = std::string(c.name) + " in " + form.name;
            const std::string bytes = form.bytes(c.text);
            std::string out;
            const DecodeResult lenient = decode(bytes, form.encoding, Faults::Replace, out);
            EXPECT_EQ(out, c.lenient) << what;
            EXPECT_EQ(lenient.replaced, c.replaced) << what;
            EXPECT_EQ(lenient.read, bytes.size()) << what;

            const DecodeResult strict = decode(bytes, form.encoding, Faults::StopAtNul, out);
            EXPECT_EQ(strict.fault, c.fault) << what;
            EXPECT_EQ(strict.read, form.bytes(c.text.substr(0, c.at)).size()) << what;
            EXPECT_EQ(strict.written, c.at) << what;
            EXPECT_EQ(strict.character, c.character) << what;
            EXPECT_EQ(out, c.lenient.substr(0, c.at)) << what;

            // Without StopAtNul, a NUL is text.
            const DecodeResult keep = decode(bytes, form.encoding, Faults::Stop, out);
            EXPECT_NE(keep.fault, DecodeFault::Nul) << what;
        }
        std::size_t replaced = 99;
        EXPECT_EQ(EncodeCp1251(units(c.text), &replaced), c.lenient) << c.name;
        EXPECT_EQ(replaced, c.replaced) << c.name;
        std::string out(units(c.text).size(), '\0');
        const DecodeResult strict = EncodeCp1251Into(out.data(), units(c.text), Faults::StopAtNul);
        EXPECT_EQ(strict.fault, c.fault) << c.name << " in memory";
        EXPECT_EQ(strict.written, c.at) << c.name << " in memory";
        EXPECT_EQ(strict.character, c.character) << c.name << " in memory";
    }
}

// What only UTF-16 can get wrong: a surrogate without its partner, half a unit at the end.
TEST(EncodingConversions, BrokenUtf16IsInvalidOrOneQuestionMarkEach)
{
    struct Case
    {
        const char *name;
        std::u16string units;
        bool oddByte; // and a last half unit 'x'
        std::string lenient;
        std::size_t replaced;
        DecodeFault fault;
        std::size_t at; // the unit it stopped at
        char32_t character;
    };
    const Case cases[] = {
        {"lone high surrogate",
         {u'a', 0xD800, u'b'},
         false,
         "a?b",
         1,
         DecodeFault::Invalid,
         1,
         0xD800},
        {"lone low surrogate", {0xDC00, u'b'}, false, "?b", 1, DecodeFault::Invalid, 0, 0xDC00},
        {"high surrogate at the end",
         {u'a', 0xD83D},
         false,
         "a?",
         1,
         DecodeFault::Invalid,
         1,
         0xD83D},
        {"high surrogate before half a unit",
         {0xD83D},
         true,
         "??",
         2,
         DecodeFault::Invalid,
         0,
         0xD83D},
        {"half a unit at the end", {u'a'}, true, "a?", 1, DecodeFault::OddByte, 1, 0},
        {"pair then half a unit",
         {0xD83D, 0xDE00, u'a'},
         true,
         "?a?",
         2,
         DecodeFault::Unmapped,
         0,
         0x1F600},
    };
    for (const Case &c : cases) {
        for (const bool bigEndian : {false, true}) {
            const std::string what = std::string(c.name) + (bigEndian ? " BE" : " LE");
            std::string bytes = utf16Bytes(c.units, bigEndian);
            if (c.oddByte)
                bytes += 'x';
            const TextEncoding encoding = bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE;
            std::string out;
            const DecodeResult lenient = decode(bytes, encoding, Faults::Replace, out);
            EXPECT_EQ(out, c.lenient) << what;
            EXPECT_EQ(lenient.replaced, c.replaced) << what;
            const DecodeResult strict = decode(bytes, encoding, Faults::Stop, out);
            EXPECT_EQ(strict.fault, c.fault) << what;
            EXPECT_EQ(strict.read, 2 * c.at) << what;
            EXPECT_EQ(strict.written, c.at) << what;
            EXPECT_EQ(strict.character, c.character) << what;
        }
        if (!c.oddByte) {
            std::size_t replaced = 0;
            EXPECT_EQ(EncodeCp1251(c.units, &replaced), c.lenient) << c.name << " in memory";
            EXPECT_EQ(replaced, c.replaced) << c.name << " in memory";
        }
    }
}

TEST(EncodingConversions, Cp1251IsCopiedAndStopsAtNulOnlyWhenAsked)
{
    const std::string text = "a\xFF\0b"s;
    std::string out;
    for (const Faults faults : {Faults::Replace, Faults::Stop}) {
        const DecodeResult copied = decode(text, TextEncoding::Cp1251, faults, out);
        EXPECT_EQ(copied.fault, DecodeFault::None);
        EXPECT_EQ(out, text);
    }
    const DecodeResult stopped = decode(text, TextEncoding::Cp1251, Faults::StopAtNul, out);
    EXPECT_EQ(stopped.fault, DecodeFault::Nul);
    EXPECT_EQ(stopped.written, 2u);
    EXPECT_EQ(out, "a\xFF");
}

TEST(EncodingConversions, EveryByteSurvivesTheTripToUtf16AndBack)
{
    std::string all;
    for (int b = 0; b < 256; ++b)
        all.push_back(static_cast<char>(b));
    const std::u16string text = DecodeCp1251(all);
    for (int b = 0; b < 256; ++b)
        EXPECT_EQ(text[std::size_t(b)], Cp1251ToUnicode(static_cast<unsigned char>(b)));
    // Decoded sixteen bytes at a time: every start, so that each byte meets every place in a
    // block and the tails, and ASCII with А..я in one block.
    const std::string mixed = all + "abc\xC0\xFF\xE0xyz0123456789\xDF" + all;
    for (std::size_t from = 0; from < 17; ++from) {
        const std::u16string part = DecodeCp1251(std::string_view(mixed).substr(from));
        ASSERT_EQ(part.size(), mixed.size() - from);
        for (std::size_t i = 0; i < part.size(); ++i)
            ASSERT_EQ(part[i], Cp1251ToUnicode(static_cast<unsigned char>(mixed[from + i])))
                << "from " << from << " at " << i;
    }
    std::size_t replaced = 99;
    EXPECT_EQ(EncodeCp1251(text, &replaced), all);
    EXPECT_EQ(replaced, 0u);
    for (const bool bigEndian : {false, true}) {
        std::string out;
        const DecodeResult whole =
            decode(utf16Bytes(text, bigEndian),
                   bigEndian ? TextEncoding::Utf16BE : TextEncoding::Utf16LE, Faults::Stop, out);
        EXPECT_EQ(whole.fault, DecodeFault::None);
        EXPECT_EQ(out, all);
    }
}

// Lines joined by '\n' leave in every encoding with CR LF breaks, as the reference writes
// them, within the room the declaration promises.
TEST(EncodeCrLfTest, WritesEachBreakAsCrLfInEveryEncoding)
{
    std::vector<std::string> texts = {
        "",
        "one",
        "a\nb",
        "\n",
        "\n\n",
        "\xEA\xEB\xFE\xF7\n\xF1\xEB\xEE\xE2\xEE\n",
        "x\n\x98\n\x88",
    };
    // A line long enough for the wide steps, with no break in it.
    texts.push_back(std::string(70, '\xE0') + "a keyword " + std::string(40, '\x88'));
    std::mt19937 random(1251);
    for (int round = 0; round < 200; ++round) {
        std::string text(random() % 300, ' ');
        for (char &c : text) {
            const unsigned pick = random() % 10;
            c = static_cast<char>(pick == 0      ? '\n'
                                      : pick < 4 ? 'a' + random() % 26
                                      : pick < 9 ? 0xC0 + random() % 64
                                                 : random() % 256);
        }
        texts.push_back(text);
    }
    for (const std::string &text : texts) {
        for (const bool breakAfter : {false, true}) {
            std::string withCrLf;
            for (const char c : text)
                withCrLf += c == '\n' ? "\r\n"s : std::string(1, c);
            if (breakAfter)
                withCrLf += "\r\n";
            std::u16string unicode;
            for (const char c : withCrLf)
                unicode += Cp1251ToUnicode(static_cast<unsigned char>(c));
            const std::size_t breaks = std::size_t(std::count(text.begin(), text.end(), '\n'));
            const std::size_t room =
                breakAfter ? 3 * (text.size() + 1) + breaks + 1 : 3 * text.size() + breaks;
            const std::pair<TextEncoding, std::string> expected[] = {
                {TextEncoding::Cp1251, withCrLf},
                {TextEncoding::Utf8, refUtf8(withCrLf)},
                {TextEncoding::Utf16LE, utf16Bytes(unicode, false)},
                {TextEncoding::Utf16BE, utf16Bytes(unicode, true)},
            };
            for (const auto &[encoding, bytes] : expected) {
                std::string out(room + 16, '\x55');
                const std::size_t written = EncodeCrLf(out.data(), text, encoding, breakAfter);
                ASSERT_EQ(out.substr(0, written), bytes)
                    << int(encoding) << " " << breakAfter << " of " << text.size();
                ASSERT_EQ(out.substr(room), std::string(16, '\x55')) << "written past the room";
                if (breakAfter && text.find('\n') == std::string::npos) {
                    const std::size_t line = EncodeLineCrLf(out.data(), text, encoding);
                    ASSERT_EQ(out.substr(0, line), bytes) << "one line, " << int(encoding);
                }
            }
        }
    }
}

namespace {

// The three encoders to UTF-8 against the UTF-8 of each byte by the per-character functions,
// '\n' as CR LF where the encoder breaks lines, and against writing past the room each
// promises; and that UTF-8 back in place, as paste converts it. The buffers are kept from text
// to text, which a sanitized build needs to be quick.
class Utf8Check
{
public:
    Utf8Check()
    {
        for (int b = 0; b < 256; ++b)
            m_plain[b] = utf8(Cp1251ToUnicode(static_cast<unsigned char>(b)));
    }

    // text is to be held in a buffer of exactly its size, so that a sanitizer sees any read
    // past it; what names it, on a failure only.
    template<typename What>
    void run(std::string_view text, What what)
    {
        m_plainText.clear();
        m_withCrLf.clear();
        std::size_t breaks = 0;
        for (const char c : text) {
            const std::string &sequence = m_plain[static_cast<unsigned char>(c)];
            m_withCrLf += c == '\n' ? "\r\n" : std::string_view(sequence);
            m_plainText += sequence;
            breaks += c == '\n' ? 1 : 0;
        }
        const std::size_t size = text.size();
        check(m_plainText, "", 3 * size, "Cp1251ToUtf8Into", what,
              [&](char *out) { return Cp1251ToUtf8Into(out, text); });
        check(m_withCrLf, "", 3 * size + breaks, "EncodeCrLf", what,
              [&](char *out) { return EncodeCrLf(out, text, TextEncoding::Utf8); });
        check(m_withCrLf, "\r\n", 3 * (size + 1) + breaks + 1, "EncodeCrLf with a last break", what,
              [&](char *out) { return EncodeCrLf(out, text, TextEncoding::Utf8, true); });
        if (breaks == 0) {
            check(m_plainText, "\r\n", 3 * size + 4, "EncodeLineCrLf", what,
                  [&](char *out) { return EncodeLineCrLf(out, text, TextEncoding::Utf8); });
        }
        // A buffer of exactly the UTF-8's size, one for each size.
        const std::size_t utf8Size = m_plainText.size();
        if (m_utf8.size() <= utf8Size)
            m_utf8.resize(utf8Size + 1);
        if (!m_utf8[utf8Size])
            m_utf8[utf8Size] = std::make_unique<char[]>(utf8Size);
        char *const utf8 = m_utf8[utf8Size].get();
        std::copy(m_plainText.begin(), m_plainText.end(), utf8);
        const DecodeResult back =
            DecodeToCp1251(utf8, utf8Size, utf8, TextEncoding::Utf8, Faults::Replace);
        ASSERT_TRUE(back.replaced == 0 && std::string_view(utf8, back.written) == text)
            << "back from UTF-8 in place, " << what();
    }

private:
    template<typename What, typename Encode>
    void check(std::string_view expected, std::string_view end, std::size_t room,
               const char *encoder, What what, Encode encode)
    {
        constexpr std::size_t Guard = 16;
        m_out.assign(room + Guard, '\x55');
        const std::size_t written = encode(m_out.data());
        const std::string_view out(m_out.data(), written);
        ASSERT_TRUE(out.size() == expected.size() + end.size() &&
                    out.substr(0, expected.size()) == expected &&
                    out.substr(expected.size()) == end)
            << encoder << ", " << what() << ": " << testing::PrintToString(std::string(out))
            << " for " << testing::PrintToString(std::string(expected) + std::string(end));
        ASSERT_TRUE(std::all_of(m_out.begin() + std::ptrdiff_t(room), m_out.end(),
                                [](char c) { return c == '\x55'; }))
            << encoder << " wrote past the room, " << what();
    }

    std::string m_plain[256];
    std::string m_plainText;
    std::string m_withCrLf;
    std::string m_out;
    std::vector<std::unique_ptr<char[]>> m_utf8;
};

// Texts the wide steps take whole: ASCII, the alphabet with Ё and ё, and that with breaks.
std::vector<std::string> backgrounds(std::size_t length)
{
    const std::string ascii = "keyword 42 ";
    const std::string letters = "\xEA\xF3\xEF\xE8\xF2\xFC \xA8\xEB\xEA\xE0 \xC2\xF1\xB8 \xFF";
    std::vector<std::string> texts(3);
    for (std::size_t i = 0; i < length; ++i) {
        texts[0] += ascii[i % ascii.size()];
        texts[1] += letters[i % letters.size()];
        texts[2] += i % 9 == 8 ? '\n' : letters[(7 * i) % letters.size()];
    }
    return texts;
}

} // namespace

// Every byte at every position of texts of 0 to 70 bytes, which puts it in every place of a
// sixteen-byte step, of the steps' boundaries and of the bytes left after them, goes to UTF-8
// as the per-byte functions say, with and without line breaks, and comes back.
TEST(Utf8Encoders, EveryByteAtEveryPositionAndLengthMatchesTheTable)
{
    Utf8Check check;
    for (std::size_t length = 0; length <= 70; ++length) {
        const auto input = std::make_unique<char[]>(length);
        const std::string_view text(input.get(), length);
        const std::vector<std::string> around = backgrounds(length);
        for (const std::string &background : around) {
            std::copy(background.begin(), background.end(), input.get());
            check.run(text, [&] { return "length " + std::to_string(length); });
        }
        // Each byte at each position among one of the backgrounds, each in turn.
        for (std::size_t at = 0; at < length; ++at) {
            for (int b = 0; b < 256; ++b) {
                const std::string &background = around[(at + std::size_t(b)) % around.size()];
                std::copy(background.begin(), background.end(), input.get());
                input[at] = static_cast<char>(b);
                check.run(text, [&] {
                    return "byte " + std::to_string(b) + " at " + std::to_string(at) + " in " +
                        testing::PrintToString(background);
                });
                if (testing::Test::HasFatalFailure())
                    return;
            }
        }
    }
}

// A keyword file's encoding is the one its byte-order mark names, else UTF-8 when it is valid
// UTF-8 with at least one non-ASCII character, else Windows-1251 as it stands.
TEST(DecodeKeywordFileTest, ReadsTheEncodingTheBytesShow)
{
    struct FileCase
    {
        const char *name;
        std::string bytes;
        std::string text;     // Windows-1251
        std::size_t replaced; // characters that became '?'
        TextEncoding detected;
    };
    const FileCase cases[] = {
        {"ascii", "buy car\r\nsale\r\n"s, "buy car\r\nsale\r\n"s, 0, TextEncoding::Cp1251},
        // Valid UTF-8 with Cyrillic is taken as UTF-8, without a byte-order mark too.
        {"utf8", "\xD0\xBC\xD0\xB8\xD1\x80 \xE2\x82\xAC\r\n"s, "\xEC\xE8\xF0 \x88\r\n"s, 0,
         TextEncoding::Utf8},
        {"utf8_bom", "\xEF\xBB\xBF\xD0\xBC\xD0\xB8\xD1\x80"s, "\xEC\xE8\xF0"s, 0,
         TextEncoding::Utf8},
        {"utf8_bom_only", "\xEF\xBB\xBF"s, ""s, 0, TextEncoding::Utf8},
        {"utf8_outside", "a\xF0\x9F\x98\x80z\xE4\xB8\xADz"s, "a?z?z"s, 2, TextEncoding::Utf8},
        // One byte that is not UTF-8 makes the whole file Windows-1251, as it stands.
        {"cp1251", "\xEC\xE8\xF0 \xD0\xBC\r\n"s, "\xEC\xE8\xF0 \xD0\xBC\r\n"s, 0,
         TextEncoding::Cp1251},
        {"cp1251_nul", "a\0b"s, "a\0b"s, 0, TextEncoding::Cp1251},
        {"utf16le", "\xFF\xFE\x3C\x04\x38\x04\x0D\x00\x0A\x00\x61\x00"s, "\xEC\xE8\r\na"s, 0,
         TextEncoding::Utf16LE},
        {"utf16le_mark_wins", "\xFF\xFE\xD0\xBC"s, "?"s, 1, TextEncoding::Utf16LE},
        {"utf16be", "\xFE\xFF\x04\x3C\x00\x61"s, "\xEC\x61"s, 0, TextEncoding::Utf16BE},
        {"utf16be_mark_only", "\xFE\xFF"s, ""s, 0, TextEncoding::Utf16BE},
        // A surrogate pair is one character; an odd last byte is one more '?'.
        {"utf16_outside", "\xFF\xFE\x3D\xD8\x00\xDE\x61\x00\x62"s, "?a?"s, 2,
         TextEncoding::Utf16LE},
        {"empty", ""s, ""s, 0, TextEncoding::Cp1251},
    };
    for (const FileCase &c : cases) {
        EXPECT_EQ(DetectTextEncoding(c.bytes), c.detected) << c.name;
        std::size_t replaced = 99;
        EXPECT_EQ(DecodeKeywordFile(std::string(c.bytes), replaced), c.text) << c.name;
        EXPECT_EQ(replaced, c.replaced) << c.name;
    }
}

TEST(DetectTextEncodingTest, MarksAndTheUtf8Hint)
{
    EXPECT_EQ(EncodingOfMark("\xFF\xFE"), TextEncoding::Utf16LE);
    EXPECT_EQ(EncodingOfMark("\xFE\xFF\x00"s), TextEncoding::Utf16BE);
    EXPECT_EQ(EncodingOfMark("\xEF\xBB\xBF"), TextEncoding::Utf8);
    EXPECT_EQ(EncodingOfMark("\xEF\xBB"), std::nullopt);
    EXPECT_EQ(EncodingOfMark("\xFF"), std::nullopt);
    EXPECT_EQ(EncodingOfMark(""), std::nullopt);
    for (const TextEncoding encoding :
         {TextEncoding::Utf8, TextEncoding::Utf16LE, TextEncoding::Utf16BE})
        EXPECT_EQ(EncodingOfMark(ByteOrderMark(encoding)), encoding);
    EXPECT_EQ(ByteOrderMark(TextEncoding::Cp1251), "");

    EXPECT_FALSE(LooksLikeUtf8("plain ascii"));
    EXPECT_FALSE(LooksLikeUtf8(""));
    EXPECT_TRUE(LooksLikeUtf8("long ascii before a letter: \xD0\xBC"));
    EXPECT_FALSE(LooksLikeUtf8("\xD0\xBC and a stray \xBC"));
    EXPECT_FALSE(LooksLikeUtf8("\xEC\xE8\xF0")); // Windows-1251 Cyrillic
}
