/*
 * Checks the reader from bytes to tree: which inputs it accepts, what tree they give, which fault
 * it raises and where, and how much searching it does. Two parameterized suites run over tables of
 * inputs, comparing accepted trees as one-line outlines and rejected inputs by description, line
 * and column. Separate tests cover what needs its own setup, such as content left over from
 * before, the partial tree after a fault, the depth limit and the growth of search work.
 */
#include "settings/XmlDocument.h"
#include "settings/XmlReader.h"

#include "tests/support/SettingsTestSupport.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

namespace {

using namespace std::string_literals;

// The root keeps the name Configuration only if the input has no top element. A parse fault passes
// through to the caller, which the suite of rejected inputs relies on.
XmlDocument parse(std::string_view bytes)
{
    XmlDocument document("Configuration");
    XmlReader::read(bytes, document);
    return document;
}

struct AcceptedCase
{
    const char *name;
    std::string input;
    std::string expectedRoot;
};

class XmlReaderAccepts : public ::testing::TestWithParam<AcceptedCase>
{
};

// In an outline a value is written name="v", an attribute (x=1), children in braces, a comment
// #"text" and an instruction ?target"data". An element with neither value nor children is its bare
// name, so <b></b>, <c/> and <d  /> look alike.
TEST_P(XmlReaderAccepts, BuildsTree)
{
    EXPECT_EQ(outline(parse(GetParam().input).root()), GetParam().expectedRoot);
}

// Once an element has a child, even a comment, its text is dropped: <a>3<!--x--></a> has no value.
// References are decoded in one pass, so &amp;#65; becomes &#65; and not A, while unknown names
// and a bare & stay as written. Inputs holding a zero byte need the s suffix, because a plain
// literal would be cut off there. The expected text with \xE9 is split in two, since the D after
// it would otherwise be read as part of the escape. The names must be unique, as they become test
// names.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderAccepts,
    ::testing::Values(
        AcceptedCase {"PreambleBytesSkipped", "\xEF\xBB\xBF\xFE\xFF\0\t\r\n <a>v</a>"s, "a=\"v\""},
        AcceptedCase {"EndTagCaseIgnored", "<Common><MinWord>3</MINWORD></common>",
                      "Common{MinWord=\"3\"}"},
        AcceptedCase {"EntitiesAnyCase", "<a>&amp;&LT;&Gt;&apos;&QUOT;</a>", "a=\"&<>'\"\""},
        AcceptedCase {"DecodedOnce", "<a>&amp;amp;&amp;#65;</a>", "a=\"&amp;&#65;\""},
        AcceptedCase {"CharacterReferences", "<a>&#65;&#x42;&#X43;&#xe9;&#0000068;</a>",
                      "a=\"ABC\xE9"
                      "D\""},
        AcceptedCase {"UnknownEntityKept", "<a>&nbsp; & &x</a>", "a=\"&nbsp; & &x\""},
        AcceptedCase {"WhiteSpaceKept", "<a>  x \r\n\t y  </a>", "a=\"  x \r\n\t y  \""},
        AcceptedCase {"SpacesOnlyValue", "<a>   </a>", "a=\"   \""},
        AcceptedCase {"HighBytesAsTheyStand", "<a>\xE4\xEB\xFF\x80</a>", "a=\"\xE4\xEB\xFF\x80\""},
        AcceptedCase {"ControlBytesInValue", "<a>\x01\x00\x1F</a>"s, "a=\"\x01\x00\x1F\""s},
        AcceptedCase {"CDataTakenLiterally", "<a>x<![CDATA[<&amp;>]]>y</a>", "a=\"x<&amp;>y\""},
        AcceptedCase {"ChildrenMakeValueEmpty", "<a>text<b/>more</a>", "a{b}"},
        AcceptedCase {"CommentsAndInstructionsKept", "<a><!-- c -- d --><?pi some data?><b/></a>",
                      "a{#\" c -- d \" ?pi\"some data\" b}"},
        AcceptedCase {"CommentAloneMakesChildren", "<a>3<!--x--></a>", "a{#\"x\"}"},
        AcceptedCase {"AttributesKept", "<a x='1' y = \"&lt;2&#x41;\"><b z=\"\"/></a>",
                      "a(x=1)(y=<2A){b(z=)}"},
        AcceptedCase {"LaterEqualNamesBothKept", "<a><b>1</b><B>2</B></a>", "a{b=\"1\" B=\"2\"}"},
        AcceptedCase {"NameWithHighBytes", "<\xC8\xEC\xFF>1</\xC8\xEC\xFF>", "\xC8\xEC\xFF=\"1\""},
        AcceptedCase {"EmptyForms", "<a><b></b><c/><d  /></a>", "a{b c d}"}),
    [](const auto &info) { return std::string(info.param.name); });

