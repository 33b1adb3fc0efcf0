#pragma once

// The value of a decimal digit or, with hex, of a hexadecimal one in either case; -1 for any
// other byte. Both the XML reader's character references and the stored numbers read digits so.
inline int digitValue(unsigned char c, bool hex)
{
    if (c >= '0' && c <= '9')
        return c - '0';
    if (hex && c >= 'a' && c <= 'f')
        return c - 'a' + 10;
    if (hex && c >= 'A' && c <= 'F')
        return c - 'A' + 10;
    return -1;
}
