#include "QwdStrings.h"

#include "QwdResource.h"

const CStringTable& QwdStringTable()
{
    static const CStringTable table{
        {IDS_USER_NAME_FORMAT, "The user name has to be three digits long."},
        {IDS_CONNECTING_PLEASE_WAIT, "Please wait while we attempt to connect to Halvendrix Console Communications Manager..."},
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
        {IDS_WARNING_TITLE, "Halvendrix Console Warning"},
        {IDS_PRODUCT_NAME, "Halvendrix Console"},
        {IDS_SEARCHING_FOR_PBX, "Communications Manager is searching for a PBX..."},
        {IDS_SEARCHING_FOR_MANAGER, "Halvendrix Console is searching for a Communications Manager..."},
    };
    return table;
}

CString QwdLoadString(UINT id)
{
    // The library's own strings first, then those of the program and other modules (a caller may
    // pass an id of its own table).
    const CStringTable& table = QwdStringTable();
    return table.Contains(id) ? table.Load(id) : AfxLoadString(id);
}
