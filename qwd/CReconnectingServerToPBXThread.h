// Shows the reconnecting window; Close Console calls the on-exit call, Cancel Reconnect the
// on-cancel call, once, on the GUI thread (the owner's calls queue what they are told).
#pragma once

#include "CReconnectingServerToPBX.h"
#include "CWinThread.h"

#include <functional>
#include <memory>

class CReconnectingServerToPBXThread : public CWinThread
{
    DECLARE_DYNCREATE(CReconnectingServerToPBXThread)

public:
    CReconnectingServerToPBXThread();
    ~CReconnectingServerToPBXThread() override;

    void SetOnExit(std::function<void()> onExit) { m_onExit = std::move(onExit); }
    void SetOnCancel(std::function<void()> onCancel) { m_onCancel = std::move(onCancel); }

    BOOL InitInstance() override;

private:
    std::function<void()> m_onExit;
    std::function<void()> m_onCancel;
    std::unique_ptr<CReconnectingServerToPBX> m_pWindow;
};
