// Runs the update progress window on its own UI thread: forwards each packet notice
// (WM_APP_NEW_PACKET_RECEIVED) to the window and posts the on-cancel message (0, 0) to the
// destination window when the user cancels. WM_QUIT ends it without a message.
#pragma once

#include "CClientUpdate.h"
#include "CWinThread.h"

#include <memory>

class CClientUpdateThread : public CWinThread
{
    DECLARE_DYNCREATE(CClientUpdateThread)

public:
    CClientUpdateThread();
    ~CClientUpdateThread() override;

    void SetDestinationHwnd(HWND hDestination) { m_hDestination = hDestination; }
    void SetOnCancelMessage(UINT nOnCancelMessage) { m_nOnCancelMessage = nOnCancelMessage; }
    void SetNoOfPackets(int nNoOfPackets) { m_nNoOfPackets = nNoOfPackets; }
    void SetUpdateMode(UpdateMode mode) { m_updateMode = mode; }

    BOOL InitInstance() override;
    void OnNewPacketReceived(WPARAM wParam, LPARAM lParam);

    CClientUpdate& GetDialog() { return *m_pDialog; }

private:
    std::unique_ptr<CClientUpdate> m_pDialog;
    HWND m_hDestination = nullptr;
    UINT m_nOnCancelMessage = 0;
    int m_nNoOfPackets = 0;
    UpdateMode m_updateMode = UpdateModeNone;
};
