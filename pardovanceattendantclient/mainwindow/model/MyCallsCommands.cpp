// What the call windows ask of my calls (dialling, the flash of the transfer question, the
// after-page window's buttons), and hanging up the own call.
#include "Logger.h"
#include "MyCalls.h"
#include "NumberingPlan.h"
#include "TextToInt.h"

void CMyCalls::DialNumber(bool external, const char* name, const char* number)
{
    // A null name or number becomes an empty string, because building a std::string from null is
    // undefined. Without an instance the request is dropped.
    if (CMyCalls* calls = Instance())
        calls->DialNumber(external, std::string(name ? name : ""), std::string(number ? number : ""));
}

// The digit travels in the message's wParam, so the flash is sent when the message is handled, not
// inside this call.
void CMyCalls::PostSendFlash(int digit)
{
    if (CMyCalls* calls = Instance())
        PostMessage(calls->GetSafeHwnd(), WM_APP_SEND_FLASH, static_cast<WPARAM>(digit), 0);
}

LRESULT CMyCalls::OnSendFash(WPARAM wParam, LPARAM)
{
    SendFlash(static_cast<int>(wParam), 0);
    return 1;
}

LRESULT CMyCalls::DoHangup(WPARAM, LPARAM)
{
    m_afterPageNotifier.Reset();
    OnButtonHungup();
    return 1;
}

LRESULT CMyCalls::DoFlash5(WPARAM, LPARAM)
{
    m_afterPageNotifier.Reset();
    SendFlash(5, 0);
    return 1;
}

void CMyCalls::ResetConferenceInfo()
{
    if (m_conferenceInfo.IsInitiated())
        m_conferenceInfo.Reset();
}

void CMyCalls::OnButtonHungup()
{
    PV_TRACE("CMyCalls::OnButtonHungup");
    ResetConferenceInfo();
    // An empty last number counts as 0. The initiated call is removed only if the number is an
    // extension or ring group, and before the hang-up is sent.
    const int initiated = m_strLastDialledNumber.IsEmpty() ? 0 : TextToInt(m_strLastDialledNumber.str());
    if (IsValidExtension(initiated) || IsValidRingGroup(initiated))
        RemoveInitiatedCall();
    m_commands.SendHangup();
}
