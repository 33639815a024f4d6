// The ten named events that the Communications Manager and its tray monitor share. Both programs
// build the names on their own, so the names are a contract between them and never change.
//
// The two request events are used opposite to their names on both sides: the tray sets
// TRAY_SERVER_DISCONNECT_REQUEST to ask for a connection to the PBX and TRAY_SERVER_CONNECT_REQUEST
// to ask for a disconnection.
#pragma once

enum ETrayEvent
{
    TRAY_SERVER_CONNECTED,
    TRAY_SERVER_IN_TRANSITION,
    TRAY_SERVER_CONNECT_REQUEST,
    TRAY_SERVER_DISCONNECT_REQUEST,
    TRAY_SERVER_ACTING_AS_PROXY,
    TRAY_REQUEST_ACTIVITY_STATE,
    TRAY_ACTIVITY_STATE_DETERMINED,
    TRAY_ACTIVITY_PRESENT,
    TRAY_GRACIOUS_EXIT,
    TRAY_AUTO_RESTART,
    TRAY_EVENT_COUNT
};

// The full name of a tray event ("Global\\<GUID>_<suffix>"); null for a value out of range.
const char* GetTrayEventName(int event);
