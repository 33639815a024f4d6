// "ACSSoftwareSupport.xml": the written form, reading it back, the version checks and the files
// that are not a version list.
#include "PVSoftwareSupportConfig.h"
#include "ServiceTestSupport.h"

#include <filesystem>
#include <gtest/gtest.h>

namespace
{
const char* const kFileName = "ACSSoftwareSupport.xml";

// The constructor body runs after root is built, so the installation is recorded in this test's
// own root. Path() is where kFileName, given without a folder, is expected to end up.
class SoftwareSupportTest : public ::testing::Test
{
protected:
    SoftwareSupportTest() { RecordInstallation(root); }
    std::string Path() { return root / "opt/halvendrix/Communication Manager/ACSSoftwareSupport.xml"; }
    TestRoot root;
};

// The exact bytes of a list without entries: line breaks follow only the first two lines, the
// sections are separated by tabs alone, and nothing follows the closing tag.
const std::string kEmptyFile =
    "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
    "<ACSSoftwareSupport xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
    "\t<ACClient>\t</ACClient>\t<ACTSP>\t</ACTSP>\t<ACLineAppearance>\t</ACLineAppearance>"
    "</ACSSoftwareSupport>";
} // namespace

// Loading a missing file succeeds and creates it. An empty list means that no version is
// supported, not that all are.
TEST_F(SoftwareSupportTest, AMissingFileIsWrittenWithThreeEmptySectionsAndSupportsNothing)
{
    CPVSoftwareSupportConfig config;
    EXPECT_TRUE(config.PopulateFromFile(kFileName));
    EXPECT_EQ(TestRoot::ReadFile(Path()), kEmptyFile);
    EXPECT_TRUE(config.m_clientVersions.empty());
    EXPECT_FALSE(config.SupportsACCVersion(7, 31, 1));
}

TEST_F(SoftwareSupportTest, WritesEveryEntryCharacterForCharacterAndReadsItBack)
{
    CPVSoftwareSupportConfig config;
    // In an entry -1 stands for any number. It is written out as -1, not left out, so it survives
    // the round trip.
    config.m_clientVersions = {{7, 31, 1}, {7, -1, -1}};
    config.m_tspVersions = {{2, 0, 5}};
    CString text;
    config.SaveToString(text);
    // An entry starts on the same line as its section's opening tag, and each closing ACSwVersion
    // ends with a line break.
    EXPECT_EQ(
        text.str(),
        "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n"
        "<ACSSoftwareSupport xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">\r\n"
        "\t<ACClient>"
        "\t\t<ACSwVersion>\t\t\t<ACSwVersionNumber>7</ACSwVersionNumber>\r\n"
        "\t\t\t<ACSwRevisionNumber>31</ACSwRevisionNumber>\r\n\t\t\t<ACSwBuildNumber>1</ACSwBuildNumber>\r\n"
        "\t\t</ACSwVersion>\r\n"
        "\t\t<ACSwVersion>\t\t\t<ACSwVersionNumber>7</ACSwVersionNumber>\r\n"
        "\t\t\t<ACSwRevisionNumber>-1</ACSwRevisionNumber>\r\n\t\t\t<ACSwBuildNumber>-1</ACSwBuildNumber>\r\n"
        "\t\t</ACSwVersion>\r\n"
        "\t</ACClient>\t<ACTSP>"
        "\t\t<ACSwVersion>\t\t\t<ACSwVersionNumber>2</ACSwVersionNumber>\r\n"
        "\t\t\t<ACSwRevisionNumber>0</ACSwRevisionNumber>\r\n\t\t\t<ACSwBuildNumber>5</ACSwBuildNumber>\r\n"
        "\t\t</ACSwVersion>\r\n"
        "\t</ACTSP>\t<ACLineAppearance>\t</ACLineAppearance></ACSSoftwareSupport>");

    config.SaveToFile(kFileName);
    CPVSoftwareSupportConfig read;
    ASSERT_TRUE(read.PopulateFromFile(kFileName));
    EXPECT_EQ(read.m_clientVersions, config.m_clientVersions);
    EXPECT_EQ(read.m_tspVersions, config.m_tspVersions);
    EXPECT_TRUE(read.m_lineAppearanceVersions.empty());
    // Reading appends.
    read.PopulateFromFile(kFileName);
    // The two client entries were read twice into the same object, 2 + 2 = 4. A caller that wants
    // to reload a list needs a fresh object.
    EXPECT_EQ(read.m_clientVersions.size(), 4u);
}

