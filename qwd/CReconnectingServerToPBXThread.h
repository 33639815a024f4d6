// Shows the reconnecting window; Close Console posts the on-exit message, Cancel Reconnect the
// on-cancel message (both 0, 0) to the destination window.
#pragma once

#include "CReconnectingServerToPBX.h"
#include "CWinThread.h"

#include <memory>

class CReconnectingServerToPBXThread : public CWinThread
{
    DECLARE_DYNCREATE(CReconnectingServerToPBXThread)

public:
    CReconnectingServerToPBXThread();
    ~CReconnectingServerToPBXThread() override;

    void SetDestinationHwnd(HWND hDestination) { m_hDestination = hDestination; }
    void SetOnExitMessage(UINT nOnExitMessage) { m_nOnExitMessage = nOnExitMessage; }
    void SetOnCancelMessage(UINT nOnCancelMessage) { m_nOnCancelMessage = nOnCancelMessage; }

    BOOL InitInstance() override;

private:
    HWND m_hDestination = nullptr;
    UINT m_nOnExitMessage = 0;
    UINT m_nOnCancelMessage = 0;
    std::unique_ptr<CReconnectingServerToPBX> m_pWindow;
};