TEST(XmlReader, EmptyInputsLeaveEmptyDocument)
{
    for (std::string input : {""s, " \r\n\t"s, "\xEF\xBB\xBF"s, "<?xml version=\"1.0\"?>\r\n"s,
                              "<!-- nothing else -->"s}) {
        XmlDocument document("Configuration");
        // The leftover child proves that a read clears the old tree even when the input brings no
        // element. The root's name survives.
        document.root().appendElement("Stale");
        EXPECT_NO_THROW(XmlReader::read(input, document)) << input;
        EXPECT_EQ(outline(document.root()), "Configuration") << input;
    }
}

TEST(XmlReader, RemembersDeclarationAndTopLevelNodes)
{
    const XmlDocument document = parse("<?xml version=\"1.1\" encoding=\"windows-1251\" "
                                       "standalone='yes'?>\n<!--a--><Top/><?after x?>");
    ASSERT_TRUE(document.declaration());
    EXPECT_EQ(document.declaration()->version, "1.1");
    EXPECT_EQ(document.declaration()->encoding, "windows-1251");
    EXPECT_TRUE(document.declaration()->standalone);
    EXPECT_EQ(document.root().name(), "Top");
    // The declaration is held apart from the other nodes, so only the comment counts here.
    ASSERT_EQ(document.nodesBeforeRoot().size(), 1u);
    EXPECT_EQ(outline(document.nodesBeforeRoot()[0]), "#\"a\"");
    ASSERT_EQ(document.nodesAfterRoot().size(), 1u);
    EXPECT_EQ(outline(document.nodesAfterRoot()[0]), "?after\"x\"");

    // Input without a declaration records none, and a declaration that doesn't mention standalone
    // counts as false.
    EXPECT_FALSE(parse("<a/>").declaration());
    EXPECT_FALSE(parse("<?xml version=\"1.0\"?><a/>").declaration()->standalone);
}

struct FaultCase
{
    const char *name;
    std::string input;
    int64_t line;
    int64_t column;
    std::string description;
};

class XmlReaderRejects : public ::testing::TestWithParam<FaultCase>
{
};

TEST_P(XmlReaderRejects, NamesFaultAndPlace)
{
    const FaultCase &c = GetParam();
    // A read that succeeds reaches FAIL, which ends the test. An exception of another type is not
    // caught here, so it fails the test as well.
    try {
        parse(c.input);
        FAIL() << "no fault reported";
    } catch (const XmlParseError &error) {
        EXPECT_EQ(error.description(), c.description);
        EXPECT_EQ(error.line(), c.line);
        EXPECT_EQ(error.column(), c.column);
        EXPECT_EQ(std::string(error.what()),
                  c.description + " at line " + std::to_string(c.line) + ", column " +
                      std::to_string(c.column));
    }
}

// The place depends on the fault. A comment, CDATA section or attribute value left open is
// reported where it starts, the attribute value at its opening quote. An open tag, element or
// declaration is reported at the end of the input: <a><b x="1" has 11 bytes, hence column 12. A
// numeric reference must give 1 to 255. &#x100; is 256, and the huge one exceeds 64 bits, so its
// digits must not wrap round into the range. Unlike an unknown entity, a malformed numeric
// reference is a fault and is not kept as text.
INSTANTIATE_TEST_SUITE_P(
    Cases, XmlReaderRejects,
    ::testing::Values(
        FaultCase {"TextBeforeFirstTag", "  x<a/>", 1, 3,
                   "unexpected byte 0x78 before the first \"<\""},
        FaultCase {"MismatchedEndTag", "<a>\r\n  <b></c>\r\n</a>", 2, 6,
                   "end tag </c> does not match <b>"},
        FaultCase {"UnclosedElement", "<a>\n<b>", 2, 4, "element <b> is not closed"},
        FaultCase {"UnterminatedTag", "<a><b x=\"1\"", 1, 12, "unterminated tag <b>"},
        FaultCase {"UnterminatedComment", "<a><!-- x", 1, 4, "unterminated comment"},
        FaultCase {"UnterminatedCData", "<a><![CDATA[x]]", 1, 4, "unterminated CDATA section"},
        FaultCase {"UnterminatedAttribute", "<a x=\"1/>", 1, 6,
                   "unterminated value of attribute x"},
        FaultCase {"UnquotedAttribute", "<a x=1/>", 1, 6,
                   "expected a quoted value for attribute x"},
        FaultCase {"ReferenceToByteZero", "<a>&#0;</a>", 1, 4,
                   "character reference that stands for no byte from 1 to 255"},
        FaultCase {"ReferenceBeyondByte", "<a>\n&#x100;</a>", 2, 1,
                   "character reference that stands for no byte from 1 to 255"},
        FaultCase {"HugeReference", "<a>&#99999999999999999999999;</a>", 1, 4,
                   "character reference that stands for no byte from 1 to 255"},
        FaultCase {"MalformedReference", "<a>&#x;</a>", 1, 4, "malformed character reference"},
        FaultCase {"ReferenceWithoutSemicolon", "<a>&#65</a>", 1, 4,
                   "malformed character reference"},
        FaultCase {"BadElementName", "<a><1/></a>", 1, 5, "expected an element name after \"<\""},
        FaultCase {"DocumentType", "<!DOCTYPE a><a/>", 1, 1,
                   "document type declarations are not supported"},
        FaultCase {"SecondTopElement", "<a/>\r\n<b/>", 2, 1, "content after the top element"},
        FaultCase {"TextAfterTopElement", "<a/>x", 1, 5, "content after the top element"},
        FaultCase {"MisplacedDeclaration", "<a><?xml version=\"1.0\"?></a>", 1, 4,
                   "misplaced XML declaration"},
        FaultCase {"UnterminatedDeclaration", "<?xml version=\"1.0\"", 1, 20,
                   "unterminated XML declaration"},
        FaultCase {"StrayEndTag", "</a>", 1, 1, "end tag without a start tag"}),
    [](const auto &info) { return std::string(info.param.name); });

