/*
 * Reads the server's configuration from an XML document and writes it back. A read parses the
 * text, lets ReadDocument fill a working copy and replaces the object only at the end, so a failed
 * read changes nothing. A write builds the text in SaveToString, parses it as a check and only
 * then replaces the file. Passwords are held unscrambled in memory and scrambled in the file form,
 * where fileVersion tells the reader to unscramble them. Parse, key and write failures reach the
 * caller as CPVConfigException.
 */
#include "PVConfiguration.h"

#include "AtomicFile.h"
#include "DomUtil.h"
#include "InstallPaths.h"
#include "Logger.h"
#include "PasswordScrambler.h"
#include "XmlPlatform.h"

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <new>

using namespace xercesc;

namespace
{
const char* const kRootName = "ACSConfig";
const char* const kCRLF = "\r\n";

// The newest file version this program reads; a newer file is refused rather than misread.
const int kFileVersion = 1;
// The file form's check value of the key the passwords are scrambled with (PasswordScrambler.h).
const char* const kKeyCheckElement = "ScramblerKeyCheck";

void AppendLine(std::string& out, int indent, const std::string& text)
{
    out.append(static_cast<size_t>(indent), '\t');
    out += text;
    out += kCRLF;
}

// The value is escaped but the name is written as it stands, so it must be a valid element name.
void AppendElement(std::string& out, int indent, const char* name, const std::string& value)
{
    AppendLine(out, indent, std::string("<") + name + ">" + XmlEscape(value) + "</" + name + ">");
}

void AppendElement(std::string& out, int indent, const char* name, int value)
{
    AppendElement(out, indent, name, std::to_string(value));
}

// A missing element leaves the member as it was. That is how the constructor's defaults, or the
// values from before a new read, stay in effect for a file that lacks some settings.
void ReadInt(const DOMNode* parent, const char* name, int& member)
{
    CString text;
    if (GetChildElementText(parent, name, text))
        member = AtoiClamped(text.GetString());
}

void ReadText(const DOMNode* parent, const char* name, CString& member)
{
    CString text;
    if (GetChildElementText(parent, name, text))
        member = text;
}

// Looks at direct children only and passes over other nodes, such as the text nodes made by the
// line breaks and tabs between elements. Null when there is no such element, which the callers
// treat as an optional block left out.
const DOMElement* FirstChild(const DOMNode* parent, const char* name)
{
    for (const DOMNode* child = parent->getFirstChild(); child; child = child->getNextSibling())
    {
        if (child->getNodeType() == DOMNode::ELEMENT_NODE &&
            CXmlPlatform::ToUtf8(child->getNodeName()) == name)
            return static_cast<const DOMElement*>(child);
    }
    return nullptr;
}

// Parses the text, turning every failure into the configuration's exception.
template <class Parse> const DOMElement* ParseRoot(CXmlDocumentParser& parser, Parse parse)
{
    try
    {
        // The callers keep the parser until ReadDocument has finished with the returned element.
        return parse(parser)->getDocumentElement();
    }
    catch (const CXmlError& e)
    {
        throw CPVConfigException(e.GetMessage());
    }
    catch (const CPVConfigException&)
    {
        // Without this branch the catch-all below would replace the message with its general one.
        throw;
    }
    catch (...)
    {
        // Xerces exceptions do not derive from std::exception, so a catch-all is needed for those
        // that did not arrive as CXmlError.
        throw CPVConfigException("Unexpected Exception");
    }
}
} // namespace

// These values hold for whatever a document leaves out, and they are what PopulateFromFile writes
// when a new object finds no file. The versions stay at -1 until a document gives them, and
// SaveToString writes them out as they are.
CPVConfiguration::CPVConfiguration()
    : m_nMajorVersion(-1), m_nMinorVersion(-1), m_nConfigFileVersion(-1), m_szHostIP("127.0.0.1"),
      m_nPort(6063), m_nServerPort(6062), m_bDisconnectWarningEnabled(0), m_nDisconnectWarningTimeout(0),
      m_bRestartEnabled(1), m_szRestartWhen("03:00:00"), m_bRestartIgnoreActivity(0),
      m_szRestartRetryFrequency("00:02:00"), m_nRestartRetryCount(5), m_bRestartServerOnCrashEnabled(1)
{
}

// Takes the password unscrambled; SaveToString scrambles it for the file. The user is appended
// without a search for the extension, so adding the same one twice gives two entries.
void CPVConfiguration::AddUser(const CString& extension, const CString& password, bool bAdmin)
{
    CUserPermission user;
    user.m_szExtension = extension;
    user.m_szPassword = password;
    user.m_bAdminRights = bAdmin;
    m_userPermissions.push_back(user);
}

