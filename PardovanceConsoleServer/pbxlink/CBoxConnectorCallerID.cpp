// Caller-ID events ("LINE=..." and "CID(...)"): each one is decoded into the caller ID of its
// line, applied to the site state, and the site state publishes the caller IDs again.
#include "CBoxConnector.h"

#include "CallerIdParser.h"
#include "Logger.h"

void CBoxConnector::ProcessCallerID(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessCallerID");
    CallerIdInfo info;
    ISiteStateLink* site = m_services.pSiteState;
    if (CCallerIdParser::ParseEvent(text, info) && site)
        site->SetCallInfo(info.m_nPhoneID, info);
    // Every caller-ID event, even one that stores nothing, ends with the publication.
    if (site)
        site->PublishCallerIds();
}

void CBoxConnector::ParseCallerID(const CString& data, int nLine, CString& number, CString& name)
{
    CCallerIdParser::ParseCallerID(data, nLine, number, name);
}

bool CBoxConnector::ExtractCallerIDInfoV0(const CString& text, int& lineId, CString& number, CString& name)
{
    return ::ExtractCallerIDInfoV0(text, lineId, number, name);
}

void CBoxConnector::ClearUpValue(CString& value)
{
    CCallerIdParser::ClearUpValue(value);
}
