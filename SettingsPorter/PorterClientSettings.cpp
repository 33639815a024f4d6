/*
 * Keeps the console settings in memory between one read and one write of an XML file. A single
 * table ties each element to a member and drives both ReadLeaves and BuildDocument, so the two
 * directions cannot drift apart. The constructor reads the file over the member defaults, the
 * setters change memory only, and ExitInstance deletes the object, whose destructor saves.
 * ReadSettings may set m_bFileKept, which makes each later save refuse to touch the file. One
 * mutex guards the members; it is not recursive, so the private helpers that run under it take no
 * lock themselves.
 */
#include "PorterClientSettings.h"

#include "AtomicFile.h"
#include "CString.h"
#include "DomUtil.h"
#include "Logger.h"
#include "RuntimeRoot.h"
#include "XmlPlatform.h"

#include <sstream>
#include <sys/stat.h>

#include <xercesc/dom/DOM.hpp>

using namespace xercesc;

namespace Porter
{
namespace
{
// Written as the root element and demanded again when reading; a file with another root counts as
// unreadable.
const char* const kRootName = "ACClientSettings";
const char* const kFileName = "clientSettings.xml";
// The console's current layout carries "fileVersion" 3; this object writes the layout before it.
const int kCurrentConsoleFileVersion = 3;

// The first child element of parent with this name, or null.
DOMElement* FindChildElement(DOMElement* parent, const char* name)
{
    // Xerces holds names as 16-bit characters, so the wanted name is converted once, before the
    // loop, and not for each child.
    std::u16string wanted = CXmlPlatform::FromUtf8(name);
    for (DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
        if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
            XMLString::equals(child->getNodeName(), reinterpret_cast<const XMLCh*>(wanted.c_str())))
            return static_cast<DOMElement*>(child);
    return nullptr;
}

bool PathExists(const std::string& path)
{
    struct stat st;
    // lstat does not follow a symbolic link, so a link whose target is gone still counts as
    // existing. When lstat fails for whatever reason, the path counts as absent.
    return lstat(path.c_str(), &st) == 0;
}
} // namespace

// One element of the file: its group, its name, the member it holds (one of the three) and the
// line written when a read finds it missing or empty.
struct CPorterClientSettings::LeafLayout
{
    // Null for an element that sits directly below the root.
    const char* group;
    const char* name;
    // One of the three member pointers must be set in an entry. Reader and writer test flag first,
    // then number, and take text without a test, so an entry with all three null would go through
    // a null member pointer.
    bool CPorterClientSettings::*flag;
    int CPorterClientSettings::*number;
    std::string CPorterClientSettings::*text;
    const char* missingLine;
};

// The layout, in the order the file is written.
const CPorterClientSettings::LeafLayout CPorterClientSettings::s_leaves[] = {
    {"connection", "port", nullptr, &CPorterClientSettings::m_nConnectionPort, nullptr,
     "failed extracting connection port"},
    {"connection", "server", nullptr, nullptr, &CPorterClientSettings::m_szConnectionServer,
     "failed extracting connection server or empty value"},
    {"sounds", "callSound", nullptr, nullptr, &CPorterClientSettings::m_szNewCallSound,
     "failed extracting new call path or empty value"},
    {"sounds", "messageSound", nullptr, nullptr, &CPorterClientSettings::m_szNewMessageSound,
     "failed extracting new message path or empty value"},
    {"sounds", "callNotificationEnabled", &CPorterClientSettings::m_bCallSoundEnabled, nullptr, nullptr,
     "failed extracting call sound enabled or empty value"},
    {"sounds", "messageNotificationEnabled", &CPorterClientSettings::m_bMessageSoundEnabled, nullptr, nullptr,
     "failed extracting message sound enabled or empty value"},
    {"authentication", "rememberUser", &CPorterClientSettings::m_bRememberUser, nullptr, nullptr,
     "failed extracting remember user or empty value"},
    {"authentication", "savePassword", &CPorterClientSettings::m_bSavePassword, nullptr, nullptr,
     "failed extracting save password or empty value"},
    {"authentication", "autoSignIn", &CPorterClientSettings::m_bAutoSignIn, nullptr, nullptr,
     "failed extracting auto sign in or empty value"},
    {"authentication", "autoSignInIgnoreOnce", &CPorterClientSettings::m_bAutoSignInIgnoreOnce, nullptr, nullptr,
     "failed extracting auto sign in igonre once or empty value"},
    {"display", "bringToFront", &CPorterClientSettings::m_bBringToFront, nullptr, nullptr,
     "failed extracting bring to front or empty value"},
    {"display", "showPopUps", &CPorterClientSettings::m_bShowPopUps, nullptr, nullptr,
     "failed extracting show pop ups or empty value"},
    {"display", "popUpTimeout", nullptr, &CPorterClientSettings::m_nToasterTimeout, nullptr,
     "failed extracting pop up timeout or empty value"},
    {"display", "minimizeToTray", &CPorterClientSettings::m_bMinimizeToTray, nullptr, nullptr,
     "failed extracting minimize to tray or empty value"},
    {"display", "colorOption", nullptr, &CPorterClientSettings::m_nDisplayColorOption, nullptr,
     "failed extracting color option or empty value"},
    {"display", "newMessagePopUp", &CPorterClientSettings::m_bNewMessagePopUp, nullptr, nullptr,
     "failed extracting new meesage pop up or empty value"},
    {"display", "showMenuBar", &CPorterClientSettings::m_bShowMenuBar, nullptr, nullptr,
     "failed extracting show menu bar or empty value"},
    {"display", "showMinimizeInfo", &CPorterClientSettings::m_bShowMinimizeInfo, nullptr, nullptr,
     "failed extracting show minimize info or empty value"},
    {"resourcesView", "defaultExtensionAction", &CPorterClientSettings::m_bDefaultExtensionAction, nullptr, nullptr,
     "failed extracting default extension action or empty value"},
    {"resourcesView", "extensionControlHeight", nullptr, &CPorterClientSettings::m_nExtensionControlHeight, nullptr,
     "failed extracting extension control height or empty value"},
    {"resourcesView", "sortExtensionByNumber", &CPorterClientSettings::m_bSortExtensionByNumber, nullptr, nullptr,
     "failed extracting sort extension by number or empty value"},
    {"resourcesView", "linesAsPhones", &CPorterClientSettings::m_bLinesAsPhones, nullptr, nullptr,
     "failed extracting lines as phones or empty value"},
    {"resourcesView", "showCOLines", &CPorterClientSettings::m_bShowCOLines, nullptr, nullptr,
     "failed extracting show co lines or empty value"},
    {"resourcesView", "displayExtensionInThreeTabs", &CPorterClientSettings::m_bDisplayExtensionInThreeTabs, nullptr,
     nullptr, "failed extracting display extension in three tabs or empty value"},
    {"resourcesView", "viewContains", nullptr, nullptr, &CPorterClientSettings::m_szViewPreferences,
     "failed extracting view contains or empty value"},
    {"chat", "availableForChat", &CPorterClientSettings::m_bAvailableForChat, nullptr, nullptr,
     "failed extracting available for chat or empty value"},
    {"customFields", "value1", nullptr, nullptr, &CPorterClientSettings::m_szValue1,
     "failed extracting custom value 1 or empty value"},
    {"customFields", "value2", nullptr, nullptr, &CPorterClientSettings::m_szValue2,
     "failed extracting custom value 2 or empty value"},
    {nullptr, "version", nullptr, nullptr, &CPorterClientSettings::m_szVersion,
     "failed extracting version or empty value"},
};

CPorterClientSettings* CPorterClientSettings::s_pInstance = nullptr;
// Carries the result of the save out of the destructor, which cannot return one, to ExitInstance.
bool CPorterClientSettings::s_bLastSaveSucceeded = false;

// Creates the object on first use. A call after ExitInstance creates a new one, which reads the
// file again.
CPorterClientSettings* CPorterClientSettings::Instance()
{
    if (!s_pInstance)
        InitInstance();
    return s_pInstance;
}

void CPorterClientSettings::InitInstance()
{
    PV_TRACE("CPorterClientSettings::InitInstance");
    if (!s_pInstance)
        s_pInstance = new CPorterClientSettings();
}

// Without an object nothing is saved and the result is false. Pointers obtained earlier from
// Instance are invalid after this call.
bool CPorterClientSettings::ExitInstance()
{
    PV_TRACE("CPorterClientSettings::ExitInstance");
    if (!s_pInstance)
        return false;
    s_bLastSaveSucceeded = false;
    delete s_pInstance; // the destructor saves
    s_pInstance = nullptr;
    return s_bLastSaveSucceeded;
}

CPorterClientSettings::CPorterClientSettings()
{
    PV_TRACE("CPorterClientSettings::CPorterClientSettings");
    ReadSettings();
}

CPorterClientSettings::~CPorterClientSettings()
{
    PV_TRACE("CPorterClientSettings::~CPorterClientSettings");
    s_bLastSaveSucceeded = SaveSettings();
}

std::string CPorterClientSettings::GetSettingsFileName()
{
    PV_TRACE("CPorterClientSettings::GetSettingsFileName");
    return RuntimeRoot::AllUsersProfileDir() + "/" + kFileName;
}

bool CPorterClientSettings::IsFileKept()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bFileKept;
}

