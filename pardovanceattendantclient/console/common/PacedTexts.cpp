/*
 * Builds the finished message for a refused login or Connect from the waiting time and, for a
 * login, the reason code. The time is worded by one shared helper, except in the timed-disconnect
 * text, which places the number itself.
 */
#include "PacedTexts.h"

#include "ConsoleProtocol.h"

namespace
{
CString Seconds(int seconds)
{
    CString text;
    if (seconds == 1)
        text = "1 second";
    else
        text.Format("%d seconds", seconds);
    return text;
}
} // namespace

CString JoinDeniedText(int reason, int seconds)
{
    using ConsoleProtocol::EJoinDeniedReason;
    CString text;
    // The reason comes in as a plain int and may match no case; such a value takes the default and
    // reads as a timed disconnect, so the text is never empty.
    switch (static_cast<EJoinDeniedReason>(reason))
    {
    case EJoinDeniedReason::LoginsPaced:
        // The CString returned by Seconds is a temporary that lives until this Format call has
        // ended, so the pointer passed for %s stays valid while it is read.
        text.Format("Too many logins have come from this computer or for this extension in a short time.\n"
                    "Please try again in %s.",
                    Seconds(seconds).GetString());
        break;
    case EJoinDeniedReason::HeldAfterFlood:
        text.Format("This extension was logged out for sending messages faster than the Halvendrix Console "
                    "Communications Manager takes them, and its logins are held back for a while.\n"
                    "Please try again in %s.",
                    Seconds(seconds).GetString());
        break;
    case EJoinDeniedReason::OthersWaiting:
        text.Format("Earlier logins from this computer for this extension are still being checked.\n"
                    "Please try again in %s.",
                    Seconds(seconds).GetString());
        break;
    case EJoinDeniedReason::TimedDisconnect:
    default:
        text.Format("A timed disconnect of %d seconds is in progress. Please try again after this period.", seconds);
        break;
    }
    return text;
}

CString ConnectPacedText(int seconds)
{
    CString text;
    text.Format("The Halvendrix Console Communications Manager did not connect to the PBX: a connection was asked "
                "for only a moment ago.\nPlease try again in %s.",
                Seconds(seconds).GetString());
    return text;
}
