#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

// True when the two names are equal without regard to ASCII letter case.
bool xmlNamesEqual(std::string_view a, std::string_view b);

// One attribute of an element, kept as read so that it is written back.
struct XmlAttribute
{
    std::string name;
    std::string value;

    bool operator==(const XmlAttribute &) const = default;
};

// A node of the configuration tree: an element with a name, a text value, attributes and
// ordered children, or a comment or processing instruction kept among them.
class XmlElement
{
public:
    // What the node is; only elements are found by name.
    enum class Kind { Element, Comment, Instruction };

    // An element (or, with another kind, a comment whose text or an instruction whose data
    // is the value and whose target is the name).
    explicit XmlElement(std::string name = {}, Kind kind = Kind::Element);
    ~XmlElement();
    XmlElement(XmlElement &&other) noexcept;
    XmlElement &operator=(XmlElement &&other) noexcept;
    XmlElement(const XmlElement &) = delete;
    XmlElement &operator=(const XmlElement &) = delete;

    // The node's kind.
    Kind kind() const { return m_kind; }
    // The element's name, or the instruction's target.
    const std::string &name() const { return m_name; }
    // Renames the node.
    void setName(std::string name) { m_name = std::move(name); }
    // The element's text, the comment's text or the instruction's data.
    const std::string &value() const { return m_value; }
    // Replaces the text value.
    void setValue(std::string value) { m_value = std::move(value); }

    // The attributes in the order they were read.
    const std::vector<XmlAttribute> &attributes() const { return m_attributes; }
    // Appends an attribute after the existing ones.
    void appendAttribute(std::string name, std::string value);

    // The child nodes in document order.
    const std::vector<std::unique_ptr<XmlElement>> &children() const { return m_children; }
    // Whether the node has child nodes of any kind.
    bool hasChildren() const { return !m_children.empty(); }
    // The last child element whose name equals name without regard to letter case.
    XmlElement *findChild(std::string_view name);
    const XmlElement *findChild(std::string_view name) const;
    // Appends a node after its siblings and returns it.
    XmlElement &appendChild(std::unique_ptr<XmlElement> child);
    // Appends a new element after its siblings and returns it.
    XmlElement &appendElement(std::string name);
    // Removes every child node for which the predicate holds, keeping the others' order.
    void removeChildren(const std::function<bool(const XmlElement &)> &predicate);
    // Drops the value, the attributes and every child; the name stays.
    void clear();

private:
    Kind m_kind;
    std::string m_name;
    std::string m_value;
    std::vector<XmlAttribute> m_attributes;
    std::vector<std::unique_ptr<XmlElement>> m_children;
};

// Compares two trees node by node (kind, name, value, attributes, children), without
// recursion.
bool operator==(const XmlElement &a, const XmlElement &b);

// The values of an XML declaration, kept from the file read so that they are written back.
struct XmlDeclaration
{
    std::string version;
    std::string encoding;
    bool standalone = false;

    bool operator==(const XmlDeclaration &) const = default;
};

// A whole configuration document: the declaration if one was read, the top element, and
// the comments and instructions before and after it.
class XmlDocument
{
public:
    // An empty document whose top element has the given name.
    explicit XmlDocument(std::string rootName = {});

    // The top element; it always exists.
    XmlElement &root() { return m_root; }
    const XmlElement &root() const { return m_root; }

    // The declaration read from the file, if there was one.
    const std::optional<XmlDeclaration> &declaration() const { return m_declaration; }
    // Replaces the remembered declaration.
    void setDeclaration(std::optional<XmlDeclaration> declaration);

    // Comments and instructions before the top element.
    std::vector<XmlElement> &nodesBeforeRoot() { return m_before; }
    const std::vector<XmlElement> &nodesBeforeRoot() const { return m_before; }
    // Comments and instructions after the top element.
    std::vector<XmlElement> &nodesAfterRoot() { return m_after; }
    const std::vector<XmlElement> &nodesAfterRoot() const { return m_after; }

    // Empties the document; the top element keeps its name.
    void clear();

    bool operator==(const XmlDocument &other) const;

private:
    std::optional<XmlDeclaration> m_declaration;
    std::vector<XmlElement> m_before;
    XmlElement m_root;
    std::vector<XmlElement> m_after;
};
