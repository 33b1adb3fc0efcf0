#pragma once

#include <cstddef>
#include <cstdint>
#include <stdexcept>
#include <string>
#include <string_view>

class XmlDocument;

// The first fault found in a document: what it is and where (line and column count from 1,
// the column in bytes). Both the reader's error and the configuration file's carry one.
class XmlFault
{
public:
    XmlFault(std::string description, int64_t line, int64_t column);

    // The fault without its position.
    const std::string &description() const { return m_description; }
    int64_t line() const { return m_line; }
    int64_t column() const { return m_column; }
    // "DESCRIPTION at line L, column C".
    std::string text() const;

private:
    std::string m_description;
    int64_t m_line;
    int64_t m_column;
};

// A document that could not be parsed; what() is the fault's text.
class XmlParseError : public std::runtime_error, public XmlFault
{
public:
    XmlParseError(std::string description, int64_t line, int64_t column);
};

// What one read cost: the bytes that its searches for delimiters looked at.
struct XmlReadStats
{
    std::size_t bytesSearched = 0;
};

// Parses the configuration file's bytes: tolerant of byte-order marks and of bytes above
// 127, strict about structure, without recursion.
class XmlReader
{
public:
    // The deepest nesting accepted; deeper input is a fault rather than a memory sink.
    static constexpr std::size_t MaxDepth = 1000;

    // Empties the document and fills it from the bytes; the top element keeps its name when
    // the bytes hold no element. At the first fault, throws XmlParseError and leaves the
    // document holding the elements whose end tag was read. Takes time linear in the bytes'
    // size; stats, when given, receives what the searches looked at.
    static void read(std::string_view bytes, XmlDocument &document, XmlReadStats *stats = nullptr);
};