void CPVConfiguration::PopulateFromFile(const CString& szConfigFileName, bool bAddFullPath)
{
    PV_TRACE("CPVConfiguration::PopulateFromFile");
    PV_LOG << "szConfigFileName: " << szConfigFileName << ", bAddFullPath: " << (bAddFullPath ? 1 : 0);

    // Everything is read into a copy that replaces this object only when the whole read succeeded.
    CPVConfiguration working(*this);
    // ReadDocument appends to both lists, so without this a second read would add the file's users
    // and addresses to the old ones. The single values are kept, for elements the file does not
    // have.
    working.m_userPermissions.clear();
    working.m_serverIPs.clear();

    CString path = bAddFullPath ? GetFullPathForConfigFile(szConfigFileName) : szConfigFileName;
    PV_LOG << "szConfigFile: " << path;

    try
    {
        // Has its own try block because the steps here lie outside ParseRoot, which does this
        // translation for the parsing.
        CXmlPlatform::Initialize();
    }
    catch (const CXmlError& e)
    {
        throw CPVConfigException(e.GetMessage());
    }

    // A missing file is first written from the working copy and then read like any other. Its user
    // list was just cleared, so the new file holds no passwords and can be written even when there
    // is no scrambler key.
    if (!FileExists(path))
        working.WriteFile(path.str());

    CXmlDocumentParser parser;
    const DOMElement* root =
        ParseRoot(parser, [&](CXmlDocumentParser& p) { return p.ParseFile(path.str()); });
    working.ReadDocument(root);
    *this = std::move(working);
}

void CPVConfiguration::PopulateFromString(const CString& text)
{
    PV_TRACE("CPVConfiguration::PopulateFromString");
    CPVConfiguration working(*this);
    working.m_userPermissions.clear();
    working.m_serverIPs.clear();

    // Held by pointer so that it can be made inside the try block and still be there for ParseRoot
    // and ReadDocument after it.
    std::unique_ptr<CXmlDocumentParser> parser;
    try
    {
        parser = std::make_unique<CXmlDocumentParser>();
    }
    catch (const CXmlError& e)
    {
        throw CPVConfigException(e.GetMessage());
    }
    const DOMElement* root =
        ParseRoot(*parser, [&](CXmlDocumentParser& p) { return p.ParseMemory(text.str()); });
    working.ReadDocument(root);
    *this = std::move(working);
}

