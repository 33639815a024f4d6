// What the console's call dialogs ask of the model (IConsoleHost): dialling and the parked calls.
#include "PardovanceAttendantClientCore.h"

void CPardovanceAttendantClientCore::DialNumber(bool bExternal, const std::string& name,
                                                const std::string& number)
{
    // The pointers belong to the two strings of the caller and are good for the length of this
    // call.
    CMyCalls::DialNumber(bExternal, name.c_str(), number.c_str());
}

std::map<int, ::ParkedCallInfo> CPardovanceAttendantClientCore::GetParkedCalls() const
{
    // Builds a copy in the dialogs' own type, keyed by slot like the park map. A dialog thus holds
    // a snapshot: a call parked or taken later shows up when it asks again.
    std::map<int, ::ParkedCallInfo> parked;
    for (const auto& [slot, info] : m_site.GetParkMap())
        parked[slot] = ::ParkedCallInfo{info.party, static_cast<std::time_t>(info.since)};
    return parked;
}

bool CPardovanceAttendantClientCore::GetParkedLineName(int nLine, CString& name, CString& number) const
{
    return m_site.GetCallerLineName(nLine, name, number);
}

CString CPardovanceAttendantClientCore::GetExtensionName(int url) const
{
    return m_site.GetExtensionName(url);
}