// The fault arises at </Open>, while Bad is still the innermost open element. Done was closed and
// stays. Open is dropped together with its finished child y, yet Top is kept although its end was
// never reached.
TEST(XmlReader, FaultKeepsOnlyCompletedElements)
{
    XmlDocument document("Configuration");
    EXPECT_THROW(
        XmlReader::read("<Top><Done><x>1</x></Done><Open><y>2</y><Bad></Open></Top>", document),
        XmlParseError);
    EXPECT_EQ(outline(document.root()), "Top{Done{x=\"1\"}}");
}

TEST(XmlReader, DeepNestingIsFaultNotCrash)
{
    // Well-formed apart from their depth, so that only the depth limit can reject them.
    const auto nested = [](std::size_t depth) {
        std::string text;
        for (std::size_t i = 0; i < depth; ++i)
            text += "<a>";
        for (std::size_t i = 0; i < depth; ++i)
            text += "</a>";
        return text;
    };
    XmlDocument document;
    // The first depth is one past the limit. The second is large enough that a reader recursing
    // once per level without a limit could exhaust the stack.
    for (const std::size_t depth : {XmlReader::MaxDepth + 1, std::size_t(200000)}) {
        try {
            XmlReader::read(nested(depth), document);
            ADD_FAILURE() << depth << " levels were read";
        } catch (const XmlParseError &e) {
            EXPECT_THAT(e.what(), testing::HasSubstr("nested deeper than")) << depth;
        }
    }
    // Exactly MaxDepth levels are allowed, and the document that took the failed reads can be
    // filled again.
    EXPECT_NO_THROW(XmlReader::read(nested(XmlReader::MaxDepth), document));
}

TEST(XmlReader, LargeInputs)
{
    // This makes 8388608 bytes in a single value.
    const std::string huge(8 << 20, 'v');
    EXPECT_EQ(parse("<a>" + huge + "</a>").root().value().size(), huge.size());

    std::string many = "<a>";
    // The line breaks between items are text in an element that has children, so they add nothing
    // to the count below.
    for (int i = 0; i < 100000; ++i)
        many += "<Item" + std::to_string(i) + ">x</Item" + std::to_string(i) + ">\r\n";
    many += "</a>";
    EXPECT_EQ(parse(many).root().children().size(), 100000u);
}

// The searches for delimiters look at each byte a bounded number of times, whatever the
// document is made of: twice the pieces cost twice the work.
TEST(XmlReader, SearchesStayLinearInEveryShape)
{
    struct Case
    {
        const char *name;
        std::string piece; // repeated inside the top element
    } cases[] = {
        {"attributes", "<b c=\"value\" d='more'/>"},
        {"attributes with references", "<b c=\"&lt;&#65;&amp;\"/>"},
        {"comments", "<!-- a note -->"},
        {"items", "<Item7>x</Item7>\r\n"},
        {"entities in text", "x &amp; &#xE9; &quot;y "},
        {"CDATA sections", "<![CDATA[<kept>]]>"},
        {"instructions", "<?target data?>"},
    };
    for (const Case &c : cases) {
        SCOPED_TRACE(c.name);
        std::size_t searched[2] = {};
        std::size_t sizes[2] = {};
        // The first pass repeats the piece 20000 times and the second 40000, each with a new
        // document and new stats.
        for (int k = 0; k < 2; ++k) {
            std::string bytes = "<a>";
            for (int i = 0; i < 20000 * (k + 1); ++i)
                bytes += c.piece;
            bytes += "</a>";
            XmlDocument document;
            XmlReadStats stats;
            XmlReader::read(bytes, document, &stats);
            searched[k] = stats.bytesSearched;
            sizes[k] = bytes.size();
        }
        // Counting bytes instead of time makes the limit repeatable. The comment piece has 15
        // bytes, so the first input has 3 + 20000 * 15 + 4 = 300007 bytes and at most 600014 may
        // be searched.
        EXPECT_LE(searched[0], 2 * sizes[0]);
        // Searching that grew with the square of the size would come out about four times as large
        // and fail. The piece's size is a small fixed allowance.
        EXPECT_LE(searched[1], 2 * searched[0] + c.piece.size());
    }
}

} // namespace
