// Hanging up the own call, and the conference it may have begun.
#include "Logger.h"
#include "MyCalls.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

void CMyCalls::ResetConferenceInfo()
{
    if (m_conferenceInfo.IsInitiated())
        m_conferenceInfo.Reset();
}

void CMyCalls::OnButtonHungup()
{
    PV_TRACE("CMyCalls::OnButtonHungup");
    ResetConferenceInfo();
    const int initiated = m_strLastDialledNumber.IsEmpty() ? 0 : TextToInt(m_strLastDialledNumber.str());
    if (IsValidExtension(initiated) || IsValidRingGroup(initiated))
        RemoveInitiatedCall();
    m_commands.SendHangup();
}
