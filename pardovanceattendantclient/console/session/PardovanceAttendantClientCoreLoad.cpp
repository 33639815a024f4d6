// The initial load: the site's directory becomes the records and rows of the site model, and the
// console announces its operator.
#include "PardovanceAttendantClientCore.h"

#include "ClientSettings.h"
#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "MainMenuRules.h"
#include "NumberingPlan.h"
#include "TextToInt.h"
#include "UserDataAccessManager.h"

// Fills the site model, then the call queues and the view, from the directory of the current link.
// A reload enters with mode 1, which empties the rows first; mode 0 keeps them and only stops
// blinking. Rows still present in tab 0 end the load early, so a second mode 0 call does not load
// twice. The order matters: own extension and dial number are set before the rows, the tray text
// and the announcements that use them, and the load is marked finished before the call actions are
// refreshed.
LRESULT CPardovanceAttendantClientCore::OnReloadInitialData(WPARAM, LPARAM)
{
    return LoadInitialDataFromComlink(1, 0);
}

LRESULT CPardovanceAttendantClientCore::LoadInitialDataFromComlink(WPARAM wParam, LPARAM /*lParam*/)
{
    PV_TRACE("CPardovanceAttendantClientCore::LoadInitialDataFromComlink");
    const int mode = static_cast<int>(wParam);
    // The join timer and the dialog threads are stopped before rows and queues change beneath
    // them.
    m_pView->KillTimer(TIMER_JOIN_REPLY);
    m_session.StopDialogThreads();
    PV_LOG << "Clear all FLASH queues";
    if (mode == 0)
    {
        m_calls.ClearBlinking();
    }
    else
    {
        m_site.ClearRows();
    }
    m_calls.ClearDialledNumbers();

    if (m_site.GetExtensionListOfTab(0).HasRows())
        return 0;
    if (!m_session.GetComLink())
        return -1;
    CSiteDirectory& directory = m_site.GetSiteDirectory();

    m_myExtension = directory.GetMyExtensionURL();
    m_myDialNumber = directory.GetMyExtensionDialNumber();
    // With no dial number in the directory, the extension typed at login stands in. The tray text,
    // the status request and the user data below all use the result.
    if (m_myDialNumber == 0)
        m_myDialNumber = TextToInt(m_session.GetLoginExtension().str());
    m_bMySipPhone = directory.IsMyExtensionSIP();
    CString tooltip;
    tooltip.Format(ConsoleLoadString(IDS_TRAY_TOOLTIP).GetString(), m_myDialNumber);
    m_pView->SetTrayTip(tooltip);

    const CSiteModel::LoadedStates loaded =
        m_site.LoadRows([this](int party) { return IsViewEnabled(party); }, m_session.AreLinesShownAsPhones(), m_myExtension);
    for (int url : loaded.ringingExtensions)
    {
        m_calls.AddToExtensionRingingQueue(url, ExtensionRinging, true);
        m_calls.AddToExtensionRingingQueue(url, ExtensionRinging, false);
    }
    for (const auto& [line, status] : loaded.ringingLines)
        m_calls.AddToLineRingingQueue(line, status);
    for (const auto& [line, status] : loaded.heldLines)
        m_calls.AddToLineHoldQueue(line, status);

    // The stored view choices, merged with what the server reported.
    m_session.VerifyShowSettings();
    m_session.SaveViewPreferences();
    m_pView->OnInitialLoadApplied();

    // Must come after the rows and queues are filled and before RefreshCallActions.
    m_site.SetInitialLoadFinished(true);
    // The site is back: Page and the other call buttons follow the own extension again.
    m_calls.RefreshCallActions();

    ConsoleProtocol::SOnlineStatusNotification online;
    CString own;
    own.Format("%d", m_myExtension);
    online.url = own;
    online.online = GetOptions().m_bAvailableForChat ? 1 : 0;
    SendRecord(online, true);
    ConsoleProtocol::SOnlineStatusRequest request;
    request.dialNumber = m_myDialNumber;
    request.url = m_myExtension;
    SendRecord(request, true);

    // In wizard mode neither user data nor phonebook is touched. Otherwise the user data, set up
    // for the dial number, is created before the phonebook is populated, and only on a mode 0 load
    // that finds no instance.
    if (!m_session.IsWizardMode())
    {
        if (mode == 0 && !UserDataAccessManager::Instance())
        {
            CString dial;
            dial.Format("%d", m_myDialNumber);
            UserDataAccessManager::InitInstance(dial.str());
        }
        m_pView->PopulatePhonebook();
    }
    // The caption shows the presence just announced; the server's answer confirms it.
    m_session.SetMyCaption(GetOptions().m_bAvailableForChat);
    UpdateDemandTimers();
    return 0;
}
