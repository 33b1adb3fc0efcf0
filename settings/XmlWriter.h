#pragma once

#include <string>
#include <string_view>

class XmlDocument;

// Where the writer puts its bytes.
class XmlByteSink
{
public:
    virtual ~XmlByteSink();
    // Takes the next bytes of the document.
    virtual void write(std::string_view bytes) = 0;
};

// A sink that collects the bytes in memory.
class XmlStringSink : public XmlByteSink
{
public:
    void write(std::string_view bytes) override { m_bytes.append(bytes); }
    // Everything written so far.
    const std::string &bytes() const { return m_bytes; }

private:
    std::string m_bytes;
};

// Writes a document in the configuration file's form: the declaration, one node per line
// indented by two spaces per level, CR LF after every line, values escaped.
class XmlWriter
{
public:
    // The declaration written when the document has none of its own.
    static constexpr std::string_view DefaultDeclaration =
        "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>";

    // Writes the whole document to the sink.
    static void write(const XmlDocument &document, XmlByteSink &sink);
    // The whole document as bytes.
    static std::string toBytes(const XmlDocument &document);
    // A value as it stands in the file: the five markup characters as entities, every byte
    // from 128 to 255 as a hexadecimal character reference.
    static std::string escape(std::string_view text);
};
