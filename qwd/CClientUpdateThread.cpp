/*
 * Connects an update dialog to its dialog thread: the settings are copied into the dialog before
 * it runs, and packet notices are posted on to it.
 */
#include "CClientUpdateThread.h"

#include "Logger.h"
#include "QwdMessages.h"

IMPLEMENT_DYNCREATE(CClientUpdateThread)

CClientUpdateThread::CClientUpdateThread() : m_pDialog(std::make_unique<CClientUpdate>())
{
    AddThreadMessageHandler(WM_APP_NEW_PACKET_RECEIVED, &CClientUpdateThread::OnNewPacketReceived);
}

CClientUpdateThread::~CClientUpdateThread() = default;

BOOL CClientUpdateThread::InitInstance()
{
    PV_TRACE("CClientUpdateThread::InitInstance");
    m_pDialog->SetNoOfPackets(m_nNoOfPackets);
    m_pDialog->SetUpdateMode(m_updateMode);
    RunDialog(*m_pDialog, [this](INT_PTR result) {
        // The callback is optional; calling an empty std::function would throw.
        if (result == IDCANCEL && m_onCancel)
            m_onCancel();
    });
    return FALSE;
}

void CClientUpdateThread::OnNewPacketReceived(WPARAM wParam, LPARAM lParam)
{
    m_pDialog->PostMessage(WM_APP_NEW_PACKET_RECEIVED, wParam, lParam);
}