TEST_F(SoftwareSupportTest, VersionChecks)
{
    // The sections are out of order, ACClient appears twice, and a comment and an unknown element
    // stand between the entries; none of this may stop the reading.
    TestRoot::WriteFile(
        Path(), "<?xml version=\"1.0\"?>\n<ACSSoftwareSupport>\n"
                "  <!-- consoles -->\n"
                "  <ACTSP><ACSwVersion><ACSwVersionNumber>9</ACSwVersionNumber></ACSwVersion></ACTSP>\n"
                "  <ACClient>\n"
                "    <ACSwVersion><ACSwVersionNumber>7</ACSwVersionNumber>\n"
                "      <ACSwRevisionNumber>31</ACSwRevisionNumber>\n"
                "      <ACSwBuildNumber>1</ACSwBuildNumber></ACSwVersion>\n"
                "    <Other/>\n"
                "    <ACSwVersion><ACSwVersionNumber>6</ACSwVersionNumber>\n"
                "      <ACSwRevisionNumber>2</ACSwRevisionNumber></ACSwVersion>\n"
                "  </ACClient>\n"
                "  <ACClient><ACSwVersion><ACSwVersionNumber>5x</ACSwVersionNumber>"
                "<ACSwRevisionNumber>abc</ACSwRevisionNumber></ACSwVersion></ACClient>\n"
                "  <ACLineAppearance><ACSwVersion/></ACLineAppearance>\n"
                "</ACSSoftwareSupport>\n");
    CPVSoftwareSupportConfig config;
    ASSERT_TRUE(config.PopulateFromFile(kFileName));
    // Two entries from the first ACClient section and one from the second: 7.31.1, 6.2 with any
    // build, and 5.0 with any build.
    ASSERT_EQ(config.m_clientVersions.size(), 3u);
    EXPECT_EQ(config.m_clientVersions[1], (CPVSwVersion{6, 2, -1})) << "a missing number means any";
    EXPECT_EQ(config.m_clientVersions[2], (CPVSwVersion{5, 0, -1})) << "numbers read like atoi";
    // An entry without any numbers is still kept, equal to a default-built CPVSwVersion.
    EXPECT_EQ(config.m_lineAppearanceVersions, std::vector<CPVSwVersion>{CPVSwVersion{}});

    // "7.31.001" is read as 7, 31, 1 and matches. "6.2.77" and "5.0.9" match because those entries
    // accept any build, while "6.3.0" fails on the revision. "9.0.0" is refused although 9 is
    // listed, because it is listed under ACTSP and not under ACClient.
    const struct
    {
        const char* text;
        bool supported;
    } cases[] = {
        {"7.31.001", true}, {"7.31.1", true}, {"7.31.2", false}, {"7.30.1", false}, {"6.2.77", true},
        {"6.3.0", false},   {"5.0.9", true},  {"9.0.0", false},  {"7", false},      {"", false},
    };
    for (const auto& c : cases)
    {
        // The start value -5 occurs in no entry, so a number left unset by the parsing cannot pass
        // for a listed one.
        int v = -5, r = -5, b = -5;
        CPVSoftwareSupportConfig::ParseVersionText(c.text, v, r, b);
        EXPECT_EQ(config.SupportsACCVersion(v, r, b), c.supported) << c.text;
    }
    int v, r, b;
    // The variables start without values, so this text of two parts must set all three, the build
    // to 0.
    CPVSoftwareSupportConfig::ParseVersionText("7.31", v, r, b);
    EXPECT_EQ(std::vector<int>({v, r, b}), std::vector<int>({7, 31, 0}));

    CPVSoftwareSupportConfig any;
    // With -1 for revision and build only the first number decides: 7.99.123 is supported, 8.0.0
    // is not.
    any.m_clientVersions = {{7, -1, -1}};
    EXPECT_TRUE(any.SupportsACCVersion(7, 0, 0));
    EXPECT_TRUE(any.SupportsACCVersion(7, 99, 123));
    EXPECT_FALSE(any.SupportsACCVersion(8, 0, 0));
}

// Unlike a missing file, an unusable one is not replaced: the load throws and both the object and
// the file stay as they were.
TEST_F(SoftwareSupportTest, AFileThatIsNotAVersionListIsAnErrorAndChangesNothing)
{
    // The first text is well-formed with a usable entry, but its root name is in lower case, and
    // XML names are case-sensitive. The second is cut off after ACClient opens. An empty file
    // counts as bad, not as missing.
    const char* bad[] = {
        "<acssoftwaresupport><ACClient><ACSwVersion><ACSwVersionNumber>7</ACSwVersionNumber></ACSwVersion>"
        "</ACClient></acssoftwaresupport>",
        "<ACSSoftwareSupport><ACClient>",
        "",
        "not xml at all",
    };
    for (const char* text : bad)
    {
        TestRoot::WriteFile(Path(), text);
        CPVSoftwareSupportConfig config;
        // The entry set beforehand would reveal a load that clears the list or adds to it before
        // it fails.
        config.m_clientVersions = {{1, 2, 3}};
        EXPECT_THROW(config.PopulateFromFile(kFileName), CPVSoftwareSupportException) << text;
        EXPECT_EQ(config.m_clientVersions, (std::vector<CPVSwVersion>{{1, 2, 3}})) << text;
        EXPECT_EQ(TestRoot::ReadFile(Path()), text) << "never overwritten with defaults";
    }
}
