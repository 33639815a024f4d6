/*
 * Copies the console's options into six property pages, runs them in one modal sheet and, when it
 * ends with OK, copies the pages' values back into the options. The pages and the sheet are locals
 * of one method, so nothing may hold on to them after it returns. Once the values are back, the
 * tabs, the lists and the window's look are brought in line with them, then the start at log-on is
 * changed, and the configuration is written last.
 */
#include "MainWindowPreferences.h"

#include "MainWindowLayout.h"

#include "AutoStart.h"
#include "CConsoleNotifier.h"
#include "COptionsPropertyPage_View.h"
#include "COptionsPropertyPages.h"
#include "CSoundOptionsPage.h"
#include "CTreePropSheet.h"
#include "ConsoleStrings.h"
#include "Logger.h"
#include "ConsoleModel.h"
#include "ViewLogic.h"

namespace
{
std::function<void(CTreePropSheet&)>& OptionsSheetHook()
{
    // A static inside the function is built on first use, so the hook can be set from anywhere
    // without depending on the order in which other statics are built. Until then it is empty and
    // Run passes over it.
    static std::function<void(CTreePropSheet&)> hook;
    return hook;
}
} // namespace

CConsolePreferences::CConsolePreferences(IPreferencesHost& host, CConsoleModel& model,
                                         CMainWindowLayout& layout)
    : m_host(host), m_model(model), m_layout(layout)
{
}

void CConsolePreferences::SetOptionsSheetHook(std::function<void(CTreePropSheet&)> hook)
{
    // One hook serves the whole process and stays until it is replaced; an empty function switches
    // it off.
    OptionsSheetHook() = std::move(hook);
}

void CConsolePreferences::ShowMessage(const CString& text)
{
    m_host.MessageBox(text, m_model.GetLink().ProgramCaption(), MB_OK);
}

void CConsolePreferences::Run(CConsoleNotifier& notifier)
{
    PV_TRACE("CConsolePreferences::Run");
    CClientOptions& options = m_model.GetOptions();
    m_host.StoreWindowSettings();
    COptionsPropertyPage_NewCalls newCalls(&notifier, options.m_bCallSoundEnabled, options.m_strCallSoundFile);
    newCalls.m_bShowPopUps = options.m_bShowPopUps;
    newCalls.m_bBringToFront = options.m_bBringToFront;
    COptionsPropertyPage_Chat chat(&notifier, options.m_bNewMessagePopUp, options.m_bMessageSoundEnabled,
                                   options.m_strMessageSoundFile);
    COptionsPropertyPage_Extensions extensions;
    extensions.m_bDoubleClickCalls = options.m_bDefaultExtensionAction;
    extensions.m_bSeparateTabs = options.m_bThreeTabs;
    extensions.m_bSortByNumber = options.m_bSortByNumber;
    COptionsPropertyPage_View view(&m_model.GetSettings());
    COptionsPropertyPage_General general(options.m_nPopupTimeout);
    general.m_bMinimizeToSystemTray = options.m_bMinimizeToTray;
    general.m_nColorOption = options.m_displayColorOption;
    // Kept for the comparison after OK: the start at log-on is touched only when the box no longer
    // matches this value.
    const bool autoStart = AutoStart::IsEnabled();
    general.m_bAutoStart = autoStart;
    COptionsPropertyPageClickToDial clickToDial(&m_model);
    clickToDial.m_nDoubleClickAction = options.m_nDoubleClickAction;
    clickToDial.m_strHuntGroup = options.m_strPreferredHuntGroup;

    CTreePropSheet sheet(ConsoleLoadString(IDS_PREFERENCES_TITLE), nullptr);
    sheet.SetShowApplyButton(false);
    for (CPropertyPage* page : std::initializer_list<CPropertyPage*>{&newCalls, &chat, &extensions, &view, &general,
                                                                     &clickToDial})
        sheet.AddPage(page);
    sheet.SetActivePage(&newCalls);
    // The notifier holds a plain pointer to a local, so it is cleared as soon as DoModal returns,
    // before the result is looked at and on either way out.
    notifier.SetOptionsSheet(&sheet);
    if (OptionsSheetHook())
        OptionsSheetHook()(sheet);
    const INT_PTR result = sheet.DoModal();
    notifier.SetOptionsSheet(nullptr);
    if (result != IDOK)
        return;

    options.m_bBringToFront = newCalls.m_bBringToFront;
    options.m_bCallSoundEnabled = newCalls.m_bSoundEnabled;
    options.m_bShowPopUps = newCalls.m_bShowPopUps;
    options.m_strCallSoundFile = newCalls.GetSoundFile();
    options.m_bNewMessagePopUp = chat.m_bPopUpWhenMinimized;
    options.m_bMessageSoundEnabled = chat.m_bSoundEnabled;
    options.m_strMessageSoundFile = chat.GetSoundFile();

    options.m_bThreeTabs = extensions.m_bSeparateTabs;
    options.m_bDefaultExtensionAction = extensions.m_bDoubleClickCalls;
    // Compared before the next line overwrites the old order. Afterwards both sides would be equal
    // and UpdateLook would miss the change.
    const bool sortChanged = options.m_bSortByNumber != extensions.m_bSortByNumber;
    options.m_bSortByNumber = extensions.m_bSortByNumber;
    m_layout.ShowTabButtons();
    m_layout.AdjustLocalAllTabButton(m_layout.GetCurrentTab() == TAB_LOCAL);
    // The tab and sort options already hold the new values here. The lists are loaded again after
    // each OK, changed or not, but not before the initial load has finished.
    if (m_model.IsInitialLoadFinished())
        m_model.LoadInitialDataFromComlink(1, 0);
    m_layout.AdjustTabsView();
    if (view.m_bViewChanged)
        m_model.GetSettings().SaveViewPreferences();

    options.m_bMinimizeToTray = general.m_bMinimizeToSystemTray;
    options.m_nPopupTimeout = general.m_nPopUpTimeout;
    const bool schemeChanged = options.m_displayColorOption != general.m_nColorOption;
    options.m_displayColorOption = general.m_nColorOption;
    if (sortChanged || schemeChanged)
        m_host.UpdateLook();

    if (general.m_bAutoStart != autoStart)
    {
        std::string error;
        const bool machineWide = AutoStart::MayWriteMachineWide();
        const bool done = general.m_bAutoStart
                              ? AutoStart::Enable(CConsoleSettings::GetStartupPath().str(),
                                                  machineWide, error)
                              : AutoStart::Disable(machineWide, error);
        // A failure is logged and shown but does not end the method: the other options are still
        // stored and written.
        if (!done)
        {
            PV_LOG_ERR << "start at log-on could not be changed: " << error;
            ShowMessage(CString("The start at log-on could not be changed: ") + error.c_str());
        }
    }

    options.m_nDoubleClickAction = clickToDial.m_nDoubleClickAction;
    options.m_strPreferredHuntGroup = clickToDial.m_strHuntGroup;
    m_model.GetSettings().WriteConfiguration();
}
