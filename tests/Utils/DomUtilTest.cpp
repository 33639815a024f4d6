/*
 * Exercises the XML element helpers, file lookup, temporary file naming and clamped number
 * parsing. Parsed literals supply the trees, and values appended to a tree are read back through
 * the getter that the first case checks. Output arguments are preloaded with recognisable values,
 * so a failed call that wrongly writes, or wrongly leaves them alone, shows up.
 */
#include "DomUtil.h"
#include "TestRoot.h"
#include "XmlPlatform.h"

#include <climits>
#include <gtest/gtest.h>
#include <unistd.h>

using namespace xercesc;

TEST(DomUtil, ElementTextAndClone)
{
    CXmlDocumentParser parser;
    DOMDocument* document =
        parser.ParseMemory("<r><a>one</a><b/><a>two</a><c>x<!--note-->y</c><d>&lt;z&amp;</d></r>");
    DOMElement* root = document->getDocumentElement();
    CString out = "unchanged";
    EXPECT_TRUE(GetChildElementText(root, "a", out));
    EXPECT_EQ(out, "one");
    EXPECT_TRUE(GetChildElementText(root, "c", out));
    EXPECT_EQ(out, "y"); // the last text child
    EXPECT_TRUE(GetChildElementText(root, "d", out));
    EXPECT_EQ(out, "<z&");
    // Reset because the reads above changed it: an empty element, a name in the wrong case and a
    // null element must each return false without touching the output.
    out = "unchanged";
    EXPECT_FALSE(GetChildElementText(root, "b", out));
    EXPECT_FALSE(GetChildElementText(root, "A", out));
    EXPECT_FALSE(GetElementText(nullptr, out));
    EXPECT_EQ(out, "unchanged");

    // A non-null junk value, so the check below proves that a failed clone sets the pointer to
    // null.
    DOMNode* copy = reinterpret_cast<DOMNode*>(1);
    EXPECT_FALSE(CloneChildElement(root, "missing", copy));
    EXPECT_EQ(copy, nullptr);
    ASSERT_TRUE(CloneChildElement(root, "a", copy));
    EXPECT_TRUE(GetElementText(copy, out));
    EXPECT_EQ(out, "one");
    // The caller owns the clone, which has no parent in the tree; release it only after its last
    // use.
    copy->release();
}

TEST(DomUtil, AppendElements)
{
    CXmlDocumentParser parser;
    DOMDocument* document = parser.ParseMemory("<r/>");
    DOMElement* root = document->getDocumentElement();
    AppendTextElement(document, root, "t", "caf\xc3\xa9");
    AppendBoolElement(document, "yes", root, true);
    AppendBoolElement(document, "no", root, false);
    AppendIntElement(document, "n", root, -42);
    CString out;
    EXPECT_TRUE(GetChildElementText(root, "t", out));
    EXPECT_EQ(out, "caf\xc3\xa9");
    EXPECT_TRUE(GetChildElementText(root, "yes", out));
    EXPECT_EQ(out, "1");
    EXPECT_TRUE(GetChildElementText(root, "no", out));
    EXPECT_EQ(out, "0");
    EXPECT_TRUE(GetChildElementText(root, "n", out));
    EXPECT_EQ(out, "-42");
}

TEST(DomUtil, FilesAndNumbers)
{
    TestRoot root;
    TestRoot::WriteFile(root / "dir/file.xml", "x");
    EXPECT_TRUE(FileExists((root / "dir/file.xml").c_str()));
    EXPECT_TRUE(FileExists((root / "dir").c_str()));
    EXPECT_TRUE(FileExists((root / "dir/*.xml").c_str()));
    EXPECT_FALSE(FileExists((root / "dir/*.txt").c_str()));
    EXPECT_FALSE(FileExists((root / "dir/other.xml").c_str()));
    EXPECT_FALSE(FileExists(""));

    char old[4096];
    ASSERT_TRUE(getcwd(old, sizeof old));
    // The names come back relative to the current folder, so the old one is restored before they
    // are checked.
    ASSERT_EQ(chdir((root / "dir").c_str()), 0);
    CString name = MakeTempFileName("", "xmlfile");
    CString other = MakeTempFileName("Mine_", "");
    EXPECT_EQ(chdir(old), 0);
    EXPECT_EQ(name.Left(19), "./PardovanceCFGTmp_");
    EXPECT_EQ(name.Right(4), ".xml");
    EXPECT_EQ(other.Left(7), "./Mine_");
    EXPECT_EQ(other.Right(4), ".tmp");
    // Mid(2) strips the "./"; the call only picks a name and leaves no file behind.
    EXPECT_FALSE(FileExists((root / "dir/" + name.Mid(2).str()).c_str()));

    EXPECT_EQ(AtoiClamped("  12ab"), 12);
    EXPECT_EQ(AtoiClamped("abc"), 0);
    EXPECT_EQ(AtoiClamped("-7"), -7);
    // Too large for an int, so the result stops at the limit instead of wrapping.
    EXPECT_EQ(AtoiClamped("99999999999999"), INT_MAX);
    EXPECT_EQ(AtoiClamped("-99999999999999"), INT_MIN);
    EXPECT_EQ(AtoiClamped(nullptr), 0);
}
