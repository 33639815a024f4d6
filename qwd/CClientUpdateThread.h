// Runs the update progress window as a dialog thread: forwards each packet notice
// (WM_APP_NEW_PACKET_RECEIVED) to the window and makes the on-cancel call when the user
// cancels. WM_QUIT ends it without the call.
#pragma once

#include "CClientUpdate.h"
#include "CWinThread.h"

#include <functional>
#include <memory>

class CClientUpdateThread : public CWinThread
{
    DECLARE_DYNCREATE(CClientUpdateThread)

public:
    CClientUpdateThread();
    ~CClientUpdateThread() override;

    void SetOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }
    void SetNoOfPackets(int nNoOfPackets) { m_nNoOfPackets = nNoOfPackets; }
    void SetUpdateMode(UpdateMode mode) { m_updateMode = mode; }

    BOOL InitInstance() override;
    void OnNewPacketReceived(WPARAM wParam, LPARAM lParam);


private:
    std::unique_ptr<CClientUpdate> m_pDialog;
    std::function<void()> m_onCancel;
    int m_nNoOfPackets = 0;
    UpdateMode m_updateMode = UpdateModeNone;
};
