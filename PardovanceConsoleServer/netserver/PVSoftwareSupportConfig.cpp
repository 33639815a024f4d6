/*
 * Keeps lists of accepted client versions in an XML file and answers whether a given version is
 * among them. PopulateFromFile parses the file with Xerces into local lists and appends these to
 * the members; SaveToFile renders the members through SaveToString and replaces the file in one
 * step. SupportsACCVersion looks only at the client list as it stands in memory, so the file has
 * to be read first. Parser errors and failed writes leave as CPVSoftwareSupportException.
 * ParseVersionText uses no member and turns a dotted text into the three numbers that the check
 * takes.
 */
#include "PVSoftwareSupportConfig.h"

#include "AtomicFile.h"
#include "DomUtil.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "XmlPlatform.h"

#include <sys/stat.h>

using namespace xercesc;

namespace
{
const char* const kRoot = "ACSSoftwareSupport";
const char* const kClient = "ACClient";
const char* const kTsp = "ACTSP";
const char* const kLineAppearance = "ACLineAppearance";
const char* const kVersion = "ACSwVersion";
const char* const kVersionNumber = "ACSwVersionNumber";
const char* const kRevisionNumber = "ACSwRevisionNumber";
const char* const kBuildNumber = "ACSwBuildNumber";
const char* const kSchemaInstance = "http://www.w3.org/2001/XMLSchema-instance";

std::string NameOf(const DOMNode* node)
{
    return CXmlPlatform::ToUtf8(node->getNodeName());
}

// The number of the first child element of that name: atoi of its text (0 without text), -1
// without such an element.
int ReadNumber(const DOMNode* entry, const char* name)
{
    for (const DOMNode* child = entry->getFirstChild(); child; child = child->getNextSibling())
    {
        if (child->getNodeType() != DOMNode::ELEMENT_NODE || NameOf(child) != name)
            continue;
        CString text;
        GetElementText(child, text);
        return AtoiClamped(text.GetString());
    }
    // The value -1 is also the wildcard in SupportsACCVersion, so leaving an element out of an
    // entry means that any number fits there. An element that is present but empty gives 0 and
    // fits only 0.
    return -1;
}

void ReadSection(const DOMNode* section, std::vector<CPVSwVersion>& list)
{
    for (const DOMNode* child = section->getFirstChild(); child; child = child->getNextSibling())
    {
        // The line breaks and tabs between elements arrive as text nodes; these and elements of
        // other names are skipped.
        if (child->getNodeType() != DOMNode::ELEMENT_NODE || NameOf(child) != kVersion)
            continue;
        CPVSwVersion version;
        // An entry with version 5 and revision 2 but no build element becomes 5, 2, -1 and so
        // accepts every build of 5.2.
        version.m_nVersion = ReadNumber(child, kVersionNumber);
        version.m_nRevision = ReadNumber(child, kRevisionNumber);
        version.m_nBuild = ReadNumber(child, kBuildNumber);
        list.push_back(version);
    }
}

// The texts need no XML escaping because they are fixed names and integers. A wildcard is written
// out as -1, not left out.
void WriteSection(std::string& out, const char* name, const std::vector<CPVSwVersion>& list)
{
    out += std::string("\t<") + name + ">";
    for (const CPVSwVersion& v : list)
    {
        out += std::string("\t\t<") + kVersion + ">";
        out += std::string("\t\t\t<") + kVersionNumber + ">" + std::to_string(v.m_nVersion) + "</" +
               kVersionNumber + ">\r\n";
        out += std::string("\t\t\t<") + kRevisionNumber + ">" + std::to_string(v.m_nRevision) + "</" +
               kRevisionNumber + ">\r\n";
        out += std::string("\t\t\t<") + kBuildNumber + ">" + std::to_string(v.m_nBuild) + "</" +
               kBuildNumber + ">\r\n";
        out += std::string("\t\t</") + kVersion + ">\r\n";
    }
    out += std::string("\t</") + name + ">";
}
} // namespace

