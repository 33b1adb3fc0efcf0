/*
 * Compares Cp1251ToUnicode with iconv's decoder, one byte at a time over all 256 values, leaving
 * out bytes that iconv rejects.
 */
#include "text/Cp1251.h"

#include <gtest/gtest.h>

#include <iconv.h>

namespace {

// glibc's own Windows-1251 converter, as an independent reference.
char16_t iconvDecode(unsigned char byte, bool *ok)
{
    // Naming the byte order keeps iconv from putting a byte order mark in front of the character.
    iconv_t cd = iconv_open("UTF-16LE", "CP1251");
    // iconv_open reports failure as -1, not as a null pointer.
    if (cd == reinterpret_cast<iconv_t>(-1)) {
        *ok = false;
        return 0;
    }
    char in[1] = {static_cast<char>(byte)};
    unsigned char out[4] = {};
    char *inPtr = in;
    char *outPtr = reinterpret_cast<char *>(out);
    size_t inLeft = 1;
    size_t outLeft = sizeof out;
    *ok = iconv(cd, &inPtr, &inLeft, &outPtr, &outLeft) != static_cast<size_t>(-1);
    iconv_close(cd);
    // Low byte first: 0xC0 decodes to 10 04, which gives U+0410.
    return static_cast<char16_t>(out[0] | (out[1] << 8));
}

TEST(Cp1251, AgreesWithTheSystemConverterOnEveryDefinedByte)
{
    int compared = 0;
    for (int b = 0; b < 256; ++b) {
        bool ok = false;
        const char16_t expected = iconvDecode(static_cast<unsigned char>(b), &ok);
        if (!ok)
            continue; // 0x98 has no character in the code page
        ++compared;
        EXPECT_EQ(Cp1251ToUnicode(static_cast<unsigned char>(b)), expected) << "byte " << b;
    }
    // Without a converter each call fails and nothing is compared, which must not pass as
    // agreement.
    if (compared == 0)
        GTEST_SKIP() << "no CP1251 converter on this system";
}

} // namespace
