// CNetServer: a call between two parties (the site state's relations list) sent to every
// console as its pair of CallInfoSystem messages, as a console being admitted receives it. The
// rules that keep the calls are the site state's (SiteStateRelations.cpp).
#include "NetServer.h"

#include "Logger.h"

void CNetServer::UpdateRelationsForClients(const CCallInfo& info)
{
    PV_TRACE("CNetServer::UpdateRelationsForClients");
    CSingleLock lock(&m_statusLock, true);
    if (CSiteState* pSiteState = GetSiteState())
        FanOut(pSiteState->CallSidesOf(info));
}
