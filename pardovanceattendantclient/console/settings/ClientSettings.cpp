/*
 * Loads the console's preferences from an XML file into members and writes them back as a whole.
 * Construction first brings an older file up to the current format, saves it and then reads the
 * result; destruction saves again. The members are shared under one non-recursive mutex, so the
 * public accessors and SaveSettings lock it, while the reading and building helpers run with it
 * already held. A file that is unreadable or of a newer version sets a flag that makes every later
 * save a refusal.
 */
#include "ClientSettings.h"

#include "AtomicFile.h"
#include "DomUtil.h"
#include "LocalFileProblems.h"
#include "Logger.h"
#include "PasswordScrambler.h"
#include "RuntimeRoot.h"
#include "StringUtil.h"
#include "XmlPlatform.h"

#include <cstdlib>
#include <filesystem>
#include <sstream>
#include <unistd.h>

#include <xercesc/dom/DOM.hpp>

using namespace xercesc;

namespace
{
const char* const kRootName = "ACClientSettings";
const char* const kFileName = "clientSettings.xml";
// Stamped on each file written and compared on each read: a lower or missing number means
// conversion, an equal one a plain read, a higher one a read without saving.
const int kFileVersion = 3;

// A bool is false only when its text is exactly "0".
bool ReadBool(DOMElement* group, const char* leaf, bool& value, const char* missingLine)
{
    CString text;
    if (!GetChildElementText(group, leaf, text))
    {
        PV_LOG << missingLine;
        return false;
    }
    // Text such as "false" or "00" therefore reads as true. When there is no text the function has
    // already returned and the member keeps its default.
    value = text != "0";
    return true;
}

// Like the other two readers, it leaves value untouched and logs missingLine when the leaf yields
// no text, so the defaults in the class definition survive an incomplete file.
bool ReadInt(DOMElement* group, const char* leaf, int& value, const char* missingLine)
{
    CString text;
    if (!GetChildElementText(group, leaf, text))
    {
        PV_LOG << missingLine;
        return false;
    }
    value = AtoiClamped(text);
    return true;
}

bool ReadText(DOMElement* group, const char* leaf, std::string& value, const char* missingLine)
{
    CString text;
    if (!GetChildElementText(group, leaf, text))
    {
        PV_LOG << missingLine;
        return false;
    }
    value = text.str();
    return true;
}

// The first child element of the root with this name, or null.
DOMElement* FindGroup(DOMElement* root, const char* name)
{
    // Xerces holds names as UTF-16, so the wanted name is converted once before the loop. Only
    // direct children of the root are compared; an element of the same name deeper in the tree is
    // not found.
    std::u16string wanted = CXmlPlatform::FromUtf8(name);
    for (DOMNode* child = root->getFirstChild(); child; child = child->getNextSibling())
        if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
            XMLString::equals(child->getNodeName(), reinterpret_cast<const XMLCh*>(wanted.c_str())))
            return static_cast<DOMElement*>(child);
    return nullptr;
}

// Accepts null, so a failed parse and a foreign document can be refused by the same test.
bool IsRoot(DOMElement* root)
{
    return root && CXmlPlatform::ToUtf8(root->getNodeName()) == kRootName;
}

// Parses the file and returns its root element, or null with the reader's log lines. The document
// stays owned by the parser.
DOMElement* ParseSettingsFile(CXmlDocumentParser& parser, const std::string& path)
{
    // Stays null when the parser throws, so both handlers fall through to the null checks and the
    // caller sees a null root instead of an exception. A missing file takes this path as well.
    DOMDocument* document = nullptr;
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
    return root;
}

// Escapes the text but not the name, so name must be a valid XML element name; the callers pass
// literals. The four spaces set a leaf below its group, which is indented by two.
void Leaf(std::ostringstream& out, const char* name, const std::string& text)
{
    out << "    <" << name << ">" << XmlEscape(text) << "</" << name << ">\n";
}
} // namespace

// Constructing the object can already write to disk: reading may copy the local file to the
// all-users folder and save a converted version.
ClientSettings::ClientSettings()
{
    PV_TRACE("ClientSettings::ClientSettings");
    ReadSettings();
}

