// The call windows (dialog threads) hand the operator's choice back to my calls: each through a
// hand-back of its own, which queues the call so that it runs after the window's handler has
// returned.
#include "Logger.h"
#include "MyCalls.h"

// One window's hand-back: called from the window's handler, run later from my calls' queue. The queue is
// closed when my calls go, so a call never reaches calls that are gone.
class CCallWindowHandBack : public ICallWindowsHost
{
public:
    CCallWindowHandBack(std::shared_ptr<CCallQueue> queue, CMyCalls* calls, unsigned window)
        : m_pQueue(std::move(queue)), m_pCalls(calls), m_nWindow(window)
    {
    }

    void TransferChosen(ETransferKind kind, const CString& target) override
    {
        Post([kind, target](CMyCalls& calls, unsigned window)
             { calls.OnTransferChosen(window, kind, target); });
    }
    void TransferCancelled() override
    {
        Post([](CMyCalls& calls, unsigned window) { calls.OnTransferCancelled(window); });
    }
    void TransferAnswered(bool complete) override
    {
        Post([complete](CMyCalls& calls, unsigned window) { calls.OnTransferAnswered(window, complete); });
    }
    void AfterPageChosen(bool hangUp) override
    {
        Post([hangUp](CMyCalls& calls, unsigned window) { calls.OnAfterPageChosen(window, hangUp); });
    }

private:
    template <class Call> void Post(Call call)
    {
        CMyCalls* calls = m_pCalls;
        const unsigned window = m_nWindow;
        if (!m_pQueue->Post([calls, window, call] { call(*calls, window); }))
            PV_LOG_ERR << "a call window's choice could not be handed back: nothing is done";
    }

    std::shared_ptr<CCallQueue> m_pQueue;
    CMyCalls* m_pCalls;
    unsigned m_nWindow;
};

std::shared_ptr<ICallWindowsHost> CMyCalls::HandBack(unsigned window)
{
    return std::make_shared<CCallWindowHandBack>(m_pQueue, this, window);
}

void CMyCalls::ShowAfterPageWindow()
{
    m_nAfterPageWindow = ++m_nLastWindow;
    m_afterPageNotifier.ShowDialog(HandBack(m_nAfterPageWindow));
}

void CMyCalls::OnTransferAnswered(unsigned window, bool complete)
{
    PV_TRACE("CMyCalls::OnTransferAnswered");
    if (!m_pTransferConfirmThread || window != m_nTransferConfirmWindow)
    {
        PV_LOG << "the answer of a transfer question that is gone: nothing is sent";
        return;
    }
    SendFlash(complete ? 4 : 5, 0);
}

void CMyCalls::OnAfterPageChosen(unsigned window, bool hangUp)
{
    PV_TRACE("CMyCalls::OnAfterPageChosen");
    if (!m_afterPageNotifier.HasWindow() || window != m_nAfterPageWindow)
    {
        PV_LOG << "the choice of an after-page window that is gone: nothing is sent";
        return;
    }
    m_afterPageNotifier.Reset();
    if (hangUp)
        OnButtonHungup();
    else
        SendFlash(5, 0);
}
