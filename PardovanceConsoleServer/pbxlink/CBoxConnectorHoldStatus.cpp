// "HOLDSTATUS=" reports: park slots and the hold queues of extensions.
//
// Not decoded yet: each report is logged.
#include "CBoxConnector.h"

#include "Logger.h"

void CBoxConnector::ProcessHoldStatus(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessHoldStatus");
    PV_LOG << "Queue status: " << text;
}