// Changes made through the setters reach the file here at the latest, unless the file is being
// kept as it is for this session.
ClientSettings::~ClientSettings()
{
    PV_TRACE("ClientSettings::~ClientSettings");
    SaveSettings();
}

// Returns an empty string when the folder is unknown, which SaveSettings takes as nothing to
// write. It must not lock m_lock, because it is called with that mutex held.
std::string ClientSettings::GetAllUsersSettingsFileName()
{
    PV_TRACE("ClientSettings::GetAllUsersSettingsFileName");
    std::string folder = RuntimeRoot::AllUsersProfileDir();
    if (folder.empty())
    {
        PV_LOG_ERR << "something went wrong with getting the all users location!!!";
        return std::string();
    }
    return folder + "/" + kFileName;
}

std::string ClientSettings::GetSettingsFileName()
{
    PV_TRACE("ClientSettings::GetSettingsFileName");
    char buffer[4096];
    // readlink adds no terminating zero and returns the byte count, or -1 on failure. The string
    // is therefore built from n, and a failure gives an empty path.
    ssize_t n = readlink("/proc/self/exe", buffer, sizeof buffer - 1);
    std::string path = n > 0 ? std::string(buffer, static_cast<size_t>(n)) : std::string();
    size_t slash = path.find_last_of('/');
    // For "/opt/app/HalvendrixConsole" the result is "/opt/app/clientSettings.xml". Run from a
    // program with another name, the function returns the bare file name, which is then looked up
    // in the current directory.
    if (slash != std::string::npos && path.substr(slash + 1) == "HalvendrixConsole")
        return path.substr(0, slash + 1) + kFileName;
    PV_LOG << "something went wrong with extracting process path and parsing it current value is '" << path
           << "'";
    return kFileName;
}

bool ClientSettings::IsFileReadOnly()
{
    std::lock_guard<std::mutex> lock(m_lock);
    return m_bFileReadOnly;
}

// Kept apart from ReadGroups because ConvertFileIfNeeded reads this group even from a file that
// needs no conversion. The caller holds m_lock.
void ClientSettings::ReadClick2Call(DOMElement* root)
{
    PV_TRACE("ClientSettings::ReadClick2Call");
    if (DOMElement* group = FindGroup(root, "click2Call"))
    {
        ReadText(group, "huntGroup", m_szC2CHG, "failed extracting c2c hg or empty value");
        ReadInt(group, "doubleClickAction", m_nC2CDblClkAction, "failed extracting c2c action using default");
    }
}