// Fills this object as it goes and may throw halfway, for example when the key is not found at the
// first password. It must therefore be called on a working copy, as both callers do.
void CPVConfiguration::ReadDocument(const DOMElement* root)
{
    PV_TRACE("CPVConfiguration::ReadDocument");
    std::string rootName = CXmlPlatform::ToUtf8(root->getTagName());
    if (rootName != kRootName)
        throw CPVConfigException(CString("The root element is \"") + rootName.c_str() + "\", not \"" +
                                 kRootName + "\".");

    // Stays -1 when the element is missing, as in the text SaveToString makes without scrambling.
    // The passwords of such a document are taken as they stand.
    int fileVersion = -1;
    ReadInt(root, "fileVersion", fileVersion);
    if (fileVersion > kFileVersion)
    {
        CString message;
        message.Format("The configuration file version %d is newer than this program reads.", fileVersion);
        throw CPVConfigException(message);
    }

    if (const DOMElement* version = FirstChild(root, "ACSConfigVersion"))
    {
        ReadInt(version, "MajorVersion", m_nMajorVersion);
        ReadInt(version, "MinorVersion", m_nMinorVersion);
        ReadInt(version, "ACSConfigFileVersion", m_nConfigFileVersion);
    }

    // The key the passwords were scrambled with, found when the first password is read.
    CString keyCheck;
    ReadText(root, kKeyCheckElement, keyCheck);
    std::string key;
    bool bKeyFound = false;
    // Fetches the key at the first password that needs it and keeps it for the rest, so a document
    // without scrambled passwords can be read on a machine that has no key.
    auto unscramble = [&](CString& password)
    {
        if (!bKeyFound)
        {
            std::string error;
            if (!GetScramblerKeyForReading(keyCheck.str(), key, error))
                throw CPVConfigException(CString("The configuration file cannot be read: ") + error.c_str());
            bKeyFound = true;
        }
        UnscramblePassword(password.str(), key);
    };

    ReadText(root, "PardovanceHostIP", m_szHostIP);

    CString text;
    if (GetChildElementText(root, "PardovancePortNumber", text))
    {
        m_nPort = AtoiClamped(text.GetString());
        // Only zero is replaced: 0 becomes 6063, the constructor's value. A document without the
        // element keeps the port the object had before.
        if (m_nPort == 0)
        {
            m_nPort = 6063;
            PV_LOG << "defaulted invalid port to 6063 from zero";
        }
    }
    ReadInt(root, "ServerPortNumber", m_nServerPort);

    if (const DOMElement* ips = FirstChild(root, "ServerIPs"))
    {
        // Addresses are added in document order and duplicates are kept.
        for (const DOMNode* child = ips->getFirstChild(); child; child = child->getNextSibling())
        {
            if (child->getNodeType() != DOMNode::ELEMENT_NODE ||
                CXmlPlatform::ToUtf8(child->getNodeName()) != "ServerIP")
                continue;
            CString address;
            if (GetElementText(child, address))
            {
                address.Remove(' ');
                m_serverIPs.push_back(address);
            }
        }
    }

    if (const DOMElement* disconnect = FirstChild(root, "DisconnectSettings"))
    {
        ReadInt(disconnect, "DisconnectWarningEnabled", m_bDisconnectWarningEnabled);
        ReadInt(disconnect, "DisconnectWarningTimeout", m_nDisconnectWarningTimeout);
    }

    if (const DOMElement* restart = FirstChild(root, "AutoRestartSettings"))
    {
        ReadInt(restart, "RestartEnabled", m_bRestartEnabled);
        ReadText(restart, "RestartWhen", m_szRestartWhen);
        ReadInt(restart, "RestartIgnoreActivity", m_bRestartIgnoreActivity);
        ReadText(restart, "RestartRetryFrequency", m_szRestartRetryFrequency);
        ReadInt(restart, "RestartRetryCount", m_nRestartRetryCount);
        ReadInt(restart, "RestartServerOnCrashEnabled", m_bRestartServerOnCrashEnabled);
    }

    // Goes through every UserPermissions block, not just the first as FirstChild would, so the
    // users of several blocks add up.
    for (const DOMNode* block = root->getFirstChild(); block; block = block->getNextSibling())
    {
        if (block->getNodeType() != DOMNode::ELEMENT_NODE ||
            CXmlPlatform::ToUtf8(block->getNodeName()) != "UserPermissions")
            continue;
        for (const DOMNode* entry = block->getFirstChild(); entry; entry = entry->getNextSibling())
        {
            if (entry->getNodeType() != DOMNode::ELEMENT_NODE ||
                CXmlPlatform::ToUtf8(entry->getNodeName()) != "UserPermission")
                continue;
            CUserPermission user;
            GetChildElementText(entry, "Extension", user.m_szExtension);
            // The order of the conditions matters: the first one fills m_szPassword, which the
            // last one tests. An empty password stays empty and does not ask for the key.
            if (GetChildElementText(entry, "Password", user.m_szPassword) && fileVersion == 1 &&
                !user.m_szPassword.IsEmpty())
                unscramble(user.m_szPassword);
            CString admin;
            // Only the text "true" gives administrator rights; "1", for example, does not.
            // SaveToString writes the element for administrators only, so for other users the
            // member keeps the value a new CUserPermission starts with.
            if (GetChildElementText(entry, "AdminRights", admin))
                user.m_bAdminRights = admin == "true";
            m_userPermissions.push_back(user);
        }
    }
}

