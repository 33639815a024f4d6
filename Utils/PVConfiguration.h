// The Communications Manager's options in memory, and their XML text. On disk the text is
// "ACServerConfig.xml" in the Communications Manager's folder (root element "ACSConfig", mode 0640,
// group "halvendrix-admin" where it exists); the same
// text, in its plain form, travels inside the options messages between a console and the
// Communications Manager.
//
// The two forms (SaveToString's flag): the file form holds <fileVersion>1</fileVersion> and every
// password scrambled with the machine's key, named by <ScramblerKeyCheck> (PasswordScrambler.h);
// the plain form has no fileVersion and the passwords as they are. Reading unscrambles the
// passwords only when fileVersion is exactly 1, with the former key when the file names no key (it
// was written by an older version; the next save scrambles them with the machine's key). A file
// form with passwords cannot be written, and one that names a key not this machine's cannot be
// read, without the machine's key.
//
// A read either succeeds as a whole or throws CPVConfigException and leaves the object as it was.
// A CPVConfiguration has no lock: its user keeps it to one thread or guards it.
#pragma once

#include "CString.h"
#include "PVConfigException.h"

#include <string>
#include <vector>

#include <xercesc/util/XercesDefs.hpp>

XERCES_CPP_NAMESPACE_BEGIN
class DOMElement;
XERCES_CPP_NAMESPACE_END

class CUserPermission
{
public:
    CString m_szExtension; // the user's extension, which is also the login name
    CString m_szPassword;  // plain text; scrambled only in the file form of the document
    bool m_bAdminRights = false;
};

class CPVConfiguration
{
public:
    CPVConfiguration();

    // Reads the document at szConfigFileName (completed to the Communications Manager's folder
    // when bAddFullPath). A missing file is first created with the present values.
    void PopulateFromFile(const CString& szConfigFileName, bool bAddFullPath);
    // Reads a whole document held in text (parsed in memory).
    void PopulateFromString(const CString& text);
    // The document text: file form (bScramblePasswords true) or plain form.
    void SaveToString(CString& out, bool bScramblePasswords) const;
    // Writes the file form to the name completed to the Communications Manager's folder, replacing
    // the old file as a whole, readable by owner and group only.
    void SaveToFile(const CString& szConfigFileName) const;

    std::vector<CUserPermission> GetPermissions() const { return m_userPermissions; }
    // Appends a user; an existing entry of the same extension is not looked for.
    void AddUser(const CString& extension, const CString& password, bool bAdmin);
    CString GetHostIP() const { return m_szHostIP; }
    std::vector<CString> GetServerIPs() const { return m_serverIPs; }

    int m_nMajorVersion;
    int m_nMinorVersion;
    int m_nConfigFileVersion;
    CString m_szHostIP;
    int m_nPort;
    std::vector<CUserPermission> m_userPermissions;
    int m_nServerPort;
    std::vector<CString> m_serverIPs;
    int m_bDisconnectWarningEnabled;
    int m_nDisconnectWarningTimeout;
    int m_bRestartEnabled;
    CString m_szRestartWhen;
    int m_bRestartIgnoreActivity;
    CString m_szRestartRetryFrequency;
    int m_nRestartRetryCount;
    int m_bRestartServerOnCrashEnabled;

private:
    void ReadDocument(const XERCES_CPP_NAMESPACE::DOMElement* root);
    void WriteFile(const std::string& path) const;
};

// The file mode of "ACServerConfig.xml": it holds the users' passwords.
inline constexpr unsigned kConfigFileMode = 0640;
