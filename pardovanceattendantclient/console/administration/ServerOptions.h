// The console's model of the Communications Manager's options, as an administrator sees and
// edits them: the values last received, a working copy that the option pages edit, the server's
// link state and which consoles are connected. Owned by the console's server administration (its
// host) and used on the main window's thread only.
#pragma once

#include "ServerOptionsValues.h"

#include <memory>
#include <string>
#include <vector>

class CPVConfiguration;
class IServerOptionsHost;

class CServerOptions
{
public:
    // Kinds of connected users, as the Communications Manager reports them.
    enum EConnectedUserKind
    {
        RegularUser = 0,
        TspUser = 1,
        LAUser = 2
    };

    // The host gives the options text and sends the saved options.
    explicit CServerOptions(IServerOptionsHost* host);
    ~CServerOptions();
    CServerOptions(const CServerOptions&) = delete;
    CServerOptions& operator=(const CServerOptions&) = delete;

    // Received values.
    CString GetPBXIP() const { return m_received.GetPBXIP(); }
    int GetPort() const { return m_received.GetPort(); }
    int GetServerPort() const { return m_received.GetServerPort(); }
    std::vector<CString> GetServerIPs() const { return m_received.GetServerIPs(); }
    CUsersArray& GetConfiguredUsers() { return m_received.GetConfiguredUsers(); }
    bool GetDisconnectWarningEnabled() const { return m_received.GetDisconnectWarningEnabled(); }
    int GetDisconnectWarningTimeout() const { return m_received.GetDisconnectWarningTimeout(); }
    bool IsAdminUser(const CString& name) const;

    // Working values.
    CString GetCurrentPBXIP() const { return m_working.GetPBXIP(); }
    int GetCurrentPort() const { return m_working.GetPort(); }
    bool GetCurrentDisconnectWarningEnabled() const { return m_working.GetDisconnectWarningEnabled(); }
    void SetPBXIP(const CString& address) { m_working.SetPBXIP(address); }
    void SetPort(int port) { m_working.SetPort(port); }
    void SetServerPort(int port) { m_working.SetServerPort(port); }
    void SetServerIPs(const std::vector<CString>& addresses) { m_working.SetServerIPs(addresses); }
    void SetDisconnectWarningEnabled(bool enabled) { m_working.SetDisconnectWarningEnabled(enabled); }
    void SetDisconnectWarningTimeout(int seconds) { m_working.SetDisconnectWarningTimeout(seconds); }
    void AddUser(const CUser& user) { m_working.AddUser(user); }
    void RemoveUser(const CUser& user) { m_working.RemoveUser(user); }
    CUser* FindUser(const CString& name) { return m_working.FindUser(name); }
    // Replaces the working user of the same name; nothing when there is none.
    void EditUser(const CUser& user);

    // Server state and connected users.
    void SetServerState(int state) { m_nServerState = state; }
    int GetServerState() const { return m_nServerState; }
    void SetServerConnected(bool connected) { m_bServerConnected = connected; }
    bool IsServerConnected() const { return m_bServerConnected; }
    void SetServerAutoReconnectState(int state) { m_nAutoReconnectState = state; }
    int GetServerAutoReconnectState() const { return m_nAutoReconnectState; }
    // Each replaces that kind's list by the pieces of the text between "|" (empty pieces too).
    void SetConnectedRegularList(const CString& names);
    void SetConnectedLAList(const CString& names);
    void SetConnectedTSPList(const CString& names);
    std::vector<std::string> GetConnectedRegularsList() const { return m_connectedRegular; }
    std::vector<std::string> GetConnectedLAList() const { return m_connectedLA; }
    std::vector<std::string> GetConnectedTSPList() const { return m_connectedTSP; }
    bool IsUserConnected(const std::string& name, int kind) const;
    void AddConnectedUser(const std::string& name, int kind);
    void RemoveConnectedUser(int kind, const std::string& name);
    void UserStatusChanged(bool joined, const std::string& name, int kind);

    // Reads the main window's options text into the received values and resets the working copy.
    // False, with the received values unchanged, when the text cannot be read: such options are
    // not to be shown for editing, and SaveChanges refuses until a text has been read.
    bool GetSettings();
    // Whether the last GetSettings read its text.
    bool HasValidSettings() const { return m_bSettingsValid; }
    // Commits the working copy and has the main window send it; false (and nothing sent) when
    // there are no valid received options to base the save on, or when a new user has no password
    // (a user without one could log in with an empty password).
    bool SaveChanges();
    // The names of the users added in the working copy without a password, joined by ", ".
    CString GetNewUsersWithoutPassword() const;
    // The working values become the received values again.
    void ResetTempValues() { m_working = m_received; }

    // Fills a configuration document from the model the way the options are sent back: PBX address
    // and port, server port and addresses and the warning time-out from the received values, the
    // warning flag from the working values, one permission per received user. A password that
    // nobody typed is empty, which tells the Communications Manager to keep the stored one. The
    // settings the model does not hold (the automatic restart, the versions) go back as received.
    void BuildServerSettings(CPVConfiguration& configuration) const;

private:
    std::vector<std::string>* ListOf(int kind);
    const std::vector<std::string>* ListOf(int kind) const;
    void ForgetPasswords();

    IServerOptionsHost* m_pHost;
    CServerOptionsValues m_received;
    CServerOptionsValues m_working;
    bool m_bServerConnected = false;
    std::vector<std::string> m_connectedTSP;
    std::vector<std::string> m_connectedLA;
    std::vector<std::string> m_connectedRegular;
    int m_nServerState = -1;
    int m_nAutoReconnectState = -1;
    bool m_bSettingsValid = false;
    // The last options document read, without its users: the base of what is sent back.
    std::unique_ptr<CPVConfiguration> m_pReceivedDocument;
};