// Makes two forms of the same document. With bScramblePasswords it is the file form, with
// fileVersion and scrambled passwords; without it there is no fileVersion and the passwords stand
// in plain text. ReadDocument tells the two apart by that element, so writing it with plain
// passwords, or leaving it out with scrambled ones, would make every password read back wrong.
void CPVConfiguration::SaveToString(CString& out, bool bScramblePasswords) const
{
    PV_TRACE("CPVConfiguration::SaveToString");
    std::string text;
    AppendLine(text, 0, "<?xml version=\"1.0\" encoding=\"UTF-8\"?>");
    AppendLine(text, 0,
               std::string("<") + kRootName + " xmlns:xsi=\"http://www.w3.org/2001/XMLSchema-instance\">");
    // The file form scrambles the passwords with the machine's key and names that key.
    std::string key, keyCheck;
    if (bScramblePasswords)
    {
        AppendElement(text, 1, "fileVersion", kFileVersion);
        bool bAnyPassword = std::any_of(m_userPermissions.begin(), m_userPermissions.end(),
                                        [](const CUserPermission& user) { return !user.m_szPassword.IsEmpty(); });
        std::string error;
        // A missing key stops the save only when there is a password to scramble. Going on without
        // it would lose the passwords or write them in a form that cannot be read back.
        if (!GetScramblerKeyForWriting(key, keyCheck, error) && bAnyPassword)
            throw CPVConfigException(CString("The configuration cannot be saved: ") + error.c_str());
        // Written only when a password depends on the key; ReadDocument passes this value on to
        // find the key again.
        if (bAnyPassword)
            AppendElement(text, 1, kKeyCheckElement, keyCheck);
    }
    AppendLine(text, 1, "<ACSConfigVersion>");
    AppendElement(text, 2, "MajorVersion", m_nMajorVersion);
    AppendElement(text, 2, "MinorVersion", m_nMinorVersion);
    AppendElement(text, 2, "ACSConfigFileVersion", m_nConfigFileVersion);
    AppendLine(text, 1, "</ACSConfigVersion>");
    AppendElement(text, 1, "PardovanceHostIP", m_szHostIP.str());
    AppendElement(text, 1, "PardovancePortNumber", m_nPort);
    AppendElement(text, 1, "ServerPortNumber", m_nServerPort);
    AppendLine(text, 1, "<ServerIPs>");
    for (const CString& address : m_serverIPs)
        AppendElement(text, 2, "ServerIP", address.str());
    AppendLine(text, 1, "</ServerIPs>");
    AppendLine(text, 1, "<DisconnectSettings>");
    AppendElement(text, 2, "DisconnectWarningEnabled", m_bDisconnectWarningEnabled);
    AppendElement(text, 2, "DisconnectWarningTimeout", m_nDisconnectWarningTimeout);
    AppendLine(text, 1, "</DisconnectSettings>");
    AppendLine(text, 1, "<AutoRestartSettings>");
    AppendElement(text, 2, "RestartEnabled", m_bRestartEnabled);
    AppendElement(text, 2, "RestartWhen", m_szRestartWhen.str());
    AppendElement(text, 2, "RestartIgnoreActivity", m_bRestartIgnoreActivity);
    AppendElement(text, 2, "RestartRetryFrequency", m_szRestartRetryFrequency.str());
    AppendElement(text, 2, "RestartRetryCount", m_nRestartRetryCount);
    AppendElement(text, 2, "RestartServerOnCrashEnabled", m_bRestartServerOnCrashEnabled);
    AppendLine(text, 1, "</AutoRestartSettings>");
    AppendLine(text, 1, "<UserPermissions>");
    for (const CUserPermission& user : m_userPermissions)
    {
        // The extensionName attribute repeats the Extension element below; ReadDocument reads only
        // the element.
        AppendLine(text, 2, "<UserPermission extensionName=\"" + XmlEscape(user.m_szExtension.str()) + "\">");
        AppendElement(text, 3, "Extension", user.m_szExtension.str());
        // A copy, because ScramblePassword changes its argument in place and the object must keep
        // the plain password. If no key was found above, every password here is empty.
        std::string password = user.m_szPassword.str();
        if (bScramblePasswords)
            ScramblePassword(password, key);
        AppendElement(text, 3, "Password", password);
        if (user.m_bAdminRights)
            AppendElement(text, 3, "AdminRights", "true");
        AppendLine(text, 2, "</UserPermission>");
    }
    AppendLine(text, 1, "</UserPermissions>");
    // Written by hand because AppendLine would put a line end after the closing tag.
    text += "</";
    text += kRootName;
    text += ">";
    out = CString(std::move(text));
}

// The name always goes through GetFullPathForConfigFile, whereas PopulateFromFile does so only
// when bAddFullPath is set.
void CPVConfiguration::SaveToFile(const CString& szConfigFileName) const
{
    PV_TRACE("CPVConfiguration::SaveToFile");
    CString path = GetFullPathForConfigFile(szConfigFileName);
    PV_LOG << "szConfigFileName: " << szConfigFileName << ", szConfigFile: " << path;
    WriteFile(path.str());
}

// Nothing touches the file until the whole text has been made and checked, so a missing key or an
// unreadable value leaves the existing file as it was.
void CPVConfiguration::WriteFile(const std::string& path) const
{
    PV_TRACE("CPVConfiguration::WriteFile");
    CString text;
    try
    {
        SaveToString(text, true);
        // The file is replaced only by a text that reads back (a value that is not valid UTF-8,
        // for example, would make the file unreadable at the next start).
        CXmlDocumentParser check;
        // Only whether it parses matters; the document itself is not used. A failure throws
        // CXmlError, whose detail goes to the log while the caller gets a general message.
        check.ParseMemory(text.str());
    }
    catch (const CXmlError& e)
    {
        PV_LOG_ERR << "exception caught in SaveToFile " << e.GetMessage();
        throw CPVConfigException("Could not write to file.");
    }
    catch (const CPVConfigException& e)
    {
        PV_LOG_ERR << "exception caught in SaveToFile " << e.GetMessage();
        // Passed on unchanged, so that the caller sees SaveToString's reason, such as the key that
        // could not be had.
        throw;
    }
    catch (...)
    {
        throw CPVConfigException("Could not save to file.");
    }
    std::string error;
    // Readable by the service and the administrators only: it holds the console users' passwords.
    CAtomicWriteOptions options;
    options.adminGroup = true;
    if (!WriteFileAtomically(path, text.str(), kConfigFileMode, error, options))
    {
        PV_LOG_ERR << "exception caught in SaveToFile " << error;
        throw CPVConfigException("Could not write to file.");
    }
}