// Walks the text one character at a time: the lead byte gives the length and the first bits, and
// each following byte adds six more. For example E2 82 AC starts with 2, becomes 0x82 and ends as
// 0x20AC, which is accepted. Empty text is accepted too.
bool CPorterClientSettings::CanStoreText(const std::string& text)
{
    size_t i = 0;
    while (i < text.size())
    {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c < 0x80)
        {
            // Tab, line feed and carriage return are the only characters below 0x20 that XML 1.0
            // allows.
            if (c < 0x20 && c != '\t' && c != '\n' && c != '\r')
                return false;
            ++i;
            continue;
        }
        size_t length;
        unsigned codePoint;
        // C0 and C1 are left out because they could only begin an overlong form of a character
        // below 0x80. A stray continuation byte, 80 to BF, matches none of the ranges and is
        // refused as well.
        if (c >= 0xC2 && c <= 0xDF)
        {
            length = 2;
            codePoint = c & 0x1F;
        }
        else if (c >= 0xE0 && c <= 0xEF)
        {
            length = 3;
            codePoint = c & 0x0F;
        }
        else if (c >= 0xF0 && c <= 0xF4)
        {
            length = 4;
            codePoint = c & 0x07;
        }
        else
            return false;
        // A sequence cut off by the end of the text is refused here, before the loop below reads
        // past that end.
        if (i + length > text.size())
            return false;
        for (size_t k = 1; k < length; ++k)
        {
            unsigned char next = static_cast<unsigned char>(text[i + k]);
            // A continuation byte has 10 as its top two bits; its lower six carry the data.
            if ((next & 0xC0) != 0x80)
                return false;
            codePoint = (codePoint << 6) | (next & 0x3F);
        }
        // Refuses a character written in more bytes than it needs: E0 80 80 decodes to 0, below
        // the 0x800 where three bytes begin. Two-byte forms need no test, since the lowest lead,
        // C2, already gives 0x80.
        bool overlong = (length == 3 && codePoint < 0x800) || (length == 4 && codePoint < 0x10000);
        // Surrogate halves belong to UTF-16 and are not characters of their own, neither in UTF-8
        // nor in XML.
        bool surrogate = codePoint >= 0xD800 && codePoint <= 0xDFFF;
        // The upper bound still matters with a lead byte of F4: F4 90 80 80 decodes to 0x110000,
        // one past the last code point. XML also excludes FFFE and FFFF.
        if (overlong || surrogate || codePoint > 0x10FFFF || codePoint == 0xFFFE || codePoint == 0xFFFF)
            return false;
        i += length;
    }
    return true;
}

