// "HOLDSTATUS=" reports: park slots and the hold queues of extensions.
//
// Not decoded yet: each report is logged, and the park slots and hold queues are sent to the
// consoles again.
#include "CBoxConnector.h"

#include "Logger.h"

void CBoxConnector::ProcessHoldStatus(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessHoldStatus");
    PV_LOG << "Queue status: " << text;
    if (m_services.pNetServer)
    {
        m_services.pNetServer->OnParkQueueStatus();
        m_services.pNetServer->OnHoldQueueStatus();
    }
}