// Needs m_lock held by the caller. Each group and each leaf is optional, and a member changes only
// when its leaf is found, so a partly filled file mixes its own values with those already in the
// object.
void ClientSettings::ReadGroups(DOMElement* root, bool converting, bool unscramble)
{
    PV_TRACE("ClientSettings::ReadGroups");
    if (DOMElement* g = FindGroup(root, "connection"))
    {
        ReadInt(g, "port", m_nConnectionPort, "failed extracting connection port");
        ReadText(g, "server", m_szConnectionServer, "failed extracting connection server or empty value");
    }
    if (DOMElement* g = FindGroup(root, "sounds"))
    {
        ReadText(g, "callSound", m_szNewCallSound, "failed extracting new call path or empty value");
        ReadText(g, "messageSound", m_szNewMessageSound, "failed extracting new message path or empty value");
        ReadBool(g, "callNotificationEnabled", m_bCallSoundEnabled,
                 "failed extracting call sound enabled or empty value");
        ReadBool(g, "messageNotificationEnabled", m_bMessageSoundEnabled,
                 "failed extracting message sound enabled or empty value");
    }
    if (DOMElement* g = FindGroup(root, "authentication"))
    {
        ReadBool(g, "rememberUser", m_bRememberUser, "failed extracting remember user or empty value");
        ReadBool(g, "savePassword", m_bSavePassword, "failed extracting save password or empty value");
        ReadBool(g, "autoSignIn", m_bAutoSignIn, "failed extracting auto sign in or empty value");
        ReadBool(g, "autoSignInIgnoreOnce", m_bAutoSignInIgnoreOnce,
                 "failed extracting auto sign in igonre once or empty value");
    }
    if (DOMElement* g = FindGroup(root, "display"))
    {
        ReadBool(g, "bringToFront", m_bBringToFront, "failed extracting bring to front or empty value");
        ReadBool(g, "showPopUps", m_bShowPopUps, "failed extracting show pop ups or empty value");
        ReadInt(g, "popUpTimeout", m_nToasterTimeout, "failed extracting pop up timeout or empty value");
        ReadBool(g, "minimizeToTray", m_bMinimizeToTray, "failed extracting minimize to tray or empty value");
        ReadInt(g, "colorOption", m_nDisplayColorOption, "failed extracting color option or empty value");
        ReadBool(g, "newMessagePopUp", m_bNewMessagePopUp, "failed extracting new meesage pop up or empty value");
        ReadBool(g, "showMenuBar", m_bShowMenuBar, "failed extracting show menu bar or empty value");
        ReadBool(g, "showMinimizeInfo", m_bShowMinimizeInfo, "failed extracting show minimize info or empty value");
    }
    if (DOMElement* g = FindGroup(root, "resourcesView"))
    {
        ReadBool(g, "defaultExtensionAction", m_bDefaultExtensionAction,
                 "failed extracting default extension action or empty value");
        ReadInt(g, "extensionControlHeight", m_nExtensionControlHeight,
                "failed extracting extension control height or empty value");
        ReadBool(g, "sortExtensionByNumber", m_bSortExtensionByNumber,
                 "failed extracting sort extension by number or empty value");
        ReadBool(g, "linesAsPhones", m_bLinesAsPhones, "failed extracting lines as phones or empty value");
        ReadBool(g, "showCOLines", m_bShowCOLines, "failed extracting show co lines or empty value");
        ReadBool(g, "displayExtensionInThreeTabs", m_bDisplayExtensionInThreeTabs,
                 "failed extracting display extension in three tabs or empty value");
        // Read into a local first, since an older list must be renumbered before it is stored. For
        // example, an entry "115,1" is stored as "1105,1" when converting.
        std::string view;
        if (ReadText(g, "viewContains", view, "failed extracting view contains or empty value"))
            m_szViewPreferences = converting ? ConvertViewPreferences(view).str() : view;
    }
    if (DOMElement* g = FindGroup(root, "chat"))
        ReadBool(g, "availableForChat", m_bAvailableForChat, "failed extracting available for chat or empty value");
    if (DOMElement* g = FindGroup(root, "customFields"))
    {
        // A version 3 file holds the login texts scrambled: with the machine's key when the group
        // names it (keyCheck), with the key of older versions when it names none. Files of older
        // versions come from the settings converter, which writes them in clear; newer files are
        // taken as they stand.
        std::string key;
        if (unscramble)
        {
            std::string keyCheck, error;
            CString check;
            if (GetChildElementText(g, "keyCheck", check))
                keyCheck = check.str();
            if (!GetScramblerKeyForReading(keyCheck, key, error, EScramblerKey::Console))
            {
                // The login texts are lost, nothing else: the person types them again.
                PV_LOG_ERR << "the saved login of the settings file cannot be read: " << error;
                m_szValue1.clear();
                m_szValue2.clear();
                // customFields is the last group, so leaving here skips nothing else. A group
                // added below it would be skipped on this path.
                return;
            }
        }
        // Unscrambling changes this local in place; the members receive clear text, which is what
        // getValue1 and getValue2 return.
        std::string value;
        if (ReadText(g, "value1", value, "failed extracting custom value 1 or empty value"))
        {
            if (unscramble)
                UnscramblePassword(value, key);
            m_szValue1 = value;
        }
        if (ReadText(g, "value2", value, "failed extracting custom value 2 or empty value"))
        {
            if (unscramble)
                UnscramblePassword(value, key);
            m_szValue2 = value;
        }
    }
}