// Fills the members from the file by walking the table. What the file lacks keeps the value the
// member already has, which during construction is the default from the class. The caller holds
// m_lock.
void CPorterClientSettings::ReadLeaves(DOMElement* root)
{
    PV_TRACE("CPorterClientSettings::ReadLeaves");
    for (const LeafLayout& leaf : s_leaves)
    {
        DOMElement* parent = root;
        if (leaf.group)
        {
            parent = FindChildElement(root, leaf.group);
            if (!parent)
                continue; // a missing group keeps its settings without a line
        }
        CString text;
        // A failed lookup costs only this one setting: its line is logged and the loop goes on.
        if (!GetChildElementText(parent, leaf.name, text))
        {
            PV_LOG << leaf.missingLine;
            continue;
        }
        // For a flag only the exact text "0" means false, so "1" and also "false" or "00" are read
        // as true.
        if (leaf.flag)
            this->*leaf.flag = text != "0";
        else if (leaf.number)
            this->*leaf.number = AtoiClamped(text);
        else
            this->*leaf.text = text.str();
    }
}

// Runs once, from the constructor, and ends in one of three ways: the members are filled from the
// file, the defaults stay because there is no file, or the defaults stay and m_bFileKept is set
// because the file must not be replaced.
void CPorterClientSettings::ReadSettings()
{
    PV_TRACE("CPorterClientSettings::ReadSettings");
    std::lock_guard<std::mutex> lock(m_lock);
    std::string path = GetSettingsFileName();
    // Looked up before parsing, since a failed parse alone does not tell a missing file, which may
    // be created later, from a damaged one, which must be kept.
    bool exists = PathExists(path);
    try
    {
        CXmlPlatform::Initialize();
    }
    catch (const CXmlError& e)
    {
        PV_LOG << e.GetMessage();
        // Without the XML library a file cannot be judged, so an existing one is kept; with no
        // file, a later save may still try.
        m_bFileKept = exists;
        return;
    }

    CXmlDocumentParser parser;
    DOMDocument* document = nullptr;
    // Neither kind of exception leaves this method. Both leave document null, so a failed parse
    // ends in the same root test below as a file with the wrong root.
    try
    {
        document = parser.ParseFile(path);
    }
    catch (const CXmlError& e)
    {
        PV_LOG << e.GetMessage();
    }
    catch (...)
    {
        PV_LOG << "unexpected error parsing file";
    }
    if (!document)
        PV_LOG << "null document!!";
    DOMElement* root = document ? document->getDocumentElement() : nullptr;
    if (!root)
        PV_LOG << "NULL doc element!";
    // The null test has to come first, because the name is taken from root.
    if (!root || CXmlPlatform::ToUtf8(root->getNodeName()) != kRootName)
    {
        if (exists)
        {
            // What cannot be read is not replaced: it may be a file of another program or a damaged
            // file that someone wants back.
            m_bFileKept = true;
            PV_LOG_ERR << "the settings file " << path << " exists but cannot be read; it is left as it is";
        }
        // With no file on disk m_bFileKept stays false, so the save creates the file from the
        // defaults and whatever the setters changed.
        return;
    }

    CString fileVersion;
    // A file without the element, or with a lower number such as 2, goes on to ReadLeaves; 3 or
    // more stops here, with the defaults still in the members.
    if (GetChildElementText(root, "fileVersion", fileVersion) &&
        AtoiClamped(fileVersion) >= kCurrentConsoleFileVersion)
    {
        // The console has written this file already: replacing it by the older layout would lose
        // its click-to-dial settings, renumber its view list a second time and take its scrambled
        // login texts for clear ones.
        m_bFileKept = true;
        PV_LOG_ERR << "the settings file " << path << " has the console's file version "
                   << AtoiClamped(fileVersion) << "; it is left as it is";
        return;
    }
    ReadLeaves(root);
}

