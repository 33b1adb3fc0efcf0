#pragma once

#include "filerun/EncodingPolicy.h"
#include "filerun/InputError.h"
#include "files/UnnamedFile.h"
#include "text/HugeBuffer.h"

#include <cstdint>
#include <cstdio>
#include <functional>
#include <optional>
#include <stdexcept>
#include <string>
#include <string_view>

// A file read as Windows-1251 text, whatever its encoding.
struct InputText
{
    HugeBuffer bytes;
    std::string_view text; // the decoded text, at the start of bytes
    TextEncoding encoding = TextEncoding::Cp1251;
    bool looksLikeUtf8 = false; // read as Windows-1251 although it is valid UTF-8
    // A stream larger than it may hold: its bytes as they came, undecoded, in a temporary
    // file, and nothing in bytes.
    std::optional<UnnamedFile> spooled;
    // The spooling stopped after a stretch with a fault, which reading the spooled bytes must
    // find: the stream's rest was left unread.
    bool spoolCutAtFault = false;
};

// How much of a stream ReadInputText may hold, and where the rest goes.
struct StreamLimit
{
    uint64_t inMemory;
    std::string temporaryFolder;
    // Told the bytes spooled so far, after each stretch; may be empty.
    std::function<void(uint64_t spooled)> spooling;
};

// Reads path ("-" for standardInput), a regular file, a FIFO or a device, in one go into
// memory advised for huge pages and decodes it there to Windows-1251 (DecodeToCp1251InPlace).
// The input is checked as it arrives, a regular file included, so that input breaking the
// encoding's rules (/dev/zero, a sparse file) ends the reading at its first bad stretch
// instead of filling memory. Throws InputError, or EncodingError naming the line of the fault.
// With a limit, a stream longer than limit->inMemory is not decoded but spooled whole to an
// unnamed file in the temporary folder (std::system_error naming it when it cannot).
InputText ReadInputText(const std::string &path, std::FILE *standardInput, TextEncoding requested,
                        bool encodingGiven, const StreamLimit *limit = nullptr);
