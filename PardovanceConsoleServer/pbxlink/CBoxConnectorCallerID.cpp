// Caller-ID events ("LINE=..." and "CID(...)").
//
// Not decoded yet: each event is logged and the stored caller IDs are sent to the consoles again.
#include "CBoxConnector.h"

#include "Logger.h"

void CBoxConnector::ProcessCallerID(const CString& text)
{
    PV_TRACE("CBoxConnector::ProcessCallerID");
    PV_LOG << "szCallerID: " << text;
    if (m_services.pNetServer)
        m_services.pNetServer->OnCallerIDEvent();
}

void CBoxConnector::ParseCallerID(const CString& data, int nLine, CString& number, CString& name)
{
    PV_TRACE("CBoxConnector::ParseCallerID");
    PV_LOG << "nLine: " << nLine << ", sData: " << data << ", sPhoneNum: " << number << ", sCallerID: " << name;
}

bool CBoxConnector::ExtractCallerIDInfoV0(const CString& text, int& lineId, CString& number, CString& name)
{
    PV_TRACE("CBoxConnector::ExtractCallerIDInfoV0");
    PV_LOG << "szCallerID: " << text;
    lineId = -1;
    number.Empty();
    name.Empty();
    return false;
}

void CBoxConnector::ClearUpValue(CString& value)
{
    value.Remove('\r');
    value.Remove('\n');
}
