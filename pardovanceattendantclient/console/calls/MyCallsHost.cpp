// What the console's call dialogs ask of my calls (ICallsHost): dialling and the parked calls.
#include "MyCalls.h"

#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "NumberingPlan.h"

// Serves the call dialogs: dialling notes the dialled party before the command is sent, and the
// parked-call queries read the site model. An empty name leaves the number being dialled as it
// was.
void CMyCalls::DialNumber(bool bExternal, const std::string& name, const std::string& number,
                          const std::string& partyName)
{
    PV_TRACE("CMyCalls::DialNumber");
    if (!name.empty())
        m_strNumberBeingDialled = CString(name);
    m_texts.NoteDialledParty(CString(number), CString(partyName));
    m_commands.SendDial(CString(number), 0, bExternal);
}

// Builds a fresh map keyed by park slot, so callers may change it without touching the site's own.
std::map<int, ::ParkedCallInfo> CMyCalls::GetParkedCalls() const
{
    std::map<int, ::ParkedCallInfo> parked;
    for (const auto& [slot, info] : m_site.GetParkMap())
        parked[slot] = ::ParkedCallInfo{info.party, static_cast<std::time_t>(m_site.ParkedSince(info))};
    return parked;
}

bool CMyCalls::GetParkedLineName(int nLine, CString& name, CString& number) const
{
    if (!m_site.GetCallerLineName(nLine, name, number))
        return false;
    // Formatted only after a successful lookup.
    number = FormatCallerNumber(number);
    return true;
}

CString CMyCalls::GetExtensionName(int url) const
{
    return m_site.GetExtensionName(url);
}
