/*
 * Holds the configuration tree and its operations: name matching, lookup, moving, clearing,
 * comparison and destruction. A node owns its children through unique_ptr, so dropping a node
 * drops its subtree. Destruction and comparison keep an explicit list of pending nodes, so a deep
 * tree costs heap memory rather than call stack. Lookup ignores ASCII letter case, while
 * comparison does not. A document joins one such tree with the declaration and the nodes around
 * it.
 */
#include "settings/XmlDocument.h"

#include <algorithm>
#include <utility>

namespace {

unsigned char asciiLower(unsigned char c)
{
    return (c >= 'A' && c <= 'Z') ? static_cast<unsigned char>(c + ('a' - 'A')) : c;
}

// The child counts must match here, because operator== then walks both child lists with one index.
bool sameNode(const XmlElement &a, const XmlElement &b)
{
    return a.kind() == b.kind() && a.name() == b.name() && a.value() == b.value() &&
        a.attributes() == b.attributes() && a.children().size() == b.children().size();
}

} // namespace

bool xmlNamesEqual(std::string_view a, std::string_view b)
{
    if (a.size() != b.size())
        return false;
    for (std::size_t i = 0; i < a.size(); ++i) {
        if (asciiLower(static_cast<unsigned char>(a[i])) !=
            asciiLower(static_cast<unsigned char>(b[i])))
            return false;
    }
    return true;
}

XmlElement::XmlElement(std::string name, Kind kind)
    : m_kind(kind)
    , m_name(std::move(name))
{ }

XmlElement::~XmlElement()
{
    // Deep trees are taken apart level by level so that destruction never recurses.
    std::vector<std::unique_ptr<XmlElement>> pending = std::move(m_children);
    // Each node gives its children to the list before it is destroyed, so its own destructor finds
    // none left.
    while (!pending.empty()) {
        std::unique_ptr<XmlElement> node = std::move(pending.back());
        pending.pop_back();
        for (auto &child : node->m_children)
            pending.push_back(std::move(child));
        node->m_children.clear();
    }
}

XmlElement::XmlElement(XmlElement &&other) noexcept = default;

XmlElement &XmlElement::operator=(XmlElement &&other) noexcept
{
    if (this != &other) {
        // The old content moves out first and lives until the end of the block, so other may be a
        // descendant of this element and still be there to move from.
        XmlElement old(std::move(*this));
        m_kind = other.m_kind;
        m_name = std::move(other.m_name);
        m_value = std::move(other.m_value);
        m_attributes = std::move(other.m_attributes);
        m_children = std::move(other.m_children);
    }
    return *this;
}

void XmlElement::appendAttribute(std::string name, std::string value)
{
    m_attributes.push_back({std::move(name), std::move(value)});
}

XmlElement *XmlElement::findChild(std::string_view name)
{
    // Searching from the back makes the last duplicate win: of <a>1</a><A>2</A>, "a" finds the
    // second.
    for (auto it = m_children.rbegin(); it != m_children.rend(); ++it) {
        if ((*it)->m_kind == Kind::Element && xmlNamesEqual((*it)->m_name, name))
            return it->get();
    }
    return nullptr;
}

const XmlElement *XmlElement::findChild(std::string_view name) const
{
    return const_cast<XmlElement *>(this)->findChild(name);
}

// The child must not be null, as it is dereferenced for the result. The reference stays valid when
// more siblings are added, since the vector moves only the pointers.
XmlElement &XmlElement::appendChild(std::unique_ptr<XmlElement> child)
{
    m_children.push_back(std::move(child));
    return *m_children.back();
}

XmlElement &XmlElement::appendElement(std::string name)
{
    return appendChild(std::make_unique<XmlElement>(std::move(name)));
}

void XmlElement::removeChildren(const std::function<bool(const XmlElement &)> &predicate)
{
    std::erase_if(m_children, [&](const std::unique_ptr<XmlElement> &c) { return predicate(*c); });
}

void XmlElement::clear()
{
    m_value.clear();
    m_attributes.clear();
    XmlElement dropped; // takes the children apart without recursion
    dropped.m_children = std::move(m_children);
    m_children.clear();
}

bool operator==(const XmlElement &a, const XmlElement &b)
{
    // Pairs of nodes at the same place in both trees wait here, and the first pair that differs
    // ends the comparison.
    std::vector<std::pair<const XmlElement *, const XmlElement *>> pending {{&a, &b}};
    while (!pending.empty()) {
        auto [x, y] = pending.back();
        pending.pop_back();
        if (!sameNode(*x, *y))
            return false;
        for (std::size_t i = 0; i < x->children().size(); ++i)
            pending.emplace_back(x->children()[i].get(), y->children()[i].get());
    }
    return true;
}

XmlDocument::XmlDocument(std::string rootName)
    : m_root(std::move(rootName))
{ }

void XmlDocument::setDeclaration(std::optional<XmlDeclaration> declaration)
{
    m_declaration = std::move(declaration);
}

void XmlDocument::clear()
{
    m_declaration.reset();
    m_before.clear();
    m_root.clear();
    m_after.clear();
}

bool XmlDocument::operator==(const XmlDocument &other) const
{
    return m_declaration == other.m_declaration && m_before == other.m_before &&
        m_root == other.m_root && m_after == other.m_after;
}
