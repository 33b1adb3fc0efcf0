// Any document the reader accepts is written and read back to the same tree.
#include "settings/XmlDocument.h"
#include "settings/XmlReader.h"
#include "settings/XmlWriter.h"

#include "tests/support/SettingsTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <random>

namespace {

using namespace std::string_literals;

// Writes the document, reads the bytes back and compares the trees, then writes again and compares
// the bytes. FAIL leaves only this helper, so callers look at HasFailure() to stop their loops.
void expectRoundTrip(const XmlDocument &document, std::string_view origin)
{
    const std::string written = XmlWriter::toBytes(document);
    XmlDocument reread("Configuration");
    try {
        XmlReader::read(written, reread);
    } catch (const XmlParseError &error) {
        FAIL() << origin << ": written document rejected: " << error.what() << "\n" << written;
    }
    // A document read without a declaration is written with the default one.
    if (!document.declaration()) {
        EXPECT_EQ(reread.declaration(), (XmlDeclaration {"1.0", "iso-8859-1", false})) << origin;
        // The added declaration is taken off again, or the comparison with a document that has
        // none would fail.
        reread.setDeclaration(std::nullopt);
    }
    EXPECT_TRUE(reread == document) << origin << "\n" << written;
    // Equal bytes on the second write show that the output has settled and does not drift with
    // each save.
    EXPECT_EQ(XmlWriter::toBytes(reread), written) << origin;
}

// The length runs from 0 to maxLength inclusive, and each byte can be any value, including zero,
// quotes and "<", so the writer has to escape what the reader would take as markup. The
// distribution draws int because the standard does not allow it to be used with char.
std::string randomText(std::mt19937 &random, std::size_t maxLength)
{
    std::string text(std::uniform_int_distribution<std::size_t>(0, maxLength)(random), ' ');
    for (char &c : text)
        c = static_cast<char>(std::uniform_int_distribution<int>(0, 255)(random));
    return text;
}

// Gives one to six bytes. Digits, "-" and "." come only after the first byte, as a name may not
// start with them. The letters cannot spell "xml", so no instruction made from such a name is
// taken for a misplaced declaration.
std::string randomName(std::mt19937 &random)
{
    static const std::string start = "abcXYZ_:\xC0\xFF";
    static const std::string rest = start + "09-.";
    std::string name(1, start[random() % start.size()]);
    for (std::size_t n = random() % 6; n > 0; --n)
        name += rest[random() % rest.size()];
    return name;
}

// Text the reader can hold in the given kind of node: comments and instructions end at their
// closing marker, instructions lose leading white space.
std::string randomNodeText(std::mt19937 &random, XmlElement::Kind kind)
{
    std::string text = randomText(random, 12);
    const std::string_view end = kind == XmlElement::Kind::Comment ? "-->" : "?>";
    // Removing one byte can leave another marker behind, so the search starts over each time:
    // "--->" becomes "-->" and then "->". Each round shortens the text, so the loop ends.
    for (std::size_t at; (at = text.find(end)) != std::string::npos;)
        text.erase(at, 1);
    // For text of nothing but white space the search gives npos, and the erase then empties it.
    if (kind == XmlElement::Kind::Instruction)
        text.erase(0, text.find_first_not_of(" \t\r\n"));
    return text;
}

// Adds 40 nodes below the root, each under a randomly picked element: about one in ten is a
// comment, one in ten an instruction and the rest are elements. Comments and instructions are
// never put in the list of possible parents, so they stay leaves.
XmlDocument randomDocument(std::mt19937 &random)
{
    XmlDocument document(randomName(random));
    if (random() % 2)
        document.setDeclaration(
            XmlDeclaration {randomText(random, 4), randomText(random, 4), random() % 2 == 0});
    std::vector<std::pair<XmlElement *, int>> open {{&document.root(), 0}};
    for (int nodes = 0; nodes < 40 && !open.empty(); ++nodes) {
        // The pair is copied, since the emplace_back below may move the vector's storage and would
        // leave a reference dangling.
        auto [parent, depth] = open[random() % open.size()];
        const auto roll = random() % 10;
        if (roll == 0) {
            parent
                ->appendChild(
                    std::make_unique<XmlElement>(std::string(), XmlElement::Kind::Comment))
                .setValue(randomNodeText(random, XmlElement::Kind::Comment));
        } else if (roll == 1) {
            parent
                ->appendChild(
                    std::make_unique<XmlElement>(randomName(random), XmlElement::Kind::Instruction))
                .setValue(randomNodeText(random, XmlElement::Kind::Instruction));
        } else {
            XmlElement &child = parent->appendElement(randomName(random));
            if (random() % 3 == 0)
                child.appendAttribute(randomName(random), randomText(random, 8));
            child.setValue(randomText(random, 16));
            open.emplace_back(&child, depth + 1);
        }
    }
    // An element with children holds no value in the file.
    std::vector<XmlElement *> pending {&document.root()};
    // Values were handed out before it was known which elements would get children, so this pass
    // has to come after the tree is built. Comments and instructions have no children and keep
    // their text.
    while (!pending.empty()) {
        XmlElement *element = pending.back();
        pending.pop_back();
        if (element->hasChildren())
            element->setValue({});
        for (const auto &child : element->children())
            pending.push_back(child.get());
    }
    if (random() % 3 == 0)
        document.nodesAfterRoot().emplace_back("", XmlElement::Kind::Comment).setValue("after");
    return document;
}

TEST(XmlRoundTrip, RandomTrees)
{
    // The fixed seed lets a failing tree be made again with the same build. Distributions may give
    // other values with another standard library.
    std::mt19937 random(20240601);
    for (int i = 0; i < 2000; ++i) {
        const XmlDocument document = randomDocument(random);
        expectRoundTrip(document, "random tree " + std::to_string(i));
        if (HasFailure())
            return;
    }
}

// Random damage to well-formed files: whatever the reader still accepts must survive a
// write and a second read.
TEST(XmlRoundTrip, MutatedFixtures)
{
    const std::string seeds[] = {
        fixture("config_worked_example.xml"),
        fixture("config_hand_edited.xml"),
        "<?xml version='1.0'?><!--c--><a x='&#x41;'><b><![CDATA[x]]></b><?p d?></a><!--e-->",
    };
    // Mostly markup characters, so that edits tend to hit the syntax. The s suffix keeps the zero
    // byte at the end.
    const std::string alphabet = "<>/&;#x!-?[]=\"' \r\nA\xE9\0"s;
    std::mt19937 random(7);
    int accepted = 0;
    for (const std::string &seed : seeds) {
        for (int i = 0; i < 3000; ++i) {
            std::string input = seed;
            // Makes one to three edits: erase up to four bytes, insert one or overwrite one. An
            // erase may empty the input, and the check for that prevents a remainder by zero
            // below.
            for (int edits = 1 + random() % 3; edits > 0 && !input.empty(); --edits) {
                const std::size_t at = random() % input.size();
                switch (random() % 3) {
                case 0:
                    input.erase(at, 1 + random() % 4);
                    break;
                case 1:
                    input.insert(at, 1, alphabet[random() % alphabet.size()]);
                    break;
                default:
                    input[at] = alphabet[random() % alphabet.size()];
                }
            }
            XmlDocument document("Configuration");
            try {
                XmlReader::read(input, document);
            } catch (const XmlParseError &) {
                // Rejection is a valid outcome for damaged input, but only as XmlParseError. Any
                // other exception fails the test.
                continue;
            }
            ++accepted;
            expectRoundTrip(document, "mutated input:\n" + input);
            if (HasFailure())
                return;
        }
    }
    // Of the 9000 inputs enough must be accepted, or the test could pass without having compared
    // anything.
    EXPECT_GT(accepted, 100);
}

} // namespace