// Turns the table into the XML text, opening and closing group elements as the group name changes
// from entry to entry. Entries of one group must therefore stand next to each other: a group split
// in two would be written as two elements, and FindChildElement would find only the first when
// reading. The caller holds m_lock.
std::string CPorterClientSettings::BuildDocument()
{
    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    out << "<" << kRootName << ">\n";
    const char* openGroup = nullptr;
    for (const LeafLayout& leaf : s_leaves)
    {
        // After "server" of "connection" comes "callSound" of "sounds", so </connection> is
        // written here and <sounds> just below. The "version" entry has no group, so it closes
        // "customFields" and opens nothing.
        if (openGroup && (!leaf.group || std::string(openGroup) != leaf.group))
        {
            out << "  </" << openGroup << ">\n";
            openGroup = nullptr;
        }
        if (leaf.group && !openGroup)
        {
            out << "  <" << leaf.group << ">\n";
            openGroup = leaf.group;
        }
        // Flags are written as "1" or "0", which matches the reader's test against "0".
        std::string value;
        if (leaf.flag)
            value = this->*leaf.flag ? "1" : "0";
        else if (leaf.number)
            value = std::to_string(this->*leaf.number);
        else
            value = this->*leaf.text;
        // The value is escaped because texts such as server names or paths may hold characters
        // that are markup in XML. Element names come from the table and are written as they stand.
        out << (openGroup ? "    <" : "  <") << leaf.name << ">" << XmlEscape(value) << "</" << leaf.name
            << ">\n";
    }
    if (openGroup)
        out << "  </" << openGroup << ">\n";
    out << "</" << kRootName << ">\n";
    return out.str();
}

