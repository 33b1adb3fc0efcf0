// Feeds arbitrary bytes to the configuration reader: every input must give a document or a
// parse error, and every accepted document must survive a write and a second read unchanged.
#include "settings/ConfigStorage.h"
#include "settings/XmlDocument.h"
#include "settings/XmlReader.h"
#include "settings/XmlWriter.h"

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <optional>
#include <string>
#include <string_view>

namespace {

[[noreturn]] void failProperty(const char *what, const std::string &written)
{
    std::fprintf(stderr, "round-trip property broken: %s\n%s\n", what, written.c_str());
    std::abort();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    const std::string_view bytes(reinterpret_cast<const char *>(data), size);
    XmlDocument document("Configuration");
    try {
        XmlReader::read(bytes, document);
    } catch (const XmlParseError &) {
        // What was completed before the fault is still written at the next save.
        (void)XmlWriter::toBytes(document);
        return 0;
    }
    // The number reader sees every value a file could hold.
    for (const auto &child : document.root().children())
        (void)ConfigStorage::numberFromText(child->value());

    const std::string written = XmlWriter::toBytes(document);
    XmlDocument reread("Configuration");
    try {
        XmlReader::read(written, reread);
    } catch (const XmlParseError &error) {
        failProperty(error.what(), written);
    }
    if (!document.declaration()) {
        if (reread.declaration() != XmlDeclaration {"1.0", "iso-8859-1", false})
            failProperty("default declaration not written", written);
        reread.setDeclaration(std::nullopt);
    }
    if (!(reread == document))
        failProperty("tree changed", written);
    if (XmlWriter::toBytes(reread) != written)
        failProperty("second write differs", written);
    return 0;
}
