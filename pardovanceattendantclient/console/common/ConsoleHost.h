// What the console's dialogs need of the console: of its model, and of its calls.
#pragma once

#include "CString.h"
#include "MessageRouting.h"

#include <ctime>
#include <map>
#include <memory>
#include <string>

class CSiteDirectory;
class UserDataAccessManager;

// One parked call of the main window's park map: the parked party and when it was parked.
struct ParkedCallInfo
{
    int nParty = 0;
    std::time_t tParked = 0;
};

// What the console's dialogs and option pages need of the console's model: its message target,
// the site's directory, the state of the link, the settings they read and the operator's address
// book and call log. The console's model implements it; tests give a recording implementation.
class IConsoleModelHost
{
public:
    virtual ~IConsoleModelHost() = default;

    // The model's directory of the site's parties.
    virtual const CSiteDirectory* GetSiteDirectory() const = 0;
    // The Communications Manager reports its PBX link as connected.
    virtual bool IsServerConnected() const = 0;
    // The colour scheme (EPVCDisplayOption).
    virtual int GetDisplayOption() const = 0;

    // The preferred hunt group ("" or 81-88, 9) and the click-to-dial double-click action.
    virtual std::string GetPreferredHG() const = 0;
    virtual int GetC2CDblClickAction() const = 0;

    // The signed-in operator's address book and call log (null while none is open).
    virtual std::shared_ptr<UserDataAccessManager> GetUserData() const = 0;
};

// What the console's call dialogs need of the operator's calls (my calls): dialling and the parked
// calls.
class ICallsHost
{
public:
    virtual ~ICallsHost() = default;

    // Dials the number (name: what the call list shows for it; may be empty). partyName: whom it
    // calls, shown for the call once the PBX reports it placed (empty: not known).
    virtual void DialNumber(bool bExternal, const std::string& name, const std::string& number,
                            const std::string& partyName = std::string()) = 0;

    // The parked calls by park slot, the name of an extension, the caller of a parked line, and
    // the unpark command for a slot.
    virtual std::map<int, ParkedCallInfo> GetParkedCalls() const = 0;
    virtual CString GetExtensionName(int nURL) const = 0;
    virtual bool GetParkedLineName(int nLine, CString& name, CString& number) const = 0;
    virtual void SendUnparkMessage(int nSlot) = 0;
};