// Builds the whole document in memory, parses it as a check, and only then replaces the file. Each
// failure caught on the way returns false with the old file not yet replaced, and ExitInstance
// passes that result on to its caller.
bool CPorterClientSettings::SaveSettings()
{
    PV_TRACE("CPorterClientSettings::SaveSettings");
    std::lock_guard<std::mutex> lock(m_lock);
    std::string path = GetSettingsFileName();
    // Tested before anything is built or written, so neither the file nor its folder is touched.
    if (m_bFileKept)
    {
        PV_LOG_ERR << "the settings file " << path << " is kept as it is; settings not saved";
        return false;
    }
    std::string document = BuildDocument();
    // The file is replaced only by a document that reads back.
    try
    {
        CXmlPlatform::Initialize();
        CXmlDocumentParser parser;
        parser.ParseMemory(document);
    }
    catch (const CXmlError& e)
    {
        PV_LOG_ERR << "An error occurred creating the document: " << e.GetMessage();
        return false;
    }
    // "/a/b/clientSettings.xml" gives the folder "/a/b". A slash at position 0 means the file lies
    // in the root folder, which needs no creating.
    size_t slash = path.find_last_of('/');
    if (slash != std::string::npos && slash > 0)
        RuntimeRoot::EnsureDirectory(path.substr(0, slash));
    std::string error;
    // The mode 0660 grants reading and writing to owner and group and nothing to others.
    if (!WriteFileAtomically(path, document, 0660, error))
    {
        PV_LOG_ERR << "An error occurred creating the document: " << error;
        return false;
    }
    return true;
}

// Defines a setter that takes the lock and changes the member in memory; the file changes only at
// the next save. As the setters lock, they must not be called from code that already holds m_lock.
#define PV_PORTER_SETTER(Type, Setter, Member)                                                               \
    void CPorterClientSettings::Setter(Type value)                                                                  \
    {                                                                                                        \
        std::lock_guard<std::mutex> lock(m_lock);                                                            \
        Member = value;                                                                                      \
    }

// Name and parameter type of each line must match the declaration in the header. The version text
// has no setter, so it is written back just as it was read, or empty when there was none.
PV_PORTER_SETTER(bool, setAvailablaForChat, m_bAvailableForChat)
PV_PORTER_SETTER(bool, setBringToFront, m_bBringToFront)
PV_PORTER_SETTER(int, setConnectionPort, m_nConnectionPort)
PV_PORTER_SETTER(const std::string&, setConnectionServer, m_szConnectionServer)
PV_PORTER_SETTER(bool, setDefaultExtensionAction, m_bDefaultExtensionAction)
PV_PORTER_SETTER(int, setExtensionControlHeight, m_nExtensionControlHeight)
PV_PORTER_SETTER(bool, setSortExtensionByNumber, m_bSortExtensionByNumber)
PV_PORTER_SETTER(bool, setLinesAsPhones, m_bLinesAsPhones)
PV_PORTER_SETTER(bool, setRememberUser, m_bRememberUser)
PV_PORTER_SETTER(bool, setSavePassword, m_bSavePassword)
PV_PORTER_SETTER(bool, setShowPopUps, m_bShowPopUps)
PV_PORTER_SETTER(bool, setShowCOLines, m_bShowCOLines)
PV_PORTER_SETTER(bool, setAutoSignIn, m_bAutoSignIn)
PV_PORTER_SETTER(bool, setAutoSignInIgnoreOnce, m_bAutoSignInIgnoreOnce)
PV_PORTER_SETTER(int, setToasterTimeout, m_nToasterTimeout)
PV_PORTER_SETTER(const std::string&, setValue1, m_szValue1)
PV_PORTER_SETTER(const std::string&, setValue2, m_szValue2)
PV_PORTER_SETTER(bool, setMinimizeToTray, m_bMinimizeToTray)
PV_PORTER_SETTER(int, setDisplayColorOption, m_nDisplayColorOption)
PV_PORTER_SETTER(bool, setDisplayExtensionInThreeTabs, m_bDisplayExtensionInThreeTabs)
PV_PORTER_SETTER(bool, setNewMessagePopUp, m_bNewMessagePopUp)
PV_PORTER_SETTER(bool, setShowMenuBar, m_bShowMenuBar)
PV_PORTER_SETTER(bool, setShowMinimizeInfo, m_bShowMinimizeInfo)
PV_PORTER_SETTER(const std::string&, setNewCallSound, m_szNewCallSound)
PV_PORTER_SETTER(const std::string&, setNewMessageSound, m_szNewMessageSound)
PV_PORTER_SETTER(bool, setCallSoundEnabled, m_bCallSoundEnabled)
PV_PORTER_SETTER(bool, setMessageSoundEnabled, m_bMessageSoundEnabled)
PV_PORTER_SETTER(const std::string&, setViewPreferences, m_szViewPreferences)
} // namespace Porter