// Returns true only when a file was converted and handed to SaveSettings; false covers both no
// need and failure, and ReadSettings goes on the same way after either.
bool ClientSettings::ConvertFileIfNeeded()
{
    PV_TRACE("ClientSettings::ConvertFileIfNeeded");
    {
        // Held only to the end of this block: SaveSettings below locks the same mutex, and calling
        // it from inside would deadlock.
        std::unique_lock<std::mutex> lock(m_lock);
        try
        {
            // Xerces has to be initialised before any parsing. If that fails the conversion is
            // given up, and ReadSettings makes its own attempt.
            CXmlPlatform::Initialize();
        }
        catch (const CXmlError& e)
        {
            PV_LOG << e.GetMessage();
            return false;
        }
        std::string local = GetSettingsFileName();
        std::string allUsers = GetAllUsersSettingsFileName();
        std::string toParse;
        // The all-users file wins when both exist. The local one is used only to create a missing
        // all-users file, so it cannot overwrite newer settings on a later start.
        if (FileExists(allUsers.c_str()))
        {
            PV_LOG << "config file seems to exists opening session";
            toParse = allUsers;
        }
        else if (!FileExists(local.c_str()))
        {
            PV_LOG << "config file nowehere to be found creating one now";
            return false; // nothing to parse; the first save writes the file
        }
        else
        {
            PV_LOG << "config file exist locally but not in all users, copying";
            // The all-users folder is every operator's: the copy is a new file of this process's,
            // never written through a name another account made there (a link).
            std::string error;
            // If the copy fails, nothing is parsed here; the local file is not read in its place.
            if (!CopyToNewFile(local, allUsers, 0660, error))
            {
                PV_LOG_ERR << "failed to copy settings file something went wrong " << allUsers << ": " << error;
                return false;
            }
            PV_LOG << "creating sesison on copied file";
            toParse = allUsers;
        }

        // Must live as long as root is used, because the elements belong to the parser's document.
        CXmlDocumentParser parser;
        DOMElement* root = ParseSettingsFile(parser, toParse);
        if (!root)
            return false;
        // A well-formed file with another root element is not converted, so it is not overwritten
        // here.
        if (!IsRoot(root))
            return false;

        CString versionText;
        bool convert = false;
        // A file without a version number counts as older and is converted.
        if (!GetChildElementText(root, "fileVersion", versionText))
        {
            PV_LOG << "failed extracting version or empty value";
            convert = true;
        }
        else
        {
            int version = AtoiClamped(versionText);
            // With kFileVersion at 3, a 4 stops here, a 3 needs no conversion and a 2 is
            // converted. Stopping here ends only the conversion: ReadSettings meets the same
            // number, reads the groups it knows and marks the file read-only, so SaveSettings
            // leaves it in place.
            if (version > kFileVersion)
            {
                PV_LOG_ERR << "found newer file version " << version
                           << " skipping conversion, file will be overwritten with defaults...";
                return false;
            }
            convert = version < kFileVersion;
        }
        // Done before the decision below so that a converted file keeps this group: SaveSettings
        // writes whatever the members hold.
        ReadClick2Call(root);
        if (!convert)
            return false;

        // The login texts are taken as clear text here; BuildDocument scrambles them during the
        // save that follows.
        ReadGroups(root, true, false);
        // This "version" is free text carried from file to file. Only "fileVersion" decides about
        // conversion.
        CString version;
        if (GetChildElementText(root, "version", version))
            m_szVersion = version.str();
        else
            PV_LOG << "failed extracting version or empty value";
    }
    // Writes all members in the current format. After a successful save ReadSettings parses that
    // new file, so the values go through the file once before they are used.
    SaveSettings();
    return true;
}

