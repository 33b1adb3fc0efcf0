/*
 * Turns a document into bytes one line at a time: the declaration, the nodes before the root, the
 * root's tree, then the nodes after it. The append helpers build a line in a string; writeLine
 * indents it, ends it, passes it to the sink in one call and empties it, so that the next line can
 * start in the same string. An element with children gets its end tag from writeTree once its last
 * child is out.
 */
#include "settings/XmlWriter.h"

#include "settings/XmlDocument.h"

#include <cstddef>
#include <utility>
#include <vector>

namespace {

constexpr std::string_view LineEnd = "\r\n";

void appendEscaped(std::string &out, std::string_view text)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    for (char ch : text) {
        // Where char is signed, 0xE9 would be negative: it would miss the test for 128 below and
        // make a bad index into Hex.
        const auto byte = static_cast<unsigned char>(ch);
        switch (byte) {
        case '"':
            out += "&quot;";
            break;
        case '&':
            out += "&amp;";
            break;
        case '\'':
            out += "&apos;";
            break;
        case '<':
            out += "&lt;";
            break;
        case '>':
            out += "&gt;";
            break;
        default:
            // 0xE9 takes Hex[14] and Hex[9] and becomes "&#xE9;". The number is the byte's own
            // value; no encoding is converted.
            if (byte >= 128) {
                out += "&#x";
                out += Hex[byte >> 4];
                out += Hex[byte & 0x0F];
                out += ';';
            } else {
                out += ch;
            }
        }
    }
}

// Names are written as they are: the program's own need no escaping, and a name read from
// a file could not be read back if it were escaped.
void appendStartTag(std::string &line, const XmlElement &element)
{
    line += '<';
    line += element.name();
    for (const XmlAttribute &attribute : element.attributes()) {
        line += ' ';
        line += attribute.name;
        line += "=\"";
        appendEscaped(line, attribute.value);
        line += '"';
    }
}

// The node's own line; for an element with children, its start tag.
void appendOpeningLine(std::string &line, const XmlElement &node)
{
    switch (node.kind()) {
    case XmlElement::Kind::Comment:
        // Comment and instruction text goes out unescaped, because XML recognises no entities
        // inside either.
        line += "<!--";
        line += node.value();
        line += "-->";
        return;
    case XmlElement::Kind::Instruction:
        line += "<?";
        line += node.name();
        if (!node.value().empty()) {
            line += ' ';
            line += node.value();
        }
        line += "?>";
        return;
    case XmlElement::Kind::Element:
        appendStartTag(line, node);
        // The start tag stays open here for writeTree to close; the element's own value is not
        // written in this case.
        if (node.hasChildren()) {
            line += '>';
        } else if (node.value().empty()) {
            line += "/>";
        } else {
            line += '>';
            appendEscaped(line, node.value());
            line += "</";
            line += node.name();
            line += '>';
        }
        return;
    }
}

void writeLine(XmlByteSink &sink, std::string &line, std::size_t depth)
{
    // The indent goes in last, so the append helpers need not know the depth; depth 3 gives six
    // spaces.
    line.insert(0, 2 * depth, ' ');
    line += LineEnd;
    sink.write(line);
    line.clear();
}

void writeTree(const XmlElement &top, XmlByteSink &sink)
{
    struct Frame
    {
        // Points into the document, which must not change during the walk.
        const XmlElement *element;
        std::size_t next;
    };
    // An explicit stack, so that the depth of the tree never deepens the call stack.
    std::vector<Frame> stack;
    std::string line;
    appendOpeningLine(line, top);
    writeLine(sink, line, 0);
    if (top.kind() == XmlElement::Kind::Element && top.hasChildren())
        stack.push_back({&top, 0});
    while (!stack.empty()) {
        // This reference dies when the stack is pushed or popped, so the end tag's name is read
        // before the pop and next is advanced before the push.
        Frame &frame = stack.back();
        // With only the top element on the stack this is 1, the level of its children; its end tag
        // goes one level back, to 0.
        const std::size_t depth = stack.size();
        if (frame.next == frame.element->children().size()) {
            line += "</";
            line += frame.element->name();
            line += '>';
            stack.pop_back();
            writeLine(sink, line, depth - 1);
            continue;
        }
        const XmlElement &child = *frame.element->children()[frame.next++];
        appendOpeningLine(line, child);
        writeLine(sink, line, depth);
        if (child.kind() == XmlElement::Kind::Element && child.hasChildren())
            stack.push_back({&child, 0});
    }
}

} // namespace

XmlByteSink::~XmlByteSink() = default;

void XmlWriter::write(const XmlDocument &document, XmlByteSink &sink)
{
    std::string line;
    if (const auto &declaration = document.declaration()) {
        line += "<?xml version=\"";
        appendEscaped(line, declaration->version);
        line += '"';
        if (!declaration->encoding.empty()) {
            line += " encoding=\"";
            appendEscaped(line, declaration->encoding);
            line += '"';
        }
        if (declaration->standalone)
            line += " standalone=\"yes\"";
        line += "?>";
    } else {
        line += DefaultDeclaration;
    }
    writeLine(sink, line, 0);
    for (const XmlElement &node : document.nodesBeforeRoot())
        writeTree(node, sink);
    writeTree(document.root(), sink);
    for (const XmlElement &node : document.nodesAfterRoot())
        writeTree(node, sink);
}

std::string XmlWriter::toBytes(const XmlDocument &document)
{
    XmlStringSink sink;
    write(document, sink);
    return sink.bytes();
}

std::string XmlWriter::escape(std::string_view text)
{
    std::string out;
    appendEscaped(out, text);
    return out;
}
