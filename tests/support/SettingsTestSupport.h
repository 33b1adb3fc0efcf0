/*
 * Flattens a settings tree depth first into one string, so a test can compare nesting, order and
 * values in a single assertion.
 */
#pragma once

#include "settings/XmlDocument.h"
#include "tests/support/FileTestSupport.h"

#include <string>

// A compact picture of a tree for assertions: name(attr=value)="value" or name{children},
// comments as #"text", instructions as ?target"data".
inline std::string outline(const XmlElement &node)
{
    std::string out;
    // Comments and instructions return from the switch; only elements go on to attributes and
    // children.
    switch (node.kind()) {
    case XmlElement::Kind::Comment:
        return "#\"" + node.value() + "\"";
    case XmlElement::Kind::Instruction:
        return "?" + node.name() + "\"" + node.value() + "\"";
    case XmlElement::Kind::Element:
        break;
    }
    out = node.name();
    for (const XmlAttribute &attribute : node.attributes())
        out += "(" + attribute.name + "=" + attribute.value + ")";
    // Children take precedence: an element that also has a value shows only them, as in
    // a(x=1){b="2" c}, where c is empty.
    if (node.hasChildren()) {
        out += "{";
        for (std::size_t i = 0; i < node.children().size(); ++i)
            out += (i ? " " : "") + outline(*node.children()[i]);
        out += "}";
    } else if (!node.value().empty()) {
        out += "=\"" + node.value() + "\"";
    }
    return out;
}
