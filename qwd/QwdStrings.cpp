/*
 * Keeps the library's texts in one table keyed by string id and answers lookups from it.
 * QwdLoadString asks that table first and turns to AfxLoadString only for an id the table lacks,
 * so a caller can use one function for its own ids and the library's. The table is built on the
 * first call to either function and is only read afterwards.
 */
#include "QwdStrings.h"

#include "QwdResource.h"

// Gives a reference to the one table, which stays valid until the program's static objects are
// destroyed. Code that formats an entry has to supply arguments in the order and of the kinds its
// placeholders name: IDS_TALKING_TO takes a number and then a text, IDS_CR_PROXY_NOT_SUPPORTED a
// text and then a number. Changing a placeholder therefore means changing its callers too.
const CStringTable& QwdStringTable()
{
    // A function-local static is initialised once, even when several threads make the first call
    // together, and it is ready for calls made while other files' globals are still being
    // initialised. A global table would have no such guarantee of order.
    static const CStringTable table{
        {IDS_USER_NAME_FORMAT, "The user name has to be three digits long."},
        {IDS_CONNECTING_PLEASE_WAIT, "Please wait while we attempt to connect to Halvendrix Console Communications Manager..."},
        {IDS_LAST_MESSAGE_RECEIVED, "Last message received at %s"},
        {IDS_CR_NOT_CONNECTED, "The Halvendrix Console Communications Manager is not connected to the PBX."},
        {IDS_CR_INCORRECT_IP_OR_PORT,
         "The Halvendrix Console Communications Manager cannot connect to the System at address %s.\n"
         "Please check the unit is powered on and the IP address setting is correct."},
        {IDS_CR_INCORRECT_FW_VERSION,
         "The firmware version on your system is incompatible with this program.\n"
         "Please run Auto Update to upgrade your system firmware."},
        {IDS_CR_PING_FAILED,
         "The Halvendrix Console Communications Manager has no connection to the unresponsive PBX box(es).\n"
         "Please check the connectivity and status of the PBX box(es)."},
        {IDS_CR_SOCKET_COMMUNICATION_ERROR,
         "The Halvendrix Console Communications Manager is not connected to the PBX due to a communication layer "
         "error."},
        {IDS_CR_DISCONNECT_REQUESTED, "The Halvendrix Console Communications Manager has no connection to the PBX."},
        {IDS_CR_NO_FW_VERSION_REPLY,
         "The Halvendrix Console Communications Manager is not connected due to lack of response from the PBX to the "
         "firmware version request."},
        {IDS_APPLICATION_CLOSING, "The application is closing down:\n\n%s"},
        {IDS_CR_NO_PBX_CONFIG_REPLY,
         "The Halvendrix Console Communications Manager is not connected due to lack of response from the PBX to the "
         "PBX resources request."},
        {IDS_CONFIGURATION_CHANGED,
         "The PBX configuration has been changed.\nPlease wait until it has been refreshed."},
        {IDS_CR_NO_CONNECTION_NEGOTIATION_REPLY,
         "The Halvendrix Console Communication Manager service is not connected to the PBX.\n"
         "Please contact your administrator."},
        {IDS_CR_PROXY_NOT_SUPPORTED,
         "The Halvendrix Console Communications Manager is not connected to the PBX due to the fact that another "
         "Halvendrix Console Communications Manager (%s:%d) already has a connection to the specified PBX box.\n"
         "Proxy feature disabled."},
        {IDS_SUPPORT_ADDRESS, "support@halvendrix.example"},
        {IDS_WARNING_TITLE, "Halvendrix Console Warning"},
        {IDS_PRODUCT_NAME, "Halvendrix Console"},
        {IDS_PARTNER_OFFLINE,
         "The person you are trying to message is currently off-line or the software is not installed at that "
         "location."},
        {IDS_CHAT_LINE_HEADER, "%s (%s)"},
        {IDS_TALKING_TO, "Talking to (%d) %s"},
        {IDS_PARTNER_IS_OFFLINE, "(%d) %s is offline"},
        {IDS_IS_TYPING, "%s is typing a message..."},
        {IDS_SAYS, "%s says:\r\n%s"},
        {IDS_SOUND_UNABLE_TO_WRITE, "Unable to write to the specified file."},
        {IDS_SOUND_FILE_FORMAT_ERROR,
         "Error opening the specified file. Please verify the format of the file you are trying to select."},
        {IDS_SOUND_FILE_PCM_ERROR,
         "Error opening the specified file: error reading PCM wave format record. Please verify the format of the "
         "file you are trying to select."},
        {IDS_SEARCHING_FOR_PBX, "Communications Manager is searching for a PBX..."},
        {IDS_SEARCHING_FOR_MANAGER, "Halvendrix Console is searching for a Communications Manager..."},
        {IDS_SOUND_UNABLE_TO_OPEN, "Unable to open file %s.\n\nReason: %s"},
        {IDS_MAIL_HAND_OVER_FAILED,
         "The application logs could not be handed to your e-mail program.\n\n"
         "The logs are kept in the file\n%s\n\nPlease send it to %s."},
        {IDS_LOGS_FOLDER_UNKNOWN,
         "The Logs folder of Halvendrix Console is not known, so the application logs cannot be collected."},
        {IDS_LOGS_ARCHIVE_FAILED, "The archive of the application logs could not be created:\n%s"},
    };
    return table;
}

CString QwdLoadString(UINT id)
{
    // The library's own strings first, then those of the program and other modules (a caller may
    // pass an id of its own table).
    const CStringTable& table = QwdStringTable();
    // Contains decides, not an empty result, so an entry with an empty text would still be
    // answered from here. An id present in both places gives the library's text and hides the
    // program's, so a program's own ids must stay clear of those listed above.
    return table.Contains(id) ? table.Load(id) : AfxLoadString(id);
}
