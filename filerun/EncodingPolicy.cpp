#include "filerun/EncodingPolicy.h"

#include "text/ReadLinesInPlace.h"

#include <algorithm>
#include <cstdint>
#include <cstdio>
#include <optional>
#include <string>
#include <vector>

namespace {

// The 1-based line of text that position lies on, its lines read by the keyword reader's rules
// (so the number is the line the window would show). Only ever asked once, for a message.
std::size_t lineAt(const char *text, std::size_t position)
{
    std::string prefix(text, position);
    std::vector<uint64_t> starts;
    ReadLinesInPlace(prefix.data(), prefix.size(), &starts);
    return starts.size();
}

// What stopped the conversion of a file, in the user's words.
std::string faultMessage(const DecodeResult &stop, TextEncoding encoding, unsigned char byte)
{
    char code[16];
    switch (stop.fault) {
    case DecodeFault::None:
        break;
    case DecodeFault::Invalid:
        if (IsUtf16(encoding)) {
            std::snprintf(code, sizeof code, "0x%04X", static_cast<unsigned>(stop.character));
            return std::string("invalid UTF-16 (unpaired surrogate ") + code + ")";
        }
        std::snprintf(code, sizeof code, "0x%02X", byte);
        return std::string("invalid UTF-8 (byte ") + code + ")";
    case DecodeFault::Unmapped: {
        std::snprintf(code, sizeof code, "U+%04X", static_cast<unsigned>(stop.character));
        std::string utf8;
        AppendUtf8(utf8, stop.character);
        return "the character \"" + utf8 + "\" (" + code + ") has no Windows-1251 form";
    }
    case DecodeFault::Nul:
        return "a NUL byte; this is not a text file in the chosen encoding";
    case DecodeFault::OddByte:
        return "invalid UTF-16 (an odd number of bytes)";
    }
    return {};
}

} // namespace

InputEncoding ResolveInputEncoding(std::string_view head, TextEncoding requested,
                                   bool encodingGiven, const std::string &fileName)
{
    // A mark picks the byte order of plain "utf-16", and UTF-16 itself only when no encoding
    // was given: "\xFE\xFF" is also "юя" in Windows-1251.
    const bool sniffed = !encodingGiven && requested != TextEncoding::Utf16LE;
    InputEncoding read {requested, 0, fileName};
    if (head.size() >= 2 && (!encodingGiven || requested == TextEncoding::Utf16LE)) {
        const std::optional<TextEncoding> marked = EncodingOfMark(head);
        if (marked && IsUtf16(*marked)) {
            read.encoding = *marked;
            if (sniffed)
                read.name += " (read as UTF-16 for the byte-order mark it starts with)";
        }
    }
    // The mark of the encoding read is dropped; Windows-1251 has none.
    const std::string_view mark = ByteOrderMark(read.encoding);
    read.markSize = head.starts_with(mark) ? mark.size() : 0;
    return read;
}

void ThrowDecodeFault(const std::string &name, uint64_t line, const DecodeResult &stop,
                      TextEncoding encoding, unsigned char byte)
{
    throw EncodingError(name + ", line " + std::to_string(line) + ": " +
                        faultMessage(stop, encoding, byte) + "; nothing was written");
}

std::size_t DecodeToCp1251InPlace(char *data, std::size_t size, TextEncoding requested,
                                  const std::string &fileName, TextEncoding &found,
                                  bool encodingGiven)
{
    const InputEncoding read = ResolveInputEncoding({data, std::min<std::size_t>(size, 4)},
                                                    requested, encodingGiven, fileName);
    found = read.encoding;
    const DecodeResult stop = DecodeToCp1251(data + read.markSize, size - read.markSize, data,
                                             read.encoding, Faults::StopAtNul);
    if (stop.fault == DecodeFault::None)
        return stop.written;
    // The bytes from the stop on are still the file's own.
    ThrowDecodeFault(read.name, lineAt(data, stop.written), stop, read.encoding,
                     static_cast<unsigned char>(data[read.markSize + stop.read]));
}

std::string_view ResultByteOrderMark(TextEncoding encoding)
{
    return IsUtf16(encoding) ? ByteOrderMark(encoding) : std::string_view();
}
