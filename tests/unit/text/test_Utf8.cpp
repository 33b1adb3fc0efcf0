/*
 * Checks the conversions between UTF-8 and Windows-1251 against slow reference versions that
 * handle one character at a time. The references decode with refDecode and map through the code
 * page's own per-character functions, so they test the decoding and the wide steps, not the code
 * page table. Most tests build a text around a probe and pass it to checkAgainstReference, which
 * runs the strict conversion in three buffer layouts under both NUL policies and then the lenient
 * one. The strict conversion stops at the first fault, while the lenient one writes '?' and goes
 * on.
 */
#include "text/Utf8.h"

#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <string>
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
    // The shift leaves just the payload bits of the lead byte: 0x1F for two bytes, 0x0F for three,
    // 0x07 for four. For D0 BC the lead gives 0x10, and the loop makes it (0x10 << 6) | 0x3C =
    // 0x43C.
    char32_t ch = n == 1 ? c : c & (0x7F >> n);
    for (std::size_t k = 1; k < n; ++k) {
        // The end of the text is tested before the byte is read, so a sequence cut off by the end
        // is as invalid as one with a wrong continuation byte.
        if (i + k >= s.size() || (static_cast<unsigned char>(s[i + k]) & 0xC0) != 0x80)
            return {};
        ch = (ch << 6) | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    }
    // Indexed by sequence length. E0 80 AF decodes to 0x2F, which is below 0x800 and so is refused
    // as overlong.
    static const char32_t smallest[] = {0, 0, 0x80, 0x800, 0x10000};
    if (ch < smallest[n] || (ch >= 0xD800 && ch <= 0xDFFF) || ch > 0x10FFFF)
        return {};
    return {n, ch};
}

bool refToCp1251(char32_t ch, unsigned char &byte)
{
    bool ok = false;
    // Values above 0xFFFF are turned away before the cast, which would cut U+1F600 down to U+F600
    // and look up the wrong character. In that case ok keeps its false.
    byte = ch <= 0xFFFF ? UnicodeToCp1251(static_cast<char16_t>(ch), &ok) : 0;
    return ok;
}

// The strict conversion, one character at a time through the code page's own functions.
Utf8Stop refStrict(const std::string &s, Utf8Nul nul, std::string &out)
{
    Utf8Stop at;
    out.clear();
    // The stop's own read count is the loop position, so on a fault it already points at the first
    // byte of the faulty sequence.
    while (at.read < s.size()) {
        const RefChar c = refDecode(s, at.read);
        unsigned char byte = 0;
        // The order decides which fault is reported: a sequence must be valid before its value
        // means anything, and a NUL is looked at before the mapping. Only an unmapped character is
        // recorded in the stop.
        if (c.length == 0)
            at.fault = Utf8Fault::Invalid;
        else if (c.ch == 0 && nul == Utf8Nul::Fault)
            at.fault = Utf8Fault::Nul;
        else if (!refToCp1251(c.ch, byte))
            at.fault = Utf8Fault::Unmapped, at.character = c.ch;
        if (at.fault != Utf8Fault::None)
            break;
        out += static_cast<char>(byte);
        at.read += c.length;
    }
    at.written = out.size();
    return at;
}

