// The senders of the Command message: each builds its sub-code and elements, logs the action and
// hands the message to the link. Checks that can refuse an action show an OK box with the console
// caption and send nothing.
#include "ConsoleProtocol.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "MyCalls.h"
#include "NumberingPlan.h"
#include "StatusVocabularies.h"
#include "TextToInt.h"

#include <climits>
#include <cstdio>
#include <cstdlib>

namespace
{
// A decimal target as typed or passed along: digits only, within an int; false for anything else
// (an outside number too long for an int is never cut down to some other party).
bool ParseTarget(const CString& text, int& value)
{
    const std::string& digits = text.str();
    // Ten digits are enough for INT_MAX and too few to overflow strtoll, so the range check below
    // can rely on the parsed value. Signs, spaces and empty text are refused too.
    if (digits.empty() || digits.size() > 10 || digits.find_first_not_of("0123456789") != std::string::npos)
        return false;
    long long parsed = std::strtoll(digits.c_str(), nullptr, 10);
    // Ten digits can still be too large: "2147483647" passes, "2147483648" is refused. On refusal
    // value stays as it was.
    if (parsed > INT_MAX)
        return false;
    value = static_cast<int>(parsed);
    return true;
}
} // namespace

CString CMyCalls::DecimalText(int value)
{
    CString text;
    text.Format("%d", value);
    return text;
}

void CMyCalls::SendRedirect(int source, int target)
{
    SendRedirect(source, DecimalText(target));
}

// Sends without checking either party; BlindTransferRinging checks the call status before it comes
// here.
void CMyCalls::SendRedirect(int source, const CString& target)
{
    ConsoleProtocol::SCommandRedirect msg;
    msg.extension = source;
    msg.target = target;
    SendRecord(msg);
}

// Blocks the calling thread in Sleep unless a pause function is set, which then takes its place.
// Zero calls neither.
void CMyCalls::PauseFor(UINT ms)
{
    if (ms == 0)
        return;
    if (m_pause)
        m_pause(ms);
    else
        Sleep(ms);
}

void CMyCalls::ShowCommandRefusal(const CString& text)
{
    m_pView->MessageBox(text, m_shared.caption(), MB_OK);
}

// The message goes out before the pause, so delayMs spaces this command from whatever the caller
// sends next.
void CMyCalls::SendDial(const CString& dialString, UINT delayMs, bool external)
{
    PV_TRACE("CMyCalls::SendDial");
    ConsoleProtocol::SCommandDial msg;
    msg.extension = MyExtension();
    msg.number = dialString;
    msg.external = external ? 1 : 0;
    PV_LOG << "sending dial my ext " << MyExtension() << " dial string " << dialString;
    SendRecord(msg);
    PauseFor(delayMs);
}

void CMyCalls::SendFlash(int digit, UINT delayMs)
{
    PV_TRACE("CMyCalls::SendFlash");
    ConsoleProtocol::SCommandFlash msg;
    msg.extension = MyExtension();
    msg.digit = digit;
    PV_LOG << "sending flash my ext " << MyExtension() << " digit " << digit;
    SendRecord(msg);
    PauseFor(delayMs);
}

void CMyCalls::DialNumber(bool external, const char* name, const char* number)
{
    // The std::string arguments select the member overload that does the dialling. Null pointers
    // become empty texts first, because a std::string must not be built from null; without an
    // instance nothing is dialled.
    if (CMyCalls* calls = Instance())
        calls->DialNumber(external, std::string(name ? name : ""), std::string(number ? number : ""));
}

// Posts instead of sending directly, so the caller returns at once and the flash goes out when the
// window handles the message. The digit travels in wParam, and OnSendFash casts it back to int.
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

// Resets the after-page notifier and then takes the same path as the hang-up button, including its
// conference and initiated-call cleanup.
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

void CMyCalls::SendPickupMessage(int party)
{
    PV_TRACE("CMyCalls::SendPickupMessage");
    ConsoleProtocol::SCommandPickup msg;
    msg.first = MyExtension();
    msg.second = party;
    PV_LOG << "sending pickup my ext " << MyExtension() << " who " << party;
    SendRecord(msg);
}

