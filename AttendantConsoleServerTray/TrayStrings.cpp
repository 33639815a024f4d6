/*
 * Holds the tray monitor's fixed names and English wording in the program itself. One lookup
 * serves the state and changing menu texts, a second the texts of the menu resource, and both
 * answer an unknown id with an empty string. The refusal message is the one text put together at
 * run time, from the direction asked for, the waiting time and the reason.
 */
#include "TrayStrings.h"

#include "TrayResource.h"

#include <unordered_map>

const char* const kTrayServiceName = "HalvendrixConsoleCommunicationManager";
const char* const kTrayServiceExeName = "HalvendrixConsoleCommunicationManager.exe";
const char* const kTrayAdminExeName = "HalvendrixConsoleCommunicationManagerAdmin.exe";
const char* const kTrayConsoleExeName = "HalvendrixConsole.exe";
const char* const kTrayInitialTip = "Halvendrix Console Communication Manager";

CString LoadTrayString(UINT id)
{
    // Built on the first call and kept for later ones; each call makes a new CString from the
    // literal.
    static const std::unordered_map<UINT, const char*> strings = {
        {IDS_SERVICE_STOPPED, "stopped"},
        {IDS_SERVICE_STARTING, "starting"},
        {IDS_SERVICE_STOPPING, "stopping"},
        {IDS_SERVICE_RUNNING, "running"},
        {IDS_LINK_CONNECTED, "connected"},
        {IDS_LINK_DISCONNECTED, "disconnected"},
        {IDS_LINK_CONNECTING, "connecting"},
        {IDS_LINK_DISCONNECTING, "disconnecting"},
        {IDS_LINK_ACTING_AS_PROXY, "acting as proxy"},
        {IDS_MENU_START_SERVICE, "Start the service"},
        {IDS_MENU_SERVICE_STARTING, "Service starting..."},
        {IDS_MENU_SERVICE_STOPPING, "Service stopping..."},
        {IDS_MENU_STOP_SERVICE, "Stop the service"},
        {IDS_MENU_DISCONNECT, "Disconnect from the phone system"},
        {IDS_MENU_CONNECT, "Connect to the phone system"},
        {IDS_MENU_CONNECTING, "Connecting to PBX"},
        {IDS_MENU_DISCONNECTING, "Disconnecting from PBX"},
    };
    auto found = strings.find(id);
    return found == strings.end() ? CString() : CString(found->second);
}

// These texts are separate from the LoadTrayString ones: the connectivity item reads "Connect to
// PBX" here but "Connect to the phone system" under IDS_MENU_CONNECT, so a change of wording may
// be needed in both.
CString LoadTrayMenuText(UINT id)
{
    switch (id)
    {
    case ID_CONNECTIVITY_ACTION:
        return "Connect to PBX";
    case ID_CONFIGURATION:
        return "Configuration";
    case ID_SERVICE_ACTION:
        return "Start the service";
    case ID_OPEN_CONSOLE:
        return "Halvendrix Console";
    case ID_APP_ABOUT:
        return "About Halvendrix Console Communications Manager";
    case ID_EMAIL_LOGS:
        return "Email Logs ...";
    case ID_APP_EXIT:
        return "Exit";
    }
    return CString();
}

// A positive retrySeconds decides the message and why is then ignored. Otherwise an empty why, or
// one that begins with the channel's own refusal phrase, gives the plain refusal. Other reasons
// are set before a closing full stop, so "timed out" ends the message as "was not carried out:
// timed out."
CString ConnectionRequestRefusedText(bool connect, int retrySeconds, const std::string& why)
{
    CString text;
    if (retrySeconds > 0)
    {
        CString seconds;
        // Keeps the grammar right: 1 gives "1 second", 5 gives "5 seconds".
        if (retrySeconds == 1)
            seconds = "1 second";
        else
            seconds.Format("%d seconds", retrySeconds);
        text.Format("The Halvendrix Console Communications Manager did not %s the PBX: a connection was asked for "
                    "only a moment ago.\nPlease try again in %s.",
                    connect ? "connect to" : "disconnect from", seconds.GetString());
        return text;
    }
    // The request channel's own words name the request's events: a plain refusal is said plainly.
    if (why.empty() || why.rfind("the Communications Manager refused", 0) == 0)
        text.Format("The Halvendrix Console Communications Manager refused to %s the PBX.",
                    connect ? "connect to" : "disconnect from");
    else
        text.Format("The request to %s the PBX was not carried out: %s.", connect ? "connect to" : "disconnect from",
                    why.c_str());
    return text;
}