void ClientSettings::ReadSettings()
{
    PV_TRACE("ClientSettings::ReadSettings");
    // Runs before the lock below is taken, since it locks the same mutex itself.
    ConvertFileIfNeeded();

    std::lock_guard<std::mutex> lock(m_lock);
    try
    {
        CXmlPlatform::Initialize();
    }
    catch (const CXmlError& e)
    {
        PV_LOG << e.GetMessage();
        return;
    }
    std::string path = GetAllUsersSettingsFileName();
    // A save that a killed console did not finish leaves its temporary file beside the file.
    if (int removed = RemoveLeftoverTemporaryFiles(path))
        PV_LOG << "Removed " << removed << " temporary files of saves that did not finish";
    // Tells a missing file from an unreadable one. With no file the defaults apply and a later
    // save creates it; with an unreadable one saving is blocked for the session.
    bool exists = FileExists(path.c_str());
    CXmlDocumentParser parser;
    DOMElement* root = ParseSettingsFile(parser, path);
    if (!root || !IsRoot(root))
    {
        if (exists)
        {
            // A file that is there but cannot be read keeps what it holds: it is not replaced by
            // defaults in this session.
            m_bFileReadOnly = true;
            CLocalFileProblems::Report(CLocalFileProblems::SettingsUnreadable,
                                       "The console's settings file " + path +
                                           " cannot be read. The console starts with its default settings; "
                                           "the file is kept as it is, and settings changed now are not "
                                           "saved.");
        }
        return;
    }

    CString versionText;
    // Stays 0 when no version is found, so the login texts are then read as clear text.
    int version = 0;
    if (GetChildElementText(root, "fileVersion", versionText))
        version = AtoiClamped(versionText);
    else
        PV_LOG << "failed extracting version or empty value";
    // Reading still goes on after this: the known groups are loaded, and only saving is switched
    // off.
    if (version > kFileVersion)
    {
        m_bFileReadOnly = true;
        CLocalFileProblems::Report(CLocalFileProblems::SettingsNotSaved,
                                   "The console's settings file " + path + " was written by a newer version (" +
                                       std::to_string(version) +
                                       ") of the console. It is read as far as this version knows it and kept "
                                       "as it is: settings changed now are not saved.");
    }
    // The view list is not renumbered here, as that belongs to the conversion. Unscrambling
    // applies to exactly the current version, neither to older nor to newer files.
    ReadGroups(root, false, version == kFileVersion);
    ReadClick2Call(root);
    CString versionFree;
    if (GetChildElementText(root, "version", versionFree))
        m_szVersion = versionFree.str();
    else
        PV_LOG << "failed extracting version or empty value";
}

