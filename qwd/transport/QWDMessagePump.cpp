/*
 * Forwards to the message routing; the hook's lambda keeps the raw pContext, which must stay valid
 * while installed.
 */
#include "QWDMessagePump.h"

#include "MessageRouting.h"

int QWDPumpMessages(DWORD dwWaitMs)
{
    return PumpMessages(dwWaitMs);
}

void QWDSetMessageWakeHook(void (*pfnWake)(void* pContext), void* pContext)
{
    if (!pfnWake)
    {
        SetMessageWakeHook(nullptr);
        return;
    }
    SetMessageWakeHook([pfnWake, pContext] { pfnWake(pContext); });
}
