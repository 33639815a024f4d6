// Caller-ID events ("LINE=..." and "CID(...)"): each one is decoded into the caller ID of its
// line, stored with the console server, and the stored caller IDs go to the consoles again.
#include "CBoxConnector.h"

#include "CallerIdParser.h"
#include "Logger.h"

void CBoxConnector::ProcessCallerID(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessCallerID");
    CallerIdInfo info;
    if (CCallerIdParser::ParseEvent(text, info) && m_services.pUserManager)
        m_services.pUserManager->SetCallInfo(info.m_nPhoneID, info);
    // Every caller-ID event, even one that stores nothing, ends with the broadcast.
    if (m_services.pNetServer)
        m_services.pNetServer->OnCallerIDEvent();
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