// Reads the members without locking, so the caller must hold m_lock, as SaveSettings does. Group
// and leaf names must match those in ReadGroups and ReadClick2Call: a setting added on one side
// only would be lost at the next start.
std::string ClientSettings::BuildDocument()
{
    // The login texts are scrambled with the console's key of the machine (not the Communications
    // Manager's, which the operators may not read); without it they are not kept.
    std::string value1 = m_szValue1, value2 = m_szValue2;
    std::string key, keyCheck, error;
    if (GetScramblerKeyForWriting(key, keyCheck, error, EScramblerKey::Console))
    {
        // Works on the copies, so the members stay in clear for the rest of the session.
        ScramblePassword(value1, key);
        ScramblePassword(value2, key);
    }
    else
    {
        if (!value1.empty() || !value2.empty())
            PV_LOG_ERR << "the login is not saved: " << error;
        // Only the copies are emptied: the file gets no login, while the running console still has
        // it.
        value1.clear();
        value2.clear();
    }
    // Writes exactly the "0" that ReadBool takes as false.
    auto b = [](bool v) { return std::string(v ? "1" : "0"); };
    auto i = [](int v) { return std::to_string(v); };

    std::ostringstream out;
    out << "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"no\" ?>\n";
    out << "<" << kRootName << ">\n";
    out << "  <fileVersion>" << kFileVersion << "</fileVersion>\n";
    out << "  <connection>\n";
    Leaf(out, "port", i(m_nConnectionPort));
    Leaf(out, "server", m_szConnectionServer);
    out << "  </connection>\n  <sounds>\n";
    Leaf(out, "callSound", m_szNewCallSound);
    Leaf(out, "messageSound", m_szNewMessageSound);
    Leaf(out, "callNotificationEnabled", b(m_bCallSoundEnabled));
    Leaf(out, "messageNotificationEnabled", b(m_bMessageSoundEnabled));
    out << "  </sounds>\n  <authentication>\n";
    Leaf(out, "rememberUser", b(m_bRememberUser));
    Leaf(out, "savePassword", b(m_bSavePassword));
    Leaf(out, "autoSignIn", b(m_bAutoSignIn));
    Leaf(out, "autoSignInIgnoreOnce", b(m_bAutoSignInIgnoreOnce));
    out << "  </authentication>\n  <display>\n";
    Leaf(out, "bringToFront", b(m_bBringToFront));
    Leaf(out, "showPopUps", b(m_bShowPopUps));
    Leaf(out, "popUpTimeout", i(m_nToasterTimeout));
    Leaf(out, "minimizeToTray", b(m_bMinimizeToTray));
    Leaf(out, "colorOption", i(m_nDisplayColorOption));
    Leaf(out, "newMessagePopUp", b(m_bNewMessagePopUp));
    Leaf(out, "showMenuBar", b(m_bShowMenuBar));
    Leaf(out, "showMinimizeInfo", b(m_bShowMinimizeInfo));
    out << "  </display>\n  <resourcesView>\n";
    Leaf(out, "defaultExtensionAction", b(m_bDefaultExtensionAction));
    Leaf(out, "extensionControlHeight", i(m_nExtensionControlHeight));
    Leaf(out, "sortExtensionByNumber", b(m_bSortExtensionByNumber));
    Leaf(out, "linesAsPhones", b(m_bLinesAsPhones));
    Leaf(out, "showCOLines", b(m_bShowCOLines));
    Leaf(out, "displayExtensionInThreeTabs", b(m_bDisplayExtensionInThreeTabs));
    Leaf(out, "viewContains", m_szViewPreferences);
    out << "  </resourcesView>\n  <chat>\n";
    Leaf(out, "availableForChat", b(m_bAvailableForChat));
    out << "  </chat>\n  <customFields>\n";
    // Left out when empty; ReadGroups then passes an empty keyCheck on when it asks for the key.
    if (!keyCheck.empty())
        Leaf(out, "keyCheck", keyCheck);
    Leaf(out, "value1", value1);
    Leaf(out, "value2", value2);
    out << "  </customFields>\n  <click2Call>\n";
    Leaf(out, "huntGroup", m_szC2CHG);
    Leaf(out, "doubleClickAction", i(m_nC2CDblClkAction));
    out << "  </click2Call>\n";
    // A direct child of the root, so it is written without Leaf and its deeper indentation, but it
    // needs the same escaping.
    out << "  <version>" << XmlEscape(m_szVersion) << "</version>\n";
    out << "</" << kRootName << ">\n";
    return out.str();
}

// Holds the lock through the file write, so accessors on other threads wait until the save ends,
// and the document is one consistent state of all settings.
void ClientSettings::SaveSettings()
{
    PV_TRACE("ClientSettings::SaveSettings");
    std::lock_guard<std::mutex> lock(m_lock);
    if (m_bFileReadOnly)
    {
        PV_LOG_ERR << "the settings file is kept as it is in this session; settings not saved";
        return;
    }
    std::string path = GetAllUsersSettingsFileName();
    if (path.empty())
        return;
    // The path always contains a slash here, because GetAllUsersSettingsFileName joins folder and
    // name with one. The folder has to exist before the file can be written into it.
    RuntimeRoot::EnsureDirectory(path.substr(0, path.find_last_of('/')));
    std::string error;
    // Mode 0660 lets the owner and the group read and write, the same as for the copy made during
    // conversion. A failure is reported and leaves the members alone, so a later save can try
    // again.
    if (!WriteFileAtomically(path, BuildDocument(), 0660, error))
        CLocalFileProblems::Report(CLocalFileProblems::SettingsNotSaved,
                                   "The console's settings cannot be saved to " + path + " (" + error +
                                       "). Settings changed now are lost when the console ends.");
}

