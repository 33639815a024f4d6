// What the link object of one PBX connection (CBoxConnector) reports to whoever runs the
// connections: the replies that the connection sequence waits for, the PBX's redirect, a firmware
// this manager does not work with, a change of the PBX's configuration, and the link's loss and
// close. The link decides nothing on them: whether to end the link, reconnect, reload or tell the
// consoles is the connection's decision (CLinkConnection). Tests record the reports
// (CRecordingBoxLinkServices).
//
// Every report may come from the event loop that serves the link, with the link's dispatch in
// progress: none may call back into the link object, and none may wait for the loop.
#pragma once

#include "BoxConnectionClosingReason.h"
#include "CString.h"
#include "FirmwareVersion.h"

// The replies on which the connection sequence waits.
enum EConnectionEvent
{
    EV_FIRMWARE_VERSION_RECEIVED, // the firmware banner
    EV_STATUSES_INITIALISED,      // every present unit's statuses and hold statuses
    EV_PBX_CONFIG_RECEIVED,       // the resource list
    EV_AC_REPLY_RECEIVED,         // the answer to the AC negotiation (accepted or redirected)
};

class IBoxLinkEvents
{
public:
    virtual ~IBoxLinkEvents() = default;

    // A reply the connection sequence waits for has arrived.
    virtual void OnReply(EConnectionEvent reply) = 0;
    // The PBX redirects this manager to another Communications Manager (the address may be empty
    // and the port 0 when the PBX named none). The AC reply is reported after it.
    virtual void OnRedirected(const CString& address, int port) = 0;
    // The PBX runs a firmware this manager does not work with; the firmware reply is reported
    // after it. The link stays open until the connection ends it.
    virtual void OnFirmwareRefused(const FirmwareVersion& version) = 0;
    // The PBX says its configuration changed, or a unit absent when the link was made reports.
    virtual void OnConfigurationChanged() = 0;
    // The link is lost (a socket error, the PBX's end of the stream, missed pings, a stream out of
    // step, writes that fail): reported before the link closes, so that nothing takes the link
    // for up while it closes.
    virtual void OnLinkLost(BoxConnectionClosingReason reason) = 0;
    // The link has closed: its socket is shut, its queue emptied and the site state reset. Lost
    // when it follows OnLinkLost; otherwise the owner closed it (the link object was taken out).
    virtual void OnLinkClosed(bool lost) = 0;
};
