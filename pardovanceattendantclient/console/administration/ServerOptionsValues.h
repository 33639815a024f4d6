// One set of the Communications Manager's option values: PBX address and port, the server's own
// port and addresses, the disconnect warning and the console users.
#pragma once

#include "CString.h"
#include "UsersArray.h"

#include <vector>

class CServerOptionsValues
{
public:
    CServerOptionsValues() = default;
    CServerOptionsValues(const CServerOptionsValues& other) { *this = other; }
    CServerOptionsValues& operator=(const CServerOptionsValues& other);

    int GetPort() const { return m_nPort; }
    void SetPort(int port) { m_nPort = port; }
    CString GetPBXIP() const { return m_szPBXIP; }
    void SetPBXIP(const CString& address) { m_szPBXIP = address; }
    int GetServerPort() const { return m_nServerPort; }
    void SetServerPort(int port) { m_nServerPort = port; }
    std::vector<CString> GetServerIPs() const;
    void SetServerIPs(const std::vector<CString>& addresses);
    bool GetDisconnectWarningEnabled() const { return m_bDisconnectWarningEnabled; }
    void SetDisconnectWarningEnabled(bool enabled) { m_bDisconnectWarningEnabled = enabled; }
    int GetDisconnectWarningTimeout() const { return m_nDisconnectWarningTimeout; }
    void SetDisconnectWarningTimeout(int seconds) { m_nDisconnectWarningTimeout = seconds; }

    // The list itself, not a copy.
    CUsersArray& GetConfiguredUsers() { return m_users; }
    const CUsersArray& GetConfiguredUsers() const { return m_users; }
    CUser* FindUser(const CString& name) { return m_users.FindUser(name); }
    const CUser* FindUser(const CString& name) const { return m_users.FindUser(name); }
    void AddUser(const CUser& user) { m_users.AddUser(user); }
    void RemoveUser(const CUser& user) { m_users.RemoveUser(user); }

private:
    int m_nPort = -1;
    CString m_szPBXIP;
    CUsersArray m_users;
    int m_nServerPort = -1; // no port until an options text has been read
    std::vector<CString> m_serverIPs;
    bool m_bDisconnectWarningEnabled = false;
    int m_nDisconnectWarningTimeout = 0;
};
