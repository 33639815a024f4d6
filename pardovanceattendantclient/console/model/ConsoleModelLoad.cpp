// The initial load: the site's directory becomes the records and rows of the site model, and the
// console announces its operator.
#include "ConsoleModel.h"

#include "ClientSettings.h"
#include "ConsoleStrings.h"
#include "ConsoleVocabulary.h"
#include "Logger.h"
#include "MainMenuRules.h"
#include "NumberingPlan.h"
#include "TextToInt.h"
#include "UserDataAccessManager.h"

LRESULT CConsoleModel::OnReloadInitialData(WPARAM, LPARAM)
{
    return LoadInitialDataFromComlink(1, 0);
}

LRESULT CConsoleModel::LoadInitialDataFromComlink(WPARAM wParam, LPARAM /*lParam*/)
{
    PV_TRACE("CConsoleModel::LoadInitialDataFromComlink");
    const int mode = static_cast<int>(wParam);
    m_pView->KillTimer(TIMER_JOIN_REPLY);
    StopDialogThreads();
    PV_LOG << "Clear all FLASH queues";
    if (mode == 0)
    {
        m_calls.GetBlinking().Clear();
    }
    else
    {
        m_site.ClearRows();
    }
    m_calls.ClearDialledNumbers();

    if (m_site.GetExtensionListOfTab(0).HasRows())
        return 0;
    if (!m_link.GetComLink())
        return -1;
    const CSiteDirectory& directory = m_site.GetSiteDirectory();

    m_myExtension = directory.GetMyExtensionURL();
    m_myDialNumber = directory.GetMyExtensionDialNumber();
    if (m_myDialNumber == 0)
        m_myDialNumber = TextToInt(m_link.GetLoginExtension().str());
    m_bMySipPhone = directory.IsMyExtensionSIP();
    CString tooltip;
    tooltip.Format(ConsoleLoadString(IDS_TRAY_TOOLTIP).GetString(), m_myDialNumber);
    m_pView->SetTrayTip(tooltip);

    const CSiteModel::LoadedStates loaded =
        m_site.LoadRows([this](int party) { return IsViewEnabled(party); }, m_settings.AreLinesShownAsPhones(), m_myExtension);
    for (int url : loaded.ringingExtensions)
    {
        m_calls.GetBlinking().AddToExtensionRingingQueue(url, true);
        m_calls.GetBlinking().AddToExtensionRingingQueue(url, false);
    }
    for (const auto& [line, status] : loaded.ringingLines)
        m_calls.GetBlinking().AddToLineRingingQueue(line);
    for (const auto& [line, status] : loaded.heldLines)
        m_calls.GetBlinking().AddToLineHoldQueue(line);

    // The stored view choices, merged with what the server reported.
    m_settings.VerifyShowSettings();
    m_settings.SaveViewPreferences();
    m_pView->OnInitialLoadApplied();

    m_site.SetInitialLoadFinished(true);
    // The site is back: Page and the other call buttons follow the own extension again.
    m_calls.GetActions().RefreshCallActions();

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

    if (!IsWizardMode())
    {
        if (mode == 0)
            m_userData.Open(std::to_string(m_myDialNumber));
        m_pView->PopulatePhonebook();
    }
    // The caption shows the presence just announced; the server's answer confirms it.
    m_link.PhoneSystemBack();
    m_link.SetMyCaption(GetOptions().m_bAvailableForChat);
    UpdateDemandTimers();
    return 0;
}
