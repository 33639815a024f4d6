/*
 * Turns the reason code for a lost or refused PBX link into text loaded from the string table. Two
 * of the texts are formats filled in with arguments, and the rest are returned as loaded.
 */
#include "BoxConnectionClosingReasonText.h"

#include "Logger.h"
#include "QwdResource.h"
#include "QwdStrings.h"

extern "C" CString BoxConnectionClosingReasonToMsg(BoxConnectionClosingReason reason, UINT defaultId,
                                                   const CString& pbxAddress, int /*pbxPort*/,
                                                   const CString& otherAddress, int otherPort)
{
    PV_TRACE("BoxConnectionClosingReasonToMsg");
    CString text;
    // Codes without a case, such as 2, 8, 11 or 12, take the default branch, so the caller decides
    // through defaultId what an unknown reason shows.
    switch (static_cast<unsigned>(reason))
    {
    case CR_NOT_CONNECTED:
        return QwdLoadString(IDS_CR_NOT_CONNECTED);
    case CR_INCORRECT_IP_OR_PORT:
        // The string table's text is a fixed format with one text field.
        text.Format(QwdLoadString(IDS_CR_INCORRECT_IP_OR_PORT).GetString(), pbxAddress.GetString());
        return text;
    case CR_INCORRECT_FW_VERSION:
        return QwdLoadString(IDS_CR_INCORRECT_FW_VERSION);
    case CR_PING_FAILED:
        return QwdLoadString(IDS_CR_PING_FAILED);
    case CR_SOCKET_COMMUNICATION_ERROR:
        return QwdLoadString(IDS_CR_SOCKET_COMMUNICATION_ERROR);
    case CR_DISCONNECT_REQUESTED:
        return QwdLoadString(IDS_CR_DISCONNECT_REQUESTED);
    case CR_NO_FW_VERSION_REPLY:
        return QwdLoadString(IDS_CR_NO_FW_VERSION_REPLY);
    case CR_NO_PBX_CONFIG_REPLY:
        return QwdLoadString(IDS_CR_NO_PBX_CONFIG_REPLY);
    case CR_NO_CONNECTION_NEGOTIATION_REPLY:
        return QwdLoadString(IDS_CR_NO_CONNECTION_NEGOTIATION_REPLY);
    case CR_PROXY_NOT_SUPPORTED:
        // The string must hold a text field and then an integer field in this order, since Format
        // matches its arguments by position.
        text.Format(QwdLoadString(IDS_CR_PROXY_NOT_SUPPORTED).GetString(), otherAddress.GetString(), otherPort);
        return text;
    default:
        return QwdLoadString(defaultId);
    }
}