std::string refLenient(const std::string &s, Utf8Replaced &replaced)
{
    std::string out;
    replaced = {};
    for (std::size_t i = 0; i < s.size();) {
        const RefChar c = refDecode(s, i);
        unsigned char byte = 0;
        if (c.length == 0 || !refToCp1251(c.ch, byte)) {
            // Only the first replacement sets the position, which is an offset in the output,
            // taken before its '?' is appended.
            if (replaced.count++ == 0)
                replaced.first = out.size();
            byte = '?';
        }
        out += static_cast<char>(byte);
        // An invalid byte is skipped alone and decoding resumes at the next one, so C0 80 becomes
        // two '?'. A valid character that the code page lacks is skipped whole and becomes one.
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

std::string utf8(char32_t ch)
{
    std::string s;
    AppendUtf8(s, ch);
    return s;
}

void expectStop(const Utf8Stop &actual, const Utf8Stop &expected, const std::string &what)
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
    for (const Utf8Nul nul : {Utf8Nul::Keep, Utf8Nul::Fault}) {
        std::string expected;
        const Utf8Stop reference = refStrict(input, nul, expected);

        // Each converted character takes at least one byte of input and gives one byte of output,
        // so a buffer of the input's size is enough.
        std::string out(input.size(), '\x55');
        const Utf8Stop separate = Utf8ToCp1251Until(input.data(), input.size(), out.data(), nul);
        expectStop(separate, reference, what + " (separate)");
        EXPECT_EQ(out.substr(0, separate.written), expected) << what;

        // The output starts three bytes before the input in the same buffer, as when a byte-order
        // mark is dropped during the conversion. The mark is not part of the input, so the
        // expected counts are the same as without it.
        std::string buffer = "\xEF\xBB\xBF" + input;
        const Utf8Stop behindMark =
            Utf8ToCp1251Until(buffer.data() + 3, input.size(), buffer.data(), nul);
        expectStop(behindMark, reference, what + " (behind a mark)");
        EXPECT_EQ(buffer.substr(0, behindMark.written), expected) << what;
        // A caller may go on from the stop position, so the bytes from there on must still be the
        // input's. With the two ranges overlapping, a wide store past the written end could
        // destroy them.
        EXPECT_EQ(buffer.substr(3 + behindMark.read), input.substr(behindMark.read)) << what;

        // With both pointers equal there is no gap at the start. One grows only as multi-byte
        // characters shrink, so pure ASCII before a fault leaves no room for a store beyond the
        // output.
        buffer = input;
        const Utf8Stop inPlace = Utf8ToCp1251Until(buffer.data(), input.size(), buffer.data(), nul);
        expectStop(inPlace, reference, what + " (in place)");
        EXPECT_EQ(buffer.substr(0, inPlace.written), expected) << what;
        EXPECT_EQ(buffer.substr(inPlace.read), input.substr(inPlace.read))
            << what << ": the unread input was overwritten";
    }
    Utf8Replaced expectedReplaced;
    const std::string lenientExpected = refLenient(input, expectedReplaced);
    Utf8Replaced replaced;
    EXPECT_EQ(Utf8ToCp1251(input, &replaced), lenientExpected) << what;
    EXPECT_EQ(replaced.count, expectedReplaced.count) << what;
    // When nothing was replaced, this compares the position that a fresh Utf8Replaced holds with
    // the one the conversion leaves.
    EXPECT_EQ(replaced.first, expectedReplaced.first) << what;
}

// Cyrillic words and spaces, long enough that the wide steps run before and after a probe.
std::string filler(std::size_t characters, uint32_t seed)
{
    std::mt19937 random(seed);
    std::string text;
    // About one character in six is a one-byte space and the rest are two-byte letters from U+0430
    // to U+044F, so sequences fall on odd and even offsets alike.
    for (std::size_t i = 0; i < characters; ++i)
        text += random() % 6 == 0 ? std::string(" ") : utf8(0x0430 + random() % 32);
    return text;
}

} // namespace

// Every byte of the code page at every offset of a sixteen-byte step, among ASCII and among
// Cyrillic letters, goes to UTF-8 as the per-character functions say and comes back.
TEST(Utf8, EveryCodePageByteAtEveryOffsetRoundTrips)
{
    for (const std::string &background : {std::string(80, 'a'), std::string(80, '\xE0')}) {
        for (int b = 0; b < 256; ++b) {
            // Twenty-four offsets cover a whole sixteen-byte step and half of the next, so the
            // byte also sits on both sides of the border between them.
            for (std::size_t offset = 0; offset < 24; ++offset) {
                std::string text = background;
                text[offset] = static_cast<char>(b);
                const std::string encoded = Cp1251ToUtf8(text);
                ASSERT_EQ(encoded, refUtf8(text)) << "byte " << b << " at " << offset;
                // The UTF-8 length is an upper bound for the decoded length; the string is cut to
                // the written count once the fault has been checked.
                std::string decoded(encoded.size(), '\0');
                const Utf8Stop stop = Utf8ToCp1251Until(encoded.data(), encoded.size(),
                                                        decoded.data(), Utf8Nul::Keep);
                ASSERT_EQ(stop.fault, Utf8Fault::None) << "byte " << b << " at " << offset;
                decoded.resize(stop.written);
                ASSERT_EQ(decoded, text) << "byte " << b << " at " << offset;
            }
        }
    }
}