// Entries are added to what the lists already hold, so reading the same file twice into one object
// holds its entries twice.
bool CPVSoftwareSupportConfig::PopulateFromFile(const CString& fileName)
{
    PV_TRACE("CPVSoftwareSupportConfig::PopulateFromFile");
    CString path = GetFullPathForConfigFile(fileName);
    PV_LOG << "szConfigFileName: " << fileName << ", szConfigFile: " << path;
    try
    {
        // Xerces has to be initialized before a parser is created or a document is touched.
        CXmlPlatform::Initialize();
    }
    catch (const CXmlError& e)
    {
        throw CPVSoftwareSupportException(e.GetMessage());
    }

    struct stat info;
    // This stands outside the try blocks: when the file cannot be written, the exception from
    // SaveToFile reaches the caller as it is and nothing is parsed.
    if (stat(path.GetString(), &info) != 0)
        SaveToFile(fileName);

    std::vector<CPVSwVersion> client, tsp, lineAppearance;
    try
    {
        CXmlDocumentParser parser;
        DOMDocument* document = parser.ParseFile(path.str());
        const DOMElement* root = document ? document->getDocumentElement() : nullptr;
        // An empty result from the parser is handled like a wrong root, so the loop below can rely
        // on a root element.
        if (!root || NameOf(root) != kRoot)
            throw CPVSoftwareSupportException(CString("The root element is not \"") + kRoot + "\"");
        // Sections may stand in any order, and unknown ones are ignored. A section that occurs
        // twice adds to the same list.
        for (const DOMNode* child = root->getFirstChild(); child; child = child->getNextSibling())
        {
            if (child->getNodeType() != DOMNode::ELEMENT_NODE)
                continue;
            std::string name = NameOf(child);
            if (name == kClient)
                ReadSection(child, client);
            else if (name == kTsp)
                ReadSection(child, tsp);
            else if (name == kLineAppearance)
                ReadSection(child, lineAppearance);
        }
    }
    catch (const CXmlError& e)
    {
        throw CPVSoftwareSupportException(e.GetMessage());
    }
    catch (const CPVSoftwareSupportException&)
    {
        // Passes on the root element error thrown above with its own message; without this handler
        // the catch-all below would replace it with the general text.
        throw;
    }
    catch (...)
    {
        throw CPVSoftwareSupportException("Unexpected Exception");
    }
    // The whole file was read: only now do the lists change.
    m_clientVersions.insert(m_clientVersions.end(), client.begin(), client.end());
    m_tspVersions.insert(m_tspVersions.end(), tsp.begin(), tsp.end());
    m_lineAppearanceVersions.insert(m_lineAppearanceVersions.end(), lineAppearance.begin(),
                                    lineAppearance.end());
    return true;
}

void CPVSoftwareSupportConfig::SaveToString(CString& out) const
{
    std::string text = "<?xml version=\"1.0\" encoding=\"UTF-8\"?>\r\n";
    text += std::string("<") + kRoot + " xmlns:xsi=\"" + kSchemaInstance + "\">\r\n";
    WriteSection(text, kClient, m_clientVersions);
    WriteSection(text, kTsp, m_tspVersions);
    WriteSection(text, kLineAppearance, m_lineAppearanceVersions);
    text += std::string("</") + kRoot + ">";
    out = text;
}

void CPVSoftwareSupportConfig::SaveToFile(const CString& fileName)
{
    PV_TRACE("CPVSoftwareSupportConfig::SaveToFile");
    CString path = GetFullPathForConfigFile(fileName);
    CString text;
    SaveToString(text);
    std::string error;
    // The cause goes only to the log; the caller gets a general message.
    if (!WriteFileAtomically(path.str(), text.str(), 0644, error))
    {
        PV_LOG_ERR << "exception caught in SaveToFile " << error;
        throw CPVSoftwareSupportException("Could not save to file.");
    }
}

bool CPVSoftwareSupportConfig::SupportsACCVersion(int version, int revision, int build) const
{
    PV_TRACE("CPVSoftwareSupportConfig::SupportsACCVersion");
    // Every login of a console of another version asks: its lines are detail (the login writes
    // one line a minute about such versions).
    PV_LOG_DETAIL << "nVersion: " << version << ", nRevision: " << revision << ", nBuild: " << build;
    // The wildcard counts only on the entry's side: a caller that passes -1 matches only entries
    // that hold -1 there.
    auto matches = [](int field, int value) { return field == -1 || field == value; };
    // The first entry whose three fields all fit decides. With the entry 6, 2, -1 the version
    // 6.2.40 is accepted and 6.1.40 is not. An empty list accepts nothing, which is the state
    // after a new file with empty sections was created.
    for (const CPVSwVersion& entry : m_clientVersions)
    {
        PV_LOG_DETAIL << "sIt->m_nVersion: " << entry.m_nVersion << ", sIt->m_nRevision" << entry.m_nRevision
                      << ", sIt->m_nBuild: " << entry.m_nBuild;
        if (matches(entry.m_nVersion, version) && matches(entry.m_nRevision, revision) &&
            matches(entry.m_nBuild, build))
            return true;
    }
    return false;
}

void CPVSoftwareSupportConfig::ParseVersionText(const CString& text, int& version, int& revision, int& build)
{
    // "%d.%d.%d": each number read like atoi (clamped), the next one only after a ".".
    version = revision = build = 0;
    // For "6.12.3" the loop stores 6, steps over the dot, stores 12, then 3. Every early return
    // leaves the remaining parts at the 0 set above, so "7.x" gives 7, 0, 0.
    int* parts[] = {&version, &revision, &build};
    const char* at = text.GetString();
    for (int* part : parts)
    {
        const char* start = at;
        while (*start == ' ' || *start == '\t' || *start == '\n' || *start == '\r' || *start == '\f' ||
               *start == '\v')
            ++start;
        const char* digits = start;
        // Only the scan steps over the sign; the conversion begins at start, so "-4.2" gives -4
        // and 2.
        if (*digits == '+' || *digits == '-')
            ++digits;
        if (*digits < '0' || *digits > '9')
            return;
        *part = AtoiClamped(start);
        // Moves past all the digits, even those of a number that was clamped, to find the
        // character that decides whether another part follows. "7.5b.3" stops at the b and gives
        // 7, 5, 0.
        at = digits;
        while (*at >= '0' && *at <= '9')
            ++at;
        if (*at != '.')
            return;
        ++at;
    }
}
