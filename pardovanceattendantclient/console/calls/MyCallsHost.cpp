// What the console's call dialogs ask of my calls (ICallsHost): dialling and the parked calls.
#include "MyCalls.h"

#include "Logger.h"
#include "NumberingPlan.h"

void CMyCalls::DialNumber(bool bExternal, const std::string& name, const std::string& number)
{
    PV_TRACE("CMyCalls::DialNumber");
    if (!name.empty())
        m_strNumberBeingDialled = CString(name);
    SendDial(CString(number), 0, bExternal);
}

void CMyCalls::SendUnparkMessage(int slot)
{
    PV_TRACE("CMyCalls::SendUnparkMessage");
    if (!IsValidParkSlot(slot))
        return;
    auto it = m_site.GetParkMap().find(slot);
    if (it == m_site.GetParkMap().end())
        return;
    const int party = it->second.party;
    if (!IsValidExtension(party) && !IsValidLine(party))
        return;
    SendPickupMessage(party);
}

std::map<int, ::ParkedCallInfo> CMyCalls::GetParkedCalls() const
{
    std::map<int, ::ParkedCallInfo> parked;
    for (const auto& [slot, info] : m_site.GetParkMap())
        parked[slot] = ::ParkedCallInfo{info.party, static_cast<std::time_t>(info.since)};
    return parked;
}

bool CMyCalls::GetParkedLineName(int nLine, CString& name, CString& number) const
{
    return m_site.GetCallerLineName(nLine, name, number);
}

CString CMyCalls::GetExtensionName(int url) const
{
    return m_site.GetExtensionName(url);
}
