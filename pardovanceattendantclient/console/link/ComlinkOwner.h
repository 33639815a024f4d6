// What the console protocol layer needs of the part that owns it: the console's link.
#pragma once

#include "SiteDirectory.h"
#include "WinTypes.h"

class CQWDMessage;

namespace ConsoleProtocol
{
struct SExtensionStatusChanged;
struct SLineStatusChanged;
} // namespace ConsoleProtocol

// The owner's handler that takes over the initial load; the layer calls it directly.
constexpr UINT WM_APP_LOAD_INITIAL_DATA = WM_APP + 1002;

// The record the layer has read of a status message it hands on (at most one is set), so that
// the owner does not read the message again. Valid only during the call.
struct SLinkReadRecord
{
    const ConsoleProtocol::SExtensionStatusChanged* extensionStatus = nullptr;
    const ConsoleProtocol::SLineStatusChanged* lineStatus = nullptr;
};

class IComlinkOwner
{
public:
    virtual ~IComlinkOwner() = default;
    // Every server message the layer hands on, called on the thread of the connection (the one
    // that opened it), in the order the messages arrived. Those that wait for the initial load come
    // only once it has been taken over. The message object is the layer's and
    // is reused for the next message: copy what is kept.
    virtual void OnServerMessage(const CQWDMessage& message, const SLinkReadRecord& read) = 0;
    // Whether the model has taken the initial load over; until then the layer holds back the
    // messages that need it.
    virtual bool IsInitialLoadFinished() const = 0;
    // The owner's table of the site, read only.
    virtual const CSiteDirectory& GetSiteDirectory() const = 0;
    // The owner's site takes the record the layer read of each load message.
    virtual void LoadSiteDirectory(const SiteDirectoryLoad& load) = 0;
    // Before the initial load is taken over: the owner's directory takes a status, of which the
    // load is then made.
    virtual void UpdateDirectoryStatus(const ConsoleProtocol::SExtensionStatusChanged& changed) = 0;
    virtual void UpdateDirectoryStatus(const ConsoleProtocol::SLineStatusChanged& changed) = 0;
    // The connection is gone: the owner's site learns the own extension again from the next load.
    virtual void ForgetOwnExtension() = 0;
    // The server closed the connection, or it failed, without this side closing it: what arrived
    // before was handed on, and nothing more will come on it.
    virtual void OnConnectionFailed() = 0;
    // Takes over the initial load: reads the directory, sorts it and marks the load finished.
    virtual LRESULT LoadInitialDataFromComlink(WPARAM wParam, LPARAM lParam) = 0;
};