void CMyCalls::BlindTransfer(const CString& target)
{
    PV_TRACE("CMyCalls::BlindTransfer");
    ConsoleProtocol::SCommandBlindTransfer msg;
    msg.extension = MyExtension();
    msg.target = target;
    PV_LOG << "sending blind transfer my ext " << MyExtension() << " target " << target;
    SendRecord(msg);
}

void CMyCalls::BlindTransfer(int target)
{
    BlindTransfer(DecimalText(target));
}

// Returns true once the forward is sent, which says nothing about its outcome. Only extensions and
// ring groups are accepted as targets.
bool CMyCalls::BlindTransferHeld(int target, int source)
{
    PV_TRACE("CMyCalls::BlindTransferHeld");
    if (!IsValidExtension(target) && !IsValidRingGroup(target))
    {
        PV_LOG_ERR << "Target extension " << target << " is not valid";
        ShowCommandRefusal(ConsoleLoadString(IDS_TARGET_NOT_AVAILABLE));
        return false;
    }
    ConsoleProtocol::SCommandForward msg;
    // The message wants the held party first and the target second, the reverse of this method's
    // parameters.
    msg.first = source;
    msg.second = target;
    PV_LOG << "sending forward source " << source << " target " << target;
    SendRecord(msg);
    return true;
}

bool CMyCalls::BlindTransferParked(int slot, const CString& target)
{
    PV_TRACE("CMyCalls::BlindTransferParked");
    // Slot 0 stands for an unknown slot and gets its own message, so it must be tested before the
    // validity check, whose text quotes the slot number.
    if (slot == 0)
    {
        PV_LOG << "Cannot redirect to an extension in state Parked (no parking slot)";
        ShowCommandRefusal(ConsoleLoadString(IDS_PARK_SLOT_UNKNOWN));
        return false;
    }
    if (!IsValidParkSlot(slot))
    {
        PV_LOG_ERR << "Retrieved park slot " << slot << " is not valid.";
        CString text;
        text.Format(ConsoleLoadString(IDS_PARK_SLOT_INVALID).GetString(), slot);
        ShowCommandRefusal(text);
        return false;
    }
    // The Communications Manager reads the target as a number: a text that is none is refused
    // here rather than sent as some other party.
    int targetId = 0;
    if (!ParseTarget(target, targetId))
    {
        PV_LOG_ERR << "Target extension " << target << " is not valid";
        ShowCommandRefusal(ConsoleLoadString(IDS_TARGET_NOT_AVAILABLE));
        return false;
    }
    ConsoleProtocol::SCommandTransferParked msg;
    // Here the target comes first and the slot second, unlike the forward message of a held call.
    msg.first = targetId;
    msg.second = slot;
    PV_LOG << "sending TransferParked target " << target << " park slot " << slot;
    SendRecord(msg);
    return true;
}

bool CMyCalls::BlindTransferParked(int slot, int target)
{
    return BlindTransferParked(slot, DecimalText(target));
}

bool CMyCalls::BlindTransferRinging(int source, int target)
{
    return BlindTransferRinging(source, DecimalText(target));
}

// Works only while this console's own status is ringing; otherwise it shows the refusal and
// returns false. The target stays text all the way, so a number too long for an int is redirected
// whole.
bool CMyCalls::BlindTransferRinging(int source, const CString& target)
{
    PV_TRACE("CMyCalls::BlindTransferRinging");
    if (m_nCurrentStatus != ExtensionRinging)
    {
        PV_LOG_ERR << "Cannot transfer a ringing call initiated by yourself";
        ShowCommandRefusal(ConsoleLoadString(IDS_CANNOT_TRANSFER_OWN_CALL));
        return false;
    }
    PV_LOG << "Redirect command issued";
    SendRedirect(source, target);
    return true;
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
    // An empty last-dialled number counts as 0. The initiated call is removed only when that
    // number is an extension or ring group; the hangup is sent in every case.
    const int initiated = m_strLastDialledNumber.IsEmpty() ? 0 : TextToInt(m_strLastDialledNumber.str());
    if (IsValidExtension(initiated) || IsValidRingGroup(initiated))
        RemoveInitiatedCall();
    ConsoleProtocol::SCommandHangup msg;
    msg.extension = MyExtension();
    PV_LOG << "sending hangup my ext " << MyExtension();
    SendRecord(msg);
}
