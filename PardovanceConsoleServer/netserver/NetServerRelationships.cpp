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

void CNetServer::SendOtherCallsToUserLocked(long lUserId, int ownUrl)
{
    PV_TRACE("CNetServer::SendOtherCallsToUserLocked");
    CSiteState* pSiteState = GetSiteState();
    if (!pSiteState)
        return;
    for (const CCallInfo& info : pSiteState->GetRelationsList())
        if (info.m_caller1 != ownUrl && info.m_caller2 != ownUrl)
            FanOut(pSiteState->CallSidesOf(info), lUserId);
}
