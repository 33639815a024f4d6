// The resource list, the reply to "AT|T".
//
// Not decoded yet: the reply is logged and the configuration counts as received.
#include "CBoxConnector.h"

#include "Logger.h"

void CBoxConnector::HandleListResourcesResponse(const CString& text)
{
    PV_TRACE("CBoxConnector::HandleListResourcesResponse");
    PV_LOG << "resource list: " << text;
    SetConnectionEvent(EV_PBX_CONFIG_RECEIVED);
}

bool CBoxConnector::ProcessLEXTs(const CString&, const CString&)
{
    return false;
}

bool CBoxConnector::ProcessREXTs(const CString&, const CString&)
{
    return false;
}

bool CBoxConnector::ProcessHGs(const CString&, const CString&)
{
    return false;
}

bool CBoxConnector::ProcessRGs(const CString&, const CString&)
{
    return false;
}

bool CBoxConnector::ProcessGVMs(const CString&, const CString&)
{
    return false;
}

bool CBoxConnector::ProcessLines(const CString&, const CString&)
{
    return false;
}
