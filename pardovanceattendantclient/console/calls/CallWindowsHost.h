// What the call windows (the transfer dialog, the transfer question, the after-page window, all
// dialog threads) hand back to the operator's calls.
#pragma once

#include "CString.h"

// How a chosen transfer target is carried out, by the button and the state of the call's party.
enum class ETransferKind
{
    Blind,    // a blind transfer of the own call
    Held,     // a held party forwarded to the target
    Parked,   // a parked call sent to the target
    Screened, // the caller held, the target dialled for a consultation
};

// Each window is given one of its own. The window calls it from its handler; the implementation
// runs the call later, once that handler has returned, and only while that window is still the one my
// calls follow (a window taken down, replaced, or whose calls are gone, hands back nothing).
class ICallWindowsHost
{
public:
    virtual ~ICallWindowsHost() = default;

    // The transfer dialog: the target the operator chose, or Cancel.
    virtual void TransferChosen(ETransferKind kind, const CString& target) = 0;
    virtual void TransferCancelled() = 0;
    // The transfer question: complete the transfer, or take the call back.
    virtual void TransferAnswered(bool complete) = 0;
    // The after-page window: back to the held call, or hang up.
    virtual void AfterPageChosen(bool hangUp) = 0;
};
