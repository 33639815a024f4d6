// A console main window for the dialog tests: a directory of parties filled by its loads, a park
// map, and a record of what the dialogs asked it to do.
#pragma once

#include "ConsoleHost.h"
#include "QtTestSupport.h"
#include "ServerOptionsPagesHost.h"
#include "SiteDirectory.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

// What a disconnect warning reported, in order: "disconnect", "abort", "close".
class CRecordingWarningHost : public IDisconnectWarningHost
{
public:
    void DisconnectNow() override { calls.push_back("disconnect"); }
    void AbortDisconnection() override { calls.push_back("abort"); }
    void CloseConsole() override { calls.push_back("close"); }
    std::vector<std::string> calls;
};

// Loads a small site into the directory: local extensions 201-204 (204 not registered), remote
// extension 301, ring groups 401 and 402, general mailbox 501, hunt groups 81, 82 and 9.
void FillDirectory(CSiteDirectory& directory);

class CFakeConsoleHost : public IConsoleModelHost, public IServerOptionsPagesHost, public ICallsHost
{
public:
    CFakeConsoleHost();

    // The options model the server option pages edit (set by their tests).
    CServerOptions& GetOptions() override { return *options; }
    const CSiteDirectory* GetSiteDirectory() const override { return &directory; }
    bool IsServerConnected() const override { return serverConnected; }
    bool IsWizardMode() const override { return wizardMode; }
    bool IsInitialLoadFinished() const override { return true; }
    int GetBoxDisconnectReason() const override { return boxDisconnectReason; }
    int GetDisplayOption() const override { return displayOption; }
    std::string GetPreferredHG() const override { return preferredHG; }
    int GetC2CDblClickAction() const override { return doubleClickAction; }
    std::shared_ptr<UserDataAccessManager> GetUserData() const override { return userData; }
    void DialNumber(bool bExternal, const std::string& name, const std::string& number,
                    const std::string& /*partyName*/ = std::string()) override
    {
        dials.push_back({bExternal, name, number});
    }
    std::map<int, ParkedCallInfo> GetParkedCalls() const override { return parked; }
    CString GetExtensionName(int nURL) const override;
    bool GetParkedLineName(int nLine, CString& name, CString& number) const override;
    void SendUnparkMessage(int nSlot) override { unparked.push_back(nSlot); }
    void AttachPage(IServerOptionsPage* page) override { pages.push_back(page); }
    void DetachPage(IServerOptionsPage* page) override
    {
        pages.erase(std::remove(pages.begin(), pages.end(), page), pages.end());
    }
    std::shared_ptr<IDisconnectWarningHost> GetDisconnectWarningHost() override { return warningHost; }
    void ConnectServer() override { requests.push_back("connect"); }
    void DisconnectServer() override { requests.push_back("disconnect"); }
    void SendConnectedUsersListRequest() override { requests.push_back("users"); }
    void PostSendDisconnectServerWarning(int seconds) override
    {
        requests.push_back("warning " + std::to_string(seconds));
    }
    void PostDisplayReconnectingServerToPBXDialog() override { requests.push_back("reconnecting"); }

    struct Dial
    {
        bool external;
        std::string name;
        std::string number;
    };

    CServerOptions* options = nullptr;
    std::shared_ptr<UserDataAccessManager> userData;
    CSiteDirectory directory;
    CMessageRecorder recorder;
    bool serverConnected = true;
    bool wizardMode = false;
    int boxDisconnectReason = 0;
    int displayOption = 0;
    std::string preferredHG;
    int doubleClickAction = 0;
    std::vector<Dial> dials;
    std::map<int, ParkedCallInfo> parked;
    bool lineCallerKnown = true; // GetParkedLineName knows line 11's caller
    std::vector<int> unparked;
    std::vector<IServerOptionsPage*> pages;
    std::shared_ptr<CRecordingWarningHost> warningHost = std::make_shared<CRecordingWarningHost>();
    std::vector<std::string> requests;
};
