/*
 * Pins the exact bytes XmlWriter gives for documents built in memory. Three tests set up an
 * XmlDocument through its root, its declaration or the node lists around the root and compare the
 * result of toBytes with a literal; the escaping test calls escape directly. Whole strings are
 * compared, so indentation, CR LF line ends and quoting all count.
 */
#include "settings/XmlDocument.h"
#include "settings/XmlWriter.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using namespace std::string_literals;

TEST(XmlWriter, FormsIndentationAndLineEnds)
{
    XmlDocument document("Configuration");
    XmlElement &common = document.root().appendElement("Common");
    common.appendElement("Empty");
    common.appendElement("Value").setValue("v");
    XmlElement &list = common.appendElement("List");
    list.appendElement("Count").setValue("0");
    // A value made only of blanks must be written as it is, unlike an element without a value,
    // which shrinks to the short form as Empty does.
    document.root().appendElement("Spaces").setValue("  ");

    EXPECT_EQ(XmlWriter::toBytes(document),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
              "<Configuration>\r\n"
              "  <Common>\r\n"
              "    <Empty/>\r\n"
              "    <Value>v</Value>\r\n"
              "    <List>\r\n"
              "      <Count>0</Count>\r\n"
              "    </List>\r\n"
              "  </Common>\r\n"
              "  <Spaces>  </Spaces>\r\n"
              "</Configuration>\r\n");

    EXPECT_EQ(XmlWriter::toBytes(XmlDocument("Configuration")),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n<Configuration/>\r\n");
}

TEST(XmlWriter, EscapesMarkupAndHighBytesOnly)
{
    std::string all;
    // Zero is left out of the input. The counter is an int because an unsigned char would wrap at
    // 255 and never end the loop.
    for (int byte = 1; byte < 256; ++byte)
        all += static_cast<char>(byte);
    std::string expected;
    for (int byte = 1; byte < 128; ++byte) {
        switch (byte) {
        case '"':
            expected += "&quot;";
            break;
        case '&':
            expected += "&amp;";
            break;
        case '\'':
            expected += "&apos;";
            break;
        case '<':
            expected += "&lt;";
            break;
        case '>':
            expected += "&gt;";
            break;
        // Control characters, tab, CR and LF among them, are expected to pass through raw.
        default:
            expected += static_cast<char>(byte);
        }
    }
    const char *hex = "0123456789ABCDEF";
    // The reference holds the byte's own value in upper-case hex, not the character of some code
    // page: 0xE9 gives digits 14 and 9, so "&#xE9;".
    for (int byte = 128; byte < 256; ++byte)
        expected += "&#x"s + hex[byte >> 4] + hex[byte & 15] + ";";
    EXPECT_EQ(XmlWriter::escape(all), expected);
    // Text that already looks like an entity is escaped again, so that one round of unescaping
    // gives back the original.
    EXPECT_EQ(XmlWriter::escape("&amp;"), "&amp;amp;");
    EXPECT_EQ(XmlWriter::escape("caf\xE9"), "caf&#xE9;");
}

TEST(XmlWriter, DeclarationFromTheFileRead)
{
    struct Case
    {
        XmlDeclaration declaration;
        std::string line;
    } cases[] = {
        {{"1.0", "windows-1251", false}, "<?xml version=\"1.0\" encoding=\"windows-1251\"?>"},
        {{"1.1", "", false}, "<?xml version=\"1.1\"?>"},
        {{"1.0", "utf-8", true}, "<?xml version=\"1.0\" encoding=\"utf-8\" standalone=\"yes\"?>"},
    };
    // An empty encoding drops that attribute, and standalone appears only when it is true.
    for (const Case &c : cases) {
        XmlDocument document("a");
        document.setDeclaration(c.declaration);
        EXPECT_EQ(XmlWriter::toBytes(document), c.line + "\r\n<a/>\r\n");
    }
}

TEST(XmlWriter, KeptContentWrittenBack)
{
    XmlDocument document("Top");
    // No blanks are added inside the comment marks: those around "note" come from the value, and
    // "end" below gets none.
    document.nodesBeforeRoot().emplace_back("", XmlElement::Kind::Comment).setValue(" note ");
    document.root().appendAttribute("version", "2 & \"3\"");
    XmlElement &inner = document.root().appendElement("Inner");
    inner.appendChild(std::make_unique<XmlElement>("pi", XmlElement::Kind::Instruction))
        .setValue("data");
    // Without a value there must be no blank between the name and the closing mark.
    inner.appendChild(std::make_unique<XmlElement>("bare", XmlElement::Kind::Instruction));
    document.root().appendElement("Flag").appendAttribute("on", "1");
    document.nodesAfterRoot().emplace_back("", XmlElement::Kind::Comment).setValue("end");

    EXPECT_EQ(XmlWriter::toBytes(document),
              "<?xml version=\"1.0\" encoding=\"iso-8859-1\"?>\r\n"
              "<!-- note -->\r\n"
              "<Top version=\"2 &amp; &quot;3&quot;\">\r\n"
              "  <Inner>\r\n"
              "    <?pi data?>\r\n"
              "    <?bare?>\r\n"
              "  </Inner>\r\n"
              "  <Flag on=\"1\"/>\r\n"
              "</Top>\r\n"
              "<!--end-->\r\n");
}

} // namespace