// Takes entries "id,value" separated by semicolons and picks the rule by the number of characters
// in the id. "111,1;23,0;301,1" becomes ";1101,1;23,0;3001,1;". It must run only once per list:
// the 1101 made from 111 would become 11001 in a second pass.
CString ClientSettings::ConvertViewPreferences(const CString& oldView)
{
    PV_TRACE("ClientSettings::ConvertViewPreferences");
    std::string output;
    for (const std::string& piece : SplitString(oldView.str(), ";"))
    {
        if (piece.empty())
            continue;
        std::vector<std::string> parts = SplitString(piece, ",");
        // An entry that is not exactly an id and one value is dropped without a log line.
        if (parts.size() != 2)
            continue;
        const std::string& id = parts[0];
        int value = AtoiClamped(id.c_str());
        // Stays negative when no range matches; every valid new id is positive.
        int newId = -1;
        // Two-character ids keep their number, so the whole entry is passed on unchanged.
        if (id.size() == 2)
        {
            output += ";" + piece;
            continue;
        }
        if (id.size() == 3)
        {
            int hundreds = value / 100, tens = (value / 10) % 10, units = value % 10;
            // Tens 1 to 4 fill places 1 to 8 of four groups and tens 5 to 8 fill places 9 to 16 of
            // the same groups: 115 gives 1105 and 157 gives 1115. In the 210 to 249 range a last
            // digit of 0 means the tenth place, so 210 gives 2110 and 249 gives 2409. Ids 300 to
            // 309 become 3000 to 3009.
            if (hundreds == 1 && tens >= 1 && tens <= 4 && units >= 1 && units <= 8)
                newId = 1000 + tens * 100 + units;
            else if (hundreds == 1 && tens >= 5 && tens <= 8 && units >= 1 && units <= 8)
                newId = 1000 + (tens - 4) * 100 + units + 8;
            else if (value >= 210 && value <= 249)
                newId = 2000 + tens * 100 + (units == 0 ? 10 : units);
            else if (value >= 300 && value <= 309)
                newId = value + 2700;
            // An id such as 119 or 250 fits no range. Only that entry is dropped, and the rest of
            // the list is still converted.
            if (newId < 0)
            {
                PV_LOG_ERR << "found unknown entry in conversion '" << piece << "'";
                continue;
            }
        }
        else if (id.size() == 4)
        {
            // The last two digits are the place within the group: 1432 gives 14032, 2116 gives
            // 21016 and 3005 gives 30005. An id like "0111" has four characters but the value 111,
            // so it matches no range.
            int thousands = value / 1000, hundreds = (value / 100) % 10, rest = value % 100;
            bool fourDigits = value >= 1000;
            if (fourDigits && thousands == 1 && hundreds >= 1 && hundreds <= 4 && rest >= 1 && rest <= 32)
                newId = 10000 + hundreds * 1000 + rest;
            else if (fourDigits && thousands == 2 && hundreds >= 1 && hundreds <= 4 && rest >= 1 && rest <= 16)
                newId = 20000 + hundreds * 1000 + rest;
            else if (value >= 3000 && value <= 3009)
                newId = value + 27000;
            if (newId < 0)
            {
                PV_LOG_ERR << "found unknown 4 digit entry in conversion '" << piece << "'";
                continue;
            }
        }
        else
        {
            // Reached by ids of one character or of five and more, so entries already in
            // five-digit form are dropped too.
            PV_LOG_ERR << "found unknown entry in conversion '" << piece << "'";
            continue;
        }
        // Only the id changes; the value after the comma is carried over as it was.
        output += ";" + std::to_string(newId) + "," + parts[1];
    }
    if (!output.empty())
        output += ";";
    if (!output.empty())
        return CString(output);
    // When no entry could be kept, the caller gets its input back instead of an empty list.
    return oldView;
}

// Defines one getter and setter pair. The conditional type makes string setters take a const
// reference and all others a plain value, as the class declares them. The getter's copy is made
// before the lock is released. A setter changes memory only, and a read followed by a write is two
// separate locks, not one step.
#define PV_SETTING_ACCESSORS(Type, Getter, Setter, Member)                                                      \
    Type ClientSettings::Getter()                                                                              \
    {                                                                                                          \
        std::lock_guard<std::mutex> lock(m_lock);                                                              \
        return Member;                                                                                         \
    }                                                                                                          \
    void ClientSettings::Setter(std::conditional_t<std::is_same_v<Type, std::string>, const Type&, Type> value) \
    {                                                                                                          \
        std::lock_guard<std::mutex> lock(m_lock);                                                              \
        Member = value;                                                                                        \
    }

