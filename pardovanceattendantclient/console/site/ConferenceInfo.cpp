/*
 * Holds the state of one conference: a confirmation state, two extension numbers that use 0 for
 * none, and the conferenced pair. The setters do not check one another, so the order is the
 * caller's duty. SetInitiated drops the pair and the confirmation and so has to come before the
 * calls that set them.
 */
#include "ConferenceInfo.h"

#include "Logger.h"

CConferenceInfo::CConferenceInfo() : m_nExtensionOnHold(0), m_nInitiatedWith(0), m_nConfirmState(ConfirmNone)
{
    PV_TRACE("CConferenceInfo::CConferenceInfo");
    Reset();
}

CConferenceInfo::~CConferenceInfo() = default;

int CConferenceInfo::GetExtensionOnHold() const
{
    PV_TRACE("CConferenceInfo::GetExtensionOnHold");
    return m_nExtensionOnHold;
}

void CConferenceInfo::SetExtensionOnHold()
{
    PV_TRACE("CConferenceInfo::SetExtensionOnHold");
    m_nExtensionOnHold = 0;
}

bool CConferenceInfo::IsInitiated() const
{
    PV_TRACE("CConferenceInfo::IsInitiated");
    return m_nInitiatedWith != 0;
}

int CConferenceInfo::InitiatedWith() const
{
    PV_TRACE("CConferenceInfo::InitiatedWith");
    return m_nInitiatedWith;
}

// Leaves the extension on hold alone, unlike Reset.
void CConferenceInfo::SetInitiated()
{
    PV_TRACE("CConferenceInfo::SetInitiated");
    m_nConfirmState = ConfirmNone;
    m_conferencedExts.clear();
    m_nInitiatedWith = 0;
}

bool CConferenceInfo::IsConferenceConfirmed() const
{
    PV_TRACE("CConferenceInfo::IsConferenceConfirmed");
    return m_nConfirmState == ConfirmDone;
}

void CConferenceInfo::SetConferenceConfirmed()
{
    PV_TRACE("CConferenceInfo::SetConferenceConfirmed");
    // Does not require that NeedsToBeConfirmed was true before; the two states exclude each other
    // because they share one field.
    m_nConfirmState = ConfirmDone;
}

bool CConferenceInfo::NeedsToBeConfirmed() const
{
    PV_TRACE("CConferenceInfo::NeedsToBeConfirmed");
    return m_nConfirmState == ConfirmNeeded;
}

void CConferenceInfo::SetNeedsToBeConfirmed()
{
    PV_TRACE("CConferenceInfo::SetNeedsToBeConfirmed");
    m_nConfirmState = ConfirmNeeded;
}

bool CConferenceInfo::IsConferencedWith(int extension, int& other) const
{
    PV_TRACE("CConferenceInfo::IsConferencedWith");
    other = 0;
    // Also covers the empty list before SetConferencedExts and after Reset. With the pair 11001
    // and 11002, asking for 11002 gives 11001 in other.
    if (m_conferencedExts.size() != 2)
        return false;
    if (m_conferencedExts[0] == extension)
    {
        other = m_conferencedExts[1];
        return true;
    }
    if (m_conferencedExts[1] == extension)
    {
        other = m_conferencedExts[0];
        return true;
    }
    return false;
}

bool CConferenceInfo::IsConferenced() const
{
    PV_TRACE("CConferenceInfo::IsConferenced");
    if (m_nConfirmState == ConfirmDone && m_nInitiatedWith != 0)
        return true;
    // A recorded pair is enough, even while its confirmation is still needed.
    return !m_conferencedExts.empty();
}

void CConferenceInfo::SetConferencedExts(int first, int second)
{
    PV_TRACE("CConferenceInfo::SetConferencedExts");
    // Replaces any earlier pair and leaves the confirmation state as it was.
    m_conferencedExts.assign({first, second});
}

void CConferenceInfo::Reset()
{
    PV_TRACE("CConferenceInfo::Reset");
    m_nConfirmState = ConfirmNone;
    m_nExtensionOnHold = 0;
    m_nInitiatedWith = 0;
    m_conferencedExts.clear();
}
