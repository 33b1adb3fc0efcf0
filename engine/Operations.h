#pragma once

#include <cstdint>

// The operations of one cleaning run, one bit each; any combination works.
using ProcessFlags = uint8_t;
inline constexpr ProcessFlags pfExcludes = 0x01;
inline constexpr ProcessFlags pfDuplicates = 0x02;
inline constexpr ProcessFlags pfMinMaxWords = 0x04;
inline constexpr ProcessFlags pfMaxChars = 0x08;
inline constexpr ProcessFlags pfDoAll = 0x10;
inline constexpr ProcessFlags pfShuffle = 0x20;
