/*
 * Holds the console's fixed English texts in one table and hands them out by id. Some are finished
 * sentences, others are printf-style templates that the caller completes with CString::Format, as
 * the chat code does with the dial number of an off-line partner. Placeholders and the caller's
 * arguments must agree in number, order and type, so changing a placeholder here means changing
 * the code that formats it.
 */
#include "ConsoleStrings.h"

#include <unordered_map>

// Gives the caller a string of its own, so formatting or cutting it leaves the table as it was. An
// id without a row yields an empty string and no error or log entry, so a new id needs its row
// here or its text shows up blank.
CString ConsoleLoadString(UINT id)
{
    static const std::unordered_map<UINT, const char*> table{
        {IDS_OPTIONS_LOCKED,
         "Halvendrix Console Communications Manager Options are in use, please try later."},
        {IDS_OPTIONS_SAVE_FAILED,
         "Halvendrix Console Communications Manager Options could not be saved. Please "
         "check write permissions for the installation folder."},
        {IDS_PBX_CONNECT_FAILED,
         "Halvendrix Console Communications Manager failed to connect to the PBX.\nPlease verify that the "
         "phone "
         "system IP address and port values are correct, and that units are powered on and connected to the "
         "network."},
        {IDS_INCORRECT_PBX_PASSWORD, "The phone system password is incorrect."},
        {IDS_ALREADY_INITIATED_CALL, "You already initiated a call with extension %s"},
        {IDS_PAGE_STATE, "Page can be initiated only from connected, on-hook and off-hook states."},
        {IDS_JOIN_CONFERENCE, "Join callers in a 3-way conference?"},
        {IDS_MENU_HOLD, "Hold"},
        {IDS_MENU_UNHOLD, "Un-Hold"},
        {IDS_MENU_PARK, "Park"},
        {IDS_MENU_UNPARK, "Un-Park"},
        {IDS_NO_ACTION_OWN_EXTENSION, "No action will be made as this is your extension."},
        {IDS_PARK_SLOT_UNKNOWN, "Operation cannot be completed: The park slot for this call is unknown."},
        {IDS_PARK_SLOT_INVALID, "Operation cannot be completed: The park slot %d is invalid."},
        {IDS_DROP_ON_OWN_EXTENSION,
         "Operation cannot be completed: You cannot drag&drop your own call to yourself."},
        {IDS_TARGET_NOT_AVAILABLE,
         "Operation cannot be completed: The target extension is not available for transfer."},
        {IDS_CANNOT_TRANSFER_OWN_CALL, "Cannot transfer a call that was initiated by you."},
        {IDS_OWN_PHONE_CANNOT_TAKE_CALL,
         "Operation cannot be completed: Your telephone cannot take the call now. End or hold your "
         "call, or lift the handset, and try again."},
        {IDS_DISCONNECTION_ABORTED, "Halvendrix Console Communications Manager disconnection aborted."},
        {IDS_NOT_CONNECTED_TO_PHONE_SYSTEM, "The Halvendrix Console Communications Manager is not connected "
                                            "to the phone system at this moment.\n "
                                            "Please contact your administrator and/or try again later."},
        {IDS_OUTBOUND_CALL, "Outbound Call"},
        {IDS_INBOUND_CALL, "InboundCall"},
        {IDS_LINE_INACTIVE, "Line %d (%s) - Inactive"},
        {IDS_LINE_AVAILABLE, "Line %d (%s) - Available"},
        {IDS_CHAT_PARTNER_OFFLINE, "You cannot initiate a chat section with the off-line extension %d."},
        {IDS_AVAILABLE_FOR_CHAT, "Available for chat"},
        {IDS_UNAVAILABLE_FOR_CHAT, "Unavailable for chat"},
        {IDS_CONVERSATION_NOT_CREATED, "Error creating Conversation Dialog."},
        {IDS_POPUP_TEXT, "%s\r\n%s"},
        {IDS_POPUP_UNKNOWN, "unknown"},
        {IDS_PREFERENCES_TITLE, "Halvendrix Console Preferences"},
        {IDS_PARKED_AT, "Parked at %d"},
        {IDS_NO_TRANSFER_IN_CONFERENCE, "You cannot transfer another party while in a 3-way conference."},
        {IDS_NO_VOICEMAIL_IN_CONFERENCE,
         "You cannot transfer another party to voicemail while in a 3-way conference."},
        {IDS_NOT_VALID_IN_CONFERENCE,
         "This command is not valid while you are participating in a 3-way conference."},
        {IDS_TRAY_TOOLTIP, "Halvendrix Console (%d)"},
        {IDS_TRAY_TOOLTIP_START, "Halvendrix Console"},
        {IDS_ABOUT_MENU, "&About Halvendrix Console ..."},
        {IDS_LOG_OUT, "Log Out"},
        {IDS_MAXIMIZE_PHONE_LINES, "Maximize Phone Lines"},
        {IDS_MINIMIZE_PHONE_LINES, "Minimize Phone Lines"},
        {IDS_MINIMIZE_INFO, "Halvendrix Console keeps running while it is minimized: you find it in the %s.\n"
                            "Use the minimize setting of the Console Preferences to choose where it goes."},
        {IDS_MINIMIZE_PLACE_TRAY, "system tray"},
        {IDS_MINIMIZE_PLACE_TASK_BAR, "task bar"},
        {IDS_CAPTION_ADMINISTRATION, "Halvendrix Console Communications Manager Administration"},
        {IDS_CAPTION_CONSOLE, "Halvendrix Console"},
    };
    // The end test has to come before the row is read: for an unknown id there is no text to point
    // to.
    auto it = table.find(id);
    return it == table.end() ? CString() : CString(it->second);
}