// Each fault stops the conversion at its first byte, at every offset of the wide steps, with
// everything before it converted and everything from it on untouched.
TEST(Utf8, FaultsStopAtTheirPositionAtEveryOffset)
{
    struct Case
    {
        const char *name;
        std::string bytes;
    };
    // Not every row is a fault. The last two convert fully, the NUL stops only under
    // Utf8Nul::Fault, and the four-byte, Latin and Chinese characters are valid UTF-8 that the
    // code page lacks.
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
            // The offset counts characters, not bytes, so the probe lies between offset and twice
            // offset bytes into the text. Using it as the seed also varies the spaces from one
            // offset to the next.
            const std::string before = filler(offset, static_cast<uint32_t>(offset));
            checkAgainstReference(before + c.bytes + filler(20, 7),
                                  std::string(c.name) + " after " + std::to_string(offset));
            // Without a tail the probe lies in the last bytes of the input, where a full wide step
            // no longer fits.
            checkAgainstReference(before + c.bytes, std::string(c.name) + " at the end");
        }
    }
}

// Every pair of bytes and every three-byte lead with every second byte, inside text the
// wide steps read, judged as the reference judges them.
TEST(Utf8, EveryShortSequenceIsJudgedAsTheReferenceJudgesIt)
{
    const std::string before = filler(9, 3);
    const std::string after = filler(12, 4);
    for (int first = 0x80; first < 0x100; ++first) {
        for (int second = 0; second < 0x100; ++second) {
            std::string probe = {static_cast<char>(first), static_cast<char>(second)};
            // The two extra bytes complete the longer forms. After a three-byte lead 80 is the
            // third byte and BF is left over as a stray; after a four-byte lead both belong to the
            // sequence.
            if (first >= 0xE0)
                probe += "\x80\xBF";
            checkAgainstReference(before + probe + after,
                                  "bytes " + std::to_string(first) + " " + std::to_string(second));
        }
    }
}

// Random mixes of ASCII, Cyrillic, the rest of the code page, characters outside it and
// broken bytes; and random Windows-1251 text the other way.
TEST(Utf8, RandomTextsMatchTheReference)
{
    // The fixed seed repeats the same texts on every run, so the round number in a failure message
    // is enough to find the text again.
    std::mt19937 random(1251);
    for (int round = 0; round < 3000; ++round) {
        std::string text;
        const std::size_t pieces = random() % 60;
        for (std::size_t i = 0; i < pieces; ++i) {
            // Half of the picks fall to the default, Cyrillic from U+0400 to U+045F, so that runs
            // of letters are often broken by the rarer kinds.
            switch (random() % 10) {
            case 0:
                text += utf8(Cp1251ToUnicode(static_cast<unsigned char>(random() % 256)));
                break;
            case 1:
                // One time in four a four-byte character, otherwise a two-byte one from U+00C0 to
                // U+03BF.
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
            // Five picks in eight give the bytes 0xC0 to 0xFF, the Russian letters of the code
            // page.
            c = static_cast<char>(pick == 0       ? random() % 256
                                      : pick == 1 ? ' '
                                      : pick == 2 ? 'a' + random() % 26
                                                  : 0xC0 + random() % 64);
        }
        ASSERT_EQ(Cp1251ToUtf8(cp1251), refUtf8(cp1251)) << "round " << round;
    }
}

TEST(Utf8, LenientConversionCountsWhatItReplaced)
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
    // The expected position is counted in the result: in D0 B0 FF C0 80 the first bad byte is at
    // input offset 2, but the letter before it shrinks to one byte, so first is 1.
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
        Utf8Replaced replaced;
        EXPECT_EQ(Utf8ToCp1251(c.utf8, &replaced), c.cp1251) << c.name;
        EXPECT_EQ(replaced.count, c.count) << c.name;
        EXPECT_EQ(replaced.first, c.first) << c.name;
    }
}