// The names have to match the class declarations letter by letter, including getDisplaycolorOption
// and setAvailablaForChat. A new setting needs a line here as well as its member, its declarations
// and its places in ReadGroups and BuildDocument.
PV_SETTING_ACCESSORS(int, getConnectionPort, setConnectionPort, m_nConnectionPort)
PV_SETTING_ACCESSORS(std::string, getConnectionServer, setConnectionServer, m_szConnectionServer)
PV_SETTING_ACCESSORS(std::string, getNewCallSound, setNewCallSound, m_szNewCallSound)
PV_SETTING_ACCESSORS(std::string, getNewMessageSound, setNewMessageSound, m_szNewMessageSound)
PV_SETTING_ACCESSORS(bool, getCallSoundEnabled, setCallSoundEnabled, m_bCallSoundEnabled)
PV_SETTING_ACCESSORS(bool, getMessageSoundEnabled, setMessageSoundEnabled, m_bMessageSoundEnabled)
PV_SETTING_ACCESSORS(bool, getRememberUser, setRememberUser, m_bRememberUser)
PV_SETTING_ACCESSORS(bool, getSavePassword, setSavePassword, m_bSavePassword)
PV_SETTING_ACCESSORS(bool, getAutoSignIn, setAutoSignIn, m_bAutoSignIn)
PV_SETTING_ACCESSORS(bool, getAutoSignInIgnoreOnce, setAutoSignInIgnoreOnce, m_bAutoSignInIgnoreOnce)
PV_SETTING_ACCESSORS(bool, getBringToFront, setBringToFront, m_bBringToFront)
PV_SETTING_ACCESSORS(bool, getShowPopUps, setShowPopUps, m_bShowPopUps)
PV_SETTING_ACCESSORS(int, getToasterTimeout, setToasterTimeout, m_nToasterTimeout)
PV_SETTING_ACCESSORS(bool, getMinimizeToTray, setMinimizeToTray, m_bMinimizeToTray)
PV_SETTING_ACCESSORS(int, getDisplaycolorOption, setDisplayColorOption, m_nDisplayColorOption)
PV_SETTING_ACCESSORS(bool, getNewMessagePopUp, setNewMessagePopUp, m_bNewMessagePopUp)
PV_SETTING_ACCESSORS(bool, getShowMenuBar, setShowMenuBar, m_bShowMenuBar)
PV_SETTING_ACCESSORS(bool, getShowMinimizeInfo, setShowMinimizeInfo, m_bShowMinimizeInfo)
PV_SETTING_ACCESSORS(bool, getDefaultExtensionAction, setDefaultExtensionAction, m_bDefaultExtensionAction)
PV_SETTING_ACCESSORS(int, getExtensionControlHeight, setExtensionControlHeight, m_nExtensionControlHeight)
PV_SETTING_ACCESSORS(bool, getSortExtensionByNumber, setSortExtensionByNumber, m_bSortExtensionByNumber)
PV_SETTING_ACCESSORS(bool, getLinesAsPhones, setLinesAsPhones, m_bLinesAsPhones)
PV_SETTING_ACCESSORS(bool, getShowCOLines, setShowCOLines, m_bShowCOLines)
PV_SETTING_ACCESSORS(bool, getDisplayExtensionInThreeTabs, setDisplayExtensionInThreeTabs,
                     m_bDisplayExtensionInThreeTabs)
PV_SETTING_ACCESSORS(std::string, getViewPreferences, setViewPreferences, m_szViewPreferences)
PV_SETTING_ACCESSORS(bool, getAvailableForChat, setAvailablaForChat, m_bAvailableForChat)
PV_SETTING_ACCESSORS(std::string, getValue1, setValue1, m_szValue1)
PV_SETTING_ACCESSORS(std::string, getValue2, setValue2, m_szValue2)
PV_SETTING_ACCESSORS(std::string, getC2CHG, setC2CHG, m_szC2CHG)
PV_SETTING_ACCESSORS(int, getC2CDblClkAction, setC2CDblClkAction, m_nC2CDblClkAction)
