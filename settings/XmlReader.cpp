/*
 * Parses configuration bytes into an XmlDocument in one forward pass. read() makes a Parser for
 * the call, and run() empties the document, then takes the preamble, the declaration, the nodes
 * before the top element, the top element and the nodes after it, in that order. The steps share
 * the position m_pos, which each leaves just after what it consumed. Nested elements wait on an
 * explicit stack instead of using recursion. The first fault throws XmlParseError with its line
 * and column, and the document keeps what was stored until then.
 */
#include "settings/XmlReader.h"

#include "settings/DigitValue.h"
#include "settings/XmlDocument.h"

#include <algorithm>
#include <memory>
#include <utility>
#include <vector>

namespace {

bool isSpace(unsigned char c)
{
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// White space and the bytes of the byte-order marks that editors put before the markup.
bool isPreambleByte(unsigned char c)
{
    switch (c) {
    case 0:
    case 9:
    case 10:
    case 13:
    case 32:
    case 187:
    case 191:
    case 239:
    case 254:
    case 255:
        return true;
    default:
        return false;
    }
}

// Bytes above 127 are letters of the single-byte code page, so they may appear in names.
bool isNameStart(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_' || c == ':' || c >= 0x80;
}

bool isNameChar(unsigned char c)
{
    return isNameStart(c) || (c >= '0' && c <= '9') || c == '-' || c == '.';
}

// The high four bits pick the first digit and the low four the second: byte 65 gives 4 and 1, so
// "0x41".
std::string hexByte(unsigned char c)
{
    static constexpr char Hex[] = "0123456789ABCDEF";
    return std::string("0x") + Hex[c >> 4] + Hex[c & 0x0F];
}

class Parser
{
public:
    Parser(std::string_view in, XmlDocument &document, XmlReadStats *stats)
        : m_in(in)
        , m_document(document)
        , m_stats(stats)
    { }

    void run()
    {
        // Cleared before anything is read, so empty input or input of preamble bytes alone leaves
        // an empty document and is not a fault.
        m_document.clear();
        // The bytes are skipped one by one in whatever order and number they come, not matched as
        // a whole mark.
        while (!atEnd() && isPreambleByte(peek()))
            ++m_pos;
        if (atEnd())
            return;
        if (peek() != '<')
            fail("unexpected byte " + hexByte(peek()) + " before the first \"<\"");
        // The byte after "<?xml" must end the name, so "<?xml-stylesheet" is left for
        // readInstruction. The size test comes first because at() does not check its offset.
        if (lookingAtNoCase("<?xml") &&
            (m_pos + 5 == m_in.size() || isSpace(at(m_pos + 5)) || at(m_pos + 5) == '?'))
            readDeclaration();
        // Input that ends after comments or instructions alone is accepted, and the top element
        // stays empty.
        if (!readNodesBeforeRoot())
            return;
        readRoot();
        readNodesAfterRoot();
    }

private:
    struct StartTag
    {
        std::string name;
        std::vector<XmlAttribute> attributes;
        bool empty = false;
    };

    // An element whose end tag has not been read yet, with the text read inside it so far.
    struct OpenElement
    {
        // Owning the element here keeps it out of the tree until closeElement, so unwinding after
        // a fault destroys the unfinished ones.
        std::unique_ptr<XmlElement> owned; // null for the top element, owned by the document
        XmlElement *element;
        std::string text;
    };

    bool atEnd() const { return m_pos >= m_in.size(); }
    unsigned char at(std::size_t offset) const { return static_cast<unsigned char>(m_in[offset]); }
    unsigned char peek() const { return at(m_pos); }
    bool lookingAt(std::string_view text) const { return m_in.substr(m_pos).starts_with(text); }
    // Near the end of the input substr gives a shorter view, whose size differs from that of text,
    // so the match fails without reading past the end.
    bool lookingAtNoCase(std::string_view text) const
    {
        return xmlNamesEqual(m_in.substr(m_pos, text.size()), text);
    }

    [[noreturn]] void fail(const std::string &description) const { failAt(m_pos, description); }

    [[noreturn]] void failAt(std::size_t offset, const std::string &description) const
    {
        offset = std::min(offset, m_in.size());
        const std::string_view before = m_in.substr(0, offset);
        const auto line = 1 + std::count(before.begin(), before.end(), '\n');
        const std::size_t lastBreak = before.rfind('\n');
        const std::size_t lineStart = lastBreak == std::string_view::npos ? 0 : lastBreak + 1;
        throw XmlParseError(description, line, static_cast<int64_t>(offset - lineStart + 1));
    }

    // Where needle next starts at or after from, looking only at the bytes before limit;
    // limit when it does not. Every search goes through here and looks no further than the
    // construct it is in, so that reading stays linear in the input's size.
    template<typename Needle>
    std::size_t findBefore(Needle needle, std::size_t from, std::size_t limit) const
    {
        // A failed search gives npos, which min turns into limit. The whole match has to lie
        // before limit, not just its start.
        const std::size_t found = std::min(m_in.substr(0, limit).find(needle, from), limit);
        if (m_stats && found > from)
            m_stats->bytesSearched += found - from;
        return found;
    }
    // Returns the input's size when the needle is absent, which is what callers compare with to
    // detect an unterminated construct.
    std::size_t find(std::string_view needle, std::size_t from) const
    {
        return findBefore(needle, from, m_in.size());
    }
    std::size_t find(char needle, std::size_t from) const
    {
        return findBefore(needle, from, m_in.size());
    }

    // Returns whether it moved, which lets callers demand white space between two parts.
    bool skipSpace()
    {
        const std::size_t start = m_pos;
        while (!atEnd() && isSpace(peek()))
            ++m_pos;
        return m_pos != start;
    }

    // Returns an empty string and leaves the position alone when no name starts here, as with
    // "1a", since a digit may continue a name but not begin it. Callers turn the empty result into
    // their own message.
    std::string readName()
    {
        const std::size_t start = m_pos;
        if (!atEnd() && isNameStart(peek())) {
            ++m_pos;
            while (!atEnd() && isNameChar(peek()))
                ++m_pos;
        }
        return std::string(m_in.substr(start, m_pos - start));
    }

    // Decodes the reference at offset (an "&") into out and returns the offset after it.
    // Each reference is replaced once; an "&" that starts no known reference stays as it is.
    std::size_t readReference(std::size_t offset, std::size_t end, std::string &out) const
    {
        static constexpr std::pair<std::string_view, char> Entities[] = {
            {"amp;", '&'}, {"lt;", '<'}, {"gt;", '>'}, {"apos;", '\''}, {"quot;", '"'}};
        // Cut at end, so a reference inside an attribute value cannot take in bytes after its
        // closing quote.
        const std::string_view rest = m_in.substr(offset + 1, end - offset - 1);
        for (const auto &[entity, byte] : Entities) {
            // The names include the ";" and match in either letter case, so "&AMP;" gives "&"
            // while "&amp" without the semicolon is kept as text.
            if (xmlNamesEqual(rest.substr(0, entity.size()), entity)) {
                out += byte;
                return offset + 1 + entity.size();
            }
        }
        if (rest.empty() || rest[0] != '#') {
            out += '&';
            return offset + 1;
        }
        std::size_t p = offset + 2;
        const bool hex = p < end && (at(p) == 'x' || at(p) == 'X');
        if (hex)
            ++p;
        const std::size_t digitsStart = p;
        unsigned value = 0;
        // Capping at 256 keeps a long run of digits from overflowing while still marking it as too
        // large. "&#x41;" goes 4, 65 and gives "A"; "&#300;" goes 3, 30, 256 and is refused below.
        for (int digit; p < end && (digit = digitValue(at(p), hex)) >= 0; ++p)
            value = std::min(value * (hex ? 16U : 10U) + static_cast<unsigned>(digit), 256U);
        // Once "&#" is seen, the reference must be complete: "&#;" and "&#65" without a semicolon
        // are faults, unlike a lone "&".
        if (p == digitsStart || p >= end || at(p) != ';')
            failAt(offset, "malformed character reference");
        if (value < 1 || value > 255)
            failAt(offset, "character reference that stands for no byte from 1 to 255");
        out += static_cast<char>(value);
        return p + 1;
    }

    // Copies the plain runs and lets readReference handle each "&", going on after what it
    // consumed. "&amp;lt;" therefore becomes "&lt;" and is not decoded a second time.
    std::string decode(std::size_t begin, std::size_t end) const
    {
        std::string out;
        std::size_t p = begin;
        while (p < end) {
            const std::size_t amp = findBefore('&', p, end);
            out.append(m_in.substr(p, amp - p));
            p = amp < end ? readReference(amp, end, out) : end;
        }
        return out;
    }

    // A quoted attribute value after "name" and optional white space; returns it decoded.
    std::string readAttributeValue(const std::string &name)
    {
        skipSpace();
        if (atEnd() || peek() != '=')
            fail("expected \"=\" after attribute " + name);
        ++m_pos;
        skipSpace();
        if (atEnd() || (peek() != '"' && peek() != '\''))
            fail("expected a quoted value for attribute " + name);
        const char quote = static_cast<char>(peek());
        const std::size_t begin = ++m_pos;
        // The closing quote is sought in the raw bytes before decoding, so "&quot;" inside the
        // value does not end it, and the other kind of quote may appear freely.
        const std::size_t end = find(quote, begin);
        // Reported at the opening quote, because the end of the input would say little about where
        // the value began.
        if (end == m_in.size())
            failAt(begin - 1, "unterminated value of attribute " + name);
        m_pos = end + 1;
        return decode(begin, end);
    }

    void readDeclaration()
    {
        m_pos += 5;
        XmlDeclaration declaration;
        // Names may come in any order; a repeated one overwrites the earlier value, and an unknown
        // one is read and dropped.
        for (;;) {
            skipSpace();
            if (atEnd())
                fail("unterminated XML declaration");
            if (lookingAt("?>")) {
                m_pos += 2;
                break;
            }
            const std::string name = readName();
            if (name.empty())
                fail("unexpected byte " + hexByte(peek()) + " in the XML declaration");
            std::string value = readAttributeValue(name);
            if (xmlNamesEqual(name, "version"))
                declaration.version = std::move(value);
            else if (xmlNamesEqual(name, "encoding"))
                declaration.encoding = std::move(value);
            else if (xmlNamesEqual(name, "standalone"))
                declaration.standalone = xmlNamesEqual(value, "yes");
        }
        // Stored only after "?>" was read, so a fault inside the declaration leaves the document
        // without one.
        m_document.setDeclaration(std::move(declaration));
    }

    XmlElement readComment()
    {
        // The search starts after the four bytes of "<!--", so the dashes of "<!-->" cannot also
        // serve as its end. The position has not moved yet, so a fault points at the start of the
        // comment.
        const std::size_t end = find("-->", m_pos + 4);
        if (end == m_in.size())
            fail("unterminated comment");
        XmlElement comment({}, XmlElement::Kind::Comment);
        comment.setValue(std::string(m_in.substr(m_pos + 4, end - m_pos - 4)));
        m_pos = end + 3;
        return comment;
    }

    XmlElement readInstruction()
    {
        const std::size_t start = m_pos;
        m_pos += 2;
        std::string target = readName();
        if (target.empty())
            fail("expected the target of a processing instruction");
        // run() takes a declaration only as the first markup, so one that comes later ends up here
        // and is refused.
        if (xmlNamesEqual(target, "xml"))
            failAt(start, "misplaced XML declaration");
        XmlElement instruction(std::move(target), XmlElement::Kind::Instruction);
        if (lookingAt("?>")) {
            m_pos += 2;
            return instruction;
        }
        // "<?a?>" returned above with no data; otherwise white space must separate target and
        // data, and it is not kept as part of the value.
        if (!skipSpace())
            fail("expected white space after the target of a processing instruction");
        const std::size_t end = find("?>", m_pos);
        if (end == m_in.size())
            fail("unterminated processing instruction");
        instruction.setValue(std::string(m_in.substr(m_pos, end - m_pos)));
        m_pos = end + 2;
        return instruction;
    }

    // The nine bytes of "<![CDATA[" are skipped and the content is added undecoded to the
    // element's text, so "&lt;" in a section stays four characters and joins the text around it.
    void readCData(std::string &text)
    {
        const std::size_t begin = m_pos + 9;
        const std::size_t end = find("]]>", begin);
        if (end == m_in.size())
            fail("unterminated CDATA section");
        text.append(m_in.substr(begin, end - begin));
        m_pos = end + 3;
    }

    // Expects the position on "<" and leaves it after ">" or "/>". Attributes keep their order,
    // and repeated names are all kept.
    StartTag readStartTag()
    {
        ++m_pos;
        StartTag tag;
        tag.name = readName();
        if (tag.name.empty())
            fail("expected an element name after \"<\"");
        for (;;) {
            const bool spaced = skipSpace();
            if (atEnd())
                fail("unterminated tag <" + tag.name + ">");
            if (peek() == '>') {
                ++m_pos;
                return tag;
            }
            if (peek() == '/') {
                if (!lookingAt("/>"))
                    fail("expected \">\" after \"/\" in tag <" + tag.name + ">");
                m_pos += 2;
                tag.empty = true;
                return tag;
            }
            // Checked after both tag ends, so <a> and <a/> need no space but <a b="1"c="2"> is
            // refused at "c".
            if (!spaced)
                fail("expected white space, \">\" or \"/>\" in tag <" + tag.name + ">");
            std::string name = readName();
            if (name.empty())
                fail("expected an attribute name in tag <" + tag.name + ">");
            std::string value = readAttributeValue(name);
            tag.attributes.push_back({std::move(name), std::move(value)});
        }
    }

    // Moves the name and attributes out of tag; only its empty flag is still of use to the caller
    // afterwards.
    static std::unique_ptr<XmlElement> makeElement(StartTag &tag)
    {
        auto element = std::make_unique<XmlElement>(std::move(tag.name));
        for (XmlAttribute &attribute : tag.attributes)
            element->appendAttribute(std::move(attribute.name), std::move(attribute.value));
        return element;
    }

    // Comments and instructions up to the top element; false when the input ends first.
    bool readNodesBeforeRoot()
    {
        for (;;) {
            skipSpace();
            if (atEnd())
                return false;
            if (peek() != '<')
                fail("text before the top element");
            // The longer prefixes must be tested first: "<!--" would otherwise be caught by the
            // "<!" case and a comment refused.
            if (lookingAt("<!--"))
                m_document.nodesBeforeRoot().push_back(readComment());
            else if (lookingAt("<?"))
                m_document.nodesBeforeRoot().push_back(readInstruction());
            else if (lookingAtNoCase("<!DOCTYPE"))
                fail("document type declarations are not supported");
            else if (lookingAt("<!"))
                fail("unexpected markup declaration");
            else if (lookingAt("</"))
                fail("end tag without a start tag");
            else
                return true;
        }
    }

    void readNodesAfterRoot()
    {
        for (;;) {
            skipSpace();
            if (atEnd())
                return;
            // A second top element, stray text or an end tag reaches the last branch; only white
            // space, comments and instructions may follow.
            if (lookingAt("<!--"))
                m_document.nodesAfterRoot().push_back(readComment());
            else if (lookingAt("<?"))
                m_document.nodesAfterRoot().push_back(readInstruction());
            else
                fail("content after the top element");
        }
    }

    // The top element and everything inside it. Open elements live on an explicit stack, and
    // an element joins its parent only when its end tag has been read, so that a fault
    // leaves exactly the completed elements in the document.
    void readRoot()
    {
        StartTag rootTag = readStartTag();
        XmlElement &root = m_document.root();
        // The top element is filled in place in the document, so its name and attributes remain
        // there even if a later fault stops the reading.
        root.setName(std::move(rootTag.name));
        for (XmlAttribute &attribute : rootTag.attributes)
            root.appendAttribute(std::move(attribute.name), std::move(attribute.value));
        if (rootTag.empty)
            return;
        std::vector<OpenElement> stack;
        stack.push_back({nullptr, &root, {}});
        while (!stack.empty()) {
            // Pushing or popping invalidates this reference, so it is taken afresh on each pass
            // and not used after the stack has changed.
            OpenElement &top = stack.back();
            if (atEnd())
                fail("element <" + top.element->name() + "> is not closed");
            if (peek() == '&') {
                m_pos = readReference(m_pos, m_in.size(), top.text);
            } else if (peek() != '<') {
                const std::size_t end = std::min(m_in.find_first_of("<&", m_pos), m_in.size());
                // This search looks for two bytes at once and does not go through findBefore, so
                // it adds to the count itself.
                if (m_stats)
                    m_stats->bytesSearched += end - m_pos;
                top.text.append(m_in.substr(m_pos, end - m_pos));
                m_pos = end;
            } else if (lookingAt("</")) {
                closeElement(stack);
            } else if (lookingAt("<!--")) {
                top.element->appendChild(std::make_unique<XmlElement>(readComment()));
            } else if (lookingAt("<![CDATA[")) {
                readCData(top.text);
            } else if (lookingAt("<!")) {
                fail("unexpected markup declaration");
            } else if (lookingAt("<?")) {
                top.element->appendChild(std::make_unique<XmlElement>(readInstruction()));
            } else {
                const std::size_t tagStart = m_pos;
                StartTag tag = readStartTag();
                std::unique_ptr<XmlElement> element = makeElement(tag);
                if (tag.empty) {
                    top.element->appendChild(std::move(element));
                } else {
                    // The top element counts as one level, so at most MaxDepth elements are open
                    // at once. An empty element is not pushed and does not meet this limit.
                    if (stack.size() >= XmlReader::MaxDepth)
                        failAt(tagStart,
                               "elements nested deeper than " +
                                   std::to_string(XmlReader::MaxDepth) + " levels");
                    // Taken before the pointer is moved into the stack entry. The element itself
                    // stays at the same address, so raw remains valid there and later in the tree.
                    XmlElement *raw = element.get();
                    stack.push_back({std::move(element), raw, {}});
                }
            }
        }
    }

    // Finishes the innermost open element: checks the end tag, sets the value and hands the
    // element to its parent. In <a><b>1</b><c>2 the element b has already joined a when the input
    // ends, while c is lost.
    void closeElement(std::vector<OpenElement> &stack)
    {
        const std::size_t tagStart = m_pos;
        m_pos += 2;
        const std::string name = readName();
        skipSpace();
        if (atEnd() || peek() != '>')
            fail("expected \">\" to end the end tag </" + name + ">");
        OpenElement &top = stack.back();
        // Letter case is ignored, so </A> closes <a> and the start tag's spelling stays. An empty
        // name, from "</>", fails here too, since an open element always has a name.
        if (!xmlNamesEqual(name, top.element->name()))
            failAt(tagStart,
                   "end tag </" + name + "> does not match <" + top.element->name() + ">");
        ++m_pos;
        // Text between child elements is layout, not a value.
        if (!top.element->hasChildren())
            top.element->setValue(std::move(top.text));
        // Taken out before the pop, which would destroy the element along with its entry. For the
        // top element it is null, so nothing is attached and the emptied stack ends the loop in
        // readRoot.
        std::unique_ptr<XmlElement> done = std::move(top.owned);
        stack.pop_back();
        if (done)
            stack.back().element->appendChild(std::move(done));
    }

    // A view of the caller's bytes, which must outlive the parser. Names and values are copied
    // into strings, so the document does not depend on them.
    std::string_view m_in;
    std::size_t m_pos = 0;
    XmlDocument &m_document;
    XmlReadStats *m_stats;
};

} // namespace

XmlFault::XmlFault(std::string description, int64_t line, int64_t column)
    : m_description(std::move(description))
    , m_line(line)
    , m_column(column)
{ }

std::string XmlFault::text() const
{
    return m_description + " at line " + std::to_string(m_line) + ", column " +
        std::to_string(m_column);
}

// what() carries the full text with the position, while the XmlFault base keeps the description,
// line and column apart.
XmlParseError::XmlParseError(std::string description, int64_t line, int64_t column)
    : std::runtime_error(XmlFault(description, line, column).text())
    , XmlFault(std::move(description), line, column)
{ }

// Works directly on the caller's document, whose earlier content is lost even when the read fails.
// stats may be null, and its count is added to, not reset.
void XmlReader::read(std::string_view bytes, XmlDocument &document, XmlReadStats *stats)
{
    Parser(bytes, document, stats).run();
}
